// The toolkit layer on a real OpenGL 2.1 context: framebuffer orientation
// and state restore, program errors and uniforms, style, images.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ofMain.h"
#include "temporaryFolder.h"

namespace {
// Red = GL row / height, green = column / width, at pixel centres.
const char* const rowColumnProgram = R"(
uniform vec2 size;
void main() { gl_FragColor = vec4(gl_FragCoord.y / size.y, gl_FragCoord.x / size.x, 0.25, 1.0); }
)";

// The corners go through the current matrices, so the quad covers a framebuffer only between its
// begin() and end(), where one unit is one pixel. Its colour is the current one unless a shader is
// in use.
void fillQuad(float w, float h) {
    glBegin(GL_QUADS);
    glVertex3f(0, 0, 0);
    glVertex3f(w, 0, 0);
    glVertex3f(w, h, 0);
    glVertex3f(0, h, 0);
    glEnd();
}

// A failed ASSERT_TRUE leaves only this helper: the calling test goes on with a buffer that was
// never drawn.
void renderRowColumn(ofFbo& fbo) {
    ofShader shader;
    shader.setupShaderFromSource(GL_FRAGMENT_SHADER, rowColumnProgram);
    ASSERT_TRUE(shader.linkProgram());
    fbo.begin();
    shader.begin();
    // Uniforms are set on the program in use, hence after shader.begin().
    shader.setUniform2f("size", fbo.getWidth(), fbo.getHeight());
    fillQuad(fbo.getWidth(), fbo.getHeight());
    shader.end();
    fbo.end();
}

// Expected value of rowColumnProgram at GL row y, column x.
float rowValue(int y, int h) { return (y + 0.5f) / float(h); }
// Half a pixel is added because gl_FragCoord lies at pixel centres: column 3 of 16 gives 3.5 / 16
// = 0.21875.
float columnValue(int x, int w) { return (x + 0.5f) / float(w); }

// Rows come bottom first, as GL counts them. GL_BACK names a buffer of the window, so no
// framebuffer object may be bound here.
std::vector<float> windowPixels(int w, int h) {
    std::vector<float> rgba(size_t(w) * size_t(h) * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, rgba.data());
    return rgba;
}
} // namespace

// The program writes the position of each pixel into it, so an uncovered pixel or rows read back
// in another order would break the match. Row 0 of 8 must read 0.5 / 8 = 0.0625.
TEST(Fbo, BeginCoversTheBufferWithYUpFromGlRowZero) {
    ofFbo fbo;
    fbo.allocate(16, 8, GL_RGBA32F);
    ASSERT_TRUE(fbo.isAllocated());
    // A 2D texture is read at normalised coordinates, a rectangle texture at texel coordinates;
    // the passes' sampling depends on which it is.
    EXPECT_EQ(fbo.getTexture().getTextureTarget(), GL_TEXTURE_2D);
    renderRowColumn(fbo);
    std::vector<float> px;
    fbo.readPixels(px);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const float* p = &px[size_t(y * 16 + x) * 4];
            ASSERT_NEAR(p[0], rowValue(y, 8), 1e-6) << x << "," << y;
            ASSERT_NEAR(p[1], columnValue(x, 16), 1e-6) << x << "," << y;
        }
}

TEST(Fbo, DrawShowsGlRowZeroAtTheBottomOnScreenAndCopiesExactlyIntoAFramebuffer) {
    ofFbo fbo;
    fbo.allocate(64, 64, GL_RGBA32F);
    renderRowColumn(fbo);
    // The current colour tints what is drawn, so white keeps the buffer's values as they are.
    ofSetColor(255);
    ofClear(0, 0, 0, 255);
    fbo.draw(0, 0); // window coordinates: origin top-left, y down
    // The draw starts at the window's top left and this read at its bottom left, so the rows line
    // up only in a window 64 rows high.
    const std::vector<float> screen = windowPixels(64, 64);

    // The second draw goes into a float buffer, where y points up and nothing is rounded to 8
    // bits, so it can be held to 1e-6.
    ofFbo copy;
    copy.allocate(64, 64, GL_RGBA32F);
    copy.begin();
    ofClear(0, 0, 0, 255);
    fbo.draw(0, 0);
    copy.end();
    std::vector<float> copied;
    copy.readPixels(copied);

    // Red is constant along a row, so column 10 speaks for the whole row. GL row 0 must hold 0.5 /
    // 64 in both results.
    for (int y = 0; y < 64; ++y) {
        // The window is 8 bits per channel.
        EXPECT_NEAR(screen[size_t(y * 64 + 10) * 4], rowValue(y, 64), 1.0 / 255) << "window row " << y;
        EXPECT_NEAR(copied[size_t(y * 64 + 10) * 4], rowValue(y, 64), 1e-6) << "copy row " << y;
    }
}

TEST(Fbo, EndRestoresThePreviousTargetViewportAndMatricesWhenNested) {
    GLint viewportBefore[4];
    GLfloat projectionBefore[16];
    glGetIntegerv(GL_VIEWPORT, viewportBefore);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);

    ofFbo outer, inner;
    outer.allocate(32, 16, GL_RGBA32F);
    inner.allocate(8, 4, GL_RGBA32F);
    outer.begin();
    inner.begin();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    inner.end();
    // The inner end() must bring back the outer buffer's 32 by 16 viewport, not the window's.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
    // Drawing after the inner end() still lands in the outer buffer, y up.
    ofClear(0, 0, 0, 0);
    ofSetColor(255, 0, 0, 255);
    // With y up, heights 0 to 8 of 16 are GL rows 0 to 7. Had the inner end() left other matrices
    // behind, the quad would land elsewhere.
    fillQuad(32, 8); // the lower half of the outer buffer
    outer.end();
    // The colour outlives the test, so it is put back to white for those that follow.
    ofSetColor(255);

    GLint binding = -1, viewportAfter[4];
    GLfloat projectionAfter[16];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    glGetIntegerv(GL_VIEWPORT, viewportAfter);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    // Binding 0 is the window's own framebuffer.
    EXPECT_EQ(binding, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewportAfter[i], viewportBefore[i]);
    // Exact equality asks for the very matrix that was there before, without rounding from
    // computing it anew.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(projectionAfter[i], projectionBefore[i]);

    std::vector<float> px;
    outer.readPixels(px);
    EXPECT_EQ(px[size_t(2 * 32 + 5) * 4], 1.f);  // GL row 2: red
    EXPECT_EQ(px[size_t(12 * 32 + 5) * 4], 0.f); // GL row 12: cleared
    // GL keeps an error until it is asked for, so this one check covers all the calls above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Fbo, KeepsValuesOutsideZeroToOneInFloatFormats) {
    ofFbo fbo;
    fbo.allocate(4, 4, GL_RGBA32F);
    ofShader shader;
    // All four values are exact in single precision, so they can be compared with equality. A
    // clamping format would turn them into 0, 1, 1 and 0.5.
    shader.setupShaderFromSource(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(-2.5, 3.0, 1e6, 0.5); }");
    ASSERT_TRUE(shader.linkProgram());
    fbo.begin();
    shader.begin();
    fillQuad(4, 4);
    shader.end();
    fbo.end();
    std::vector<float> px;
    fbo.readPixels(px);
    EXPECT_EQ(px[0], -2.5f);
    EXPECT_EQ(px[1], 3.f);
    EXPECT_EQ(px[2], 1e6f);
    EXPECT_EQ(px[3], 0.5f);
}

TEST(Shader, LogsTheCompilersTextAndIgnoresEveryUniformWhenNotLinked) {
    ofShader shader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shader.setupShaderFromSource(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = undefinedThing; }"));
    // Linking is tried although the compile failed, because its own error message is expected in
    // the log too.
    EXPECT_FALSE(shader.linkProgram());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[error] ofShader: setupShaderFromSource(): GL_FRAGMENT_SHADER failed to compile"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("undefinedThing"), std::string::npos) << "the compiler's own text: " << log;
    EXPECT_NE(log.find("[error] ofShader: linkProgram(): program failed to link"), std::string::npos) << log;

    ofTexture texture;
    texture.allocate(2, 2, GL_RGBA8);
    // Setting a uniform with no program in use is a GL error, so the shader has to drop these
    // calls itself for glGetError to stay clear below.
    shader.begin();
    shader.setUniform1f("time", 1.f);
    shader.setUniform2f("resolution", 1.f, 2.f);
    shader.setUniformTexture("tex0", texture, 3);
    shader.end();
    EXPECT_EQ(shader.getUniformLocation("time"), -1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Shader, IgnoresUndeclaredNamesAndLooksLocationsUpOncePerLink) {
    ofShader shader;
    shader.setupShaderFromSource(GL_FRAGMENT_SHADER, "uniform float time; void main() { gl_FragColor = vec4(time); }");
    ASSERT_TRUE(shader.linkProgram());
    shader.begin();
    // GL gives an undeclared name the location -1 and silently ignores values sent there, so these
    // calls may leave no error.
    shader.setUniform1f("notDeclared", 1.f);
    shader.setUniform2f("alsoNot", 1.f, 2.f);
    const int location = shader.getUniformLocation("time");
    EXPECT_GE(location, 0);
    EXPECT_EQ(shader.getUniformLocation("time"), location);
    shader.setUniform1f("time", 0.75f);
    GLfloat value = 0;
    // The value is read back from the GL program itself; 0.75 is exact in binary, so equality
    // holds.
    glGetUniformfv(shader.getProgram(), location, &value);
    EXPECT_EQ(value, 0.75f);
    shader.end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // No vertex stage was given: in OpenGL 2.1 a program with only a fragment shader keeps the
    // fixed-function vertex processing.
    EXPECT_EQ(shader.getShaderSource(GL_VERTEX_SHADER), "");
    EXPECT_NE(shader.getShaderSource(GL_FRAGMENT_SHADER).find("uniform float time"), std::string::npos);
}

TEST(Shader, LoadsStagesByBaseNameAndLogsAMissingFile) {
    const TemporaryFolder folder("shader-load");
    const std::filesystem::path& dir = folder.path;
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // load() reads it.
    std::ofstream(dir / "only.frag") << "void main() { gl_FragColor = vec4(1.0); }";
    ofShader shader;
    testing::internal::CaptureStderr();
    // One stage is enough for success; the missing vertex file is only logged.
    EXPECT_TRUE(shader.load((dir / "only").string()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[error] ofShader: load(): could not read GL_VERTEX_SHADER"), std::string::npos) << log;
    EXPECT_EQ(shader.getShaderSource(GL_VERTEX_SHADER), "");
    EXPECT_EQ(shader.getShaderSource(GL_FRAGMENT_SHADER), "void main() { gl_FragColor = vec4(1.0); }");
}

TEST(Style, PopRestoresColourAndBlendMode) {
    // A colour with four different channels and blending off give the pop something to restore
    // that differs from what is set after the push.
    ofSetColor(10, 20, 30, 40);
    ofDisableBlendMode();
    ofPushStyle();
    ofEnableBlendMode(OF_BLENDMODE_ALPHA);
    ofSetColor(255);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    ofPopStyle();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 10 / 255.f, 1e-6);
    EXPECT_NEAR(colour[3], 40 / 255.f, 1e-6);
    // The toolkit's own record of the style is checked beside the GL state, as the two could drift
    // apart.
    EXPECT_EQ(ofGetStyle().color.g, 20);
    EXPECT_EQ(ofGetStyle().blendMode, OF_BLENDMODE_DISABLED);
    ofSetColor(255);
}

TEST(Style, AlphaBlendingIsSourceAlphaOverOneMinusSourceAlpha) {
    ofFbo fbo;
    fbo.allocate(2, 2, GL_RGBA32F);
    fbo.begin();
    ofClear(0, 0, 255, 255);
    ofPushStyle();
    ofEnableBlendMode(OF_BLENDMODE_ALPHA);
    ofSetColor(255, 0, 0, 64);
    fillQuad(2, 2);
    ofPopStyle();
    fbo.end();
    std::vector<float> px;
    fbo.readPixels(px);
    // Here a is about 0.251, so red comes to 0.251 and blue to 0.749. Alpha is blended with the
    // same factors as colour: 0.251 * 0.251 + 0.749 is about 0.812, although the ground was
    // opaque.
    const float a = 64 / 255.f;
    EXPECT_NEAR(px[0], a, 1e-3);
    EXPECT_NEAR(px[2], 1 - a, 1e-3);
    EXPECT_NEAR(px[3], a * a + (1 - a), 1e-3);
    ofSetColor(255);
}

TEST(Texture, CopiesShareTheGlTexture) {
    ofTexture a;
    a.allocate(3, 2, GL_RGBA32F);
    ofTexture b = a;
    EXPECT_EQ(a.getTextureId(), b.getTextureId());
    // The id is kept because a can no longer be asked for it once cleared. The GL texture goes
    // when its last holder lets go, here b.
    const unsigned id = a.getTextureId();
    a.clear();
    EXPECT_TRUE(glIsTexture(id)) << "still held by the copy";
    b.clear();
    EXPECT_FALSE(glIsTexture(id));
}

TEST(Image, FailedLoadKeepsThePixelsAndAllocateOfTheSameShapeChangesNothing) {
    ofImage image;
    image.allocate(4, 2, OF_IMAGE_COLOR);
    // The address shows whether the storage was replaced. It is compared only before the
    // four-channel allocate, which may move the pixels.
    const unsigned char* before = image.getPixels();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.loadImage("no-such-image.png"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[error] ofImage: loadImage(): could not load \"" + ofToDataPath("no-such-image.png")),
              std::string::npos)
        << log;
    EXPECT_EQ(image.getWidth(), 4);
    image.allocate(4, 2, OF_IMAGE_COLOR);
    EXPECT_EQ(image.getPixels(), before);
    image.allocate(4, 2, OF_IMAGE_COLOR_ALPHA);
    EXPECT_EQ(image.getNumChannels(), 4);
}

TEST(DataPath, IsTheDataFolderBesideTheExecutableWhateverTheCurrentDirectory) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    const auto previous = std::filesystem::current_path();
    // From the root folder, a path built on the current directory would no longer begin with the
    // executable's folder.
    std::filesystem::current_path("/");
    EXPECT_EQ(ofToDataPath("music.mp3"), exe + "/data/music.mp3");
    EXPECT_EQ(ofToDataPath("/abs/file"), "/abs/file");
    // The current directory belongs to the whole process, so it is put back for the other tests.
    std::filesystem::current_path(previous);
}

TEST(Context, IsOpenGL21WithTheFixedFunctionRenderer) {
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // drivers may add their own text after the number.
    EXPECT_EQ(version.rfind("2.1", 0), 0u) << version;
    EXPECT_FALSE(ofIsGLProgrammableRenderer());
    // Framebuffer objects and float textures are not part of core OpenGL 2.1, so the float
    // framebuffers above depend on these extensions.
    EXPECT_TRUE(epoxy_has_gl_extension("GL_ARB_framebuffer_object"));
    EXPECT_TRUE(epoxy_has_gl_extension("GL_ARB_texture_float"));
}
