/*
 * Renders small programs through a pass and checks the resulting float pixels, swap counts and GL
 * state. The programs turn what a run receives, such as coordinates, uniforms or the current
 * colour, into output colours, so those inputs can be read back from a framebuffer. Where a result
 * lands depends on the number of swaps: destinationAfter and sourceAfter predict the buffers, and
 * a run's output is looked up with the count before its own swap. Style is global to the toolkit,
 * so the tests that change it reset it at their end.
 */
#include <algorithm>
#include <cmath>

#include "fxTestSupport.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"

namespace {
class FrameworkRender : public GLTest {};

// Red and green: the texture coordinate; blue and alpha: gl_FragCoord.
const std::string coordinateProgram = "void main() { gl_FragColor = vec4(gl_TexCoord[0].xy, gl_FragCoord.xy); }\n";

TEST_F(FrameworkRender, QuadTextureCoordinatesArePixelPositions) {
    ProgramPass pass(coordinateProgram);
    pass.allocate(37, 23);
    // Fetched before the run, because destination is a designation that swaps can move to the
    // other buffer.
    const ofFbo& target = *pass.outputPair.destination;
    pass.beginProgram();
    pass.endProgram();
    expectPixels(
        target,
        [](int x, int y) {
            // Pixel centres: pixel (3, 2) gives 3.5, 2.5 in both pairs, so texture coordinates
            // count pixels from the same corner as gl_FragCoord instead of running from 0 to 1.
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            return Rgba{cx, cy, cx, cy};
        },
        1e-3f);
}

TEST_F(FrameworkRender, DrawQuadCoversTheSizeItIsGiven) {
    struct Case {
        float width, height;
        float shiftX; // moves the quad so that a negative width shows
        Rect written;
    };
    const int passWidth = 160, passHeight = 80;
    // A value of -1 stands for the pass's own size, separately for width and height.
    const Case cases[] = {
        {-1, -1, 0, {0, passWidth, 0, passHeight}},
        {100, 50, 0, {0, 100, 0, 50}},
        // -2 is kept: the quad runs from x = 0 to x = -2, and the height is the pass's.
        {-2, -1, 2, {0, 2, 0, passHeight}},
    };
    ProgramPass pass(coordinateProgram);
    pass.allocate(passWidth, passHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drawQuad(" << c.width << ", " << c.height << ")");
        ofFbo& target = *pass.outputPair.destination;
        fill(target, opaqueBlack);
        target.begin();
        // Comes after begin, which sets up the buffer's own view; a translation made before it
        // would not apply.
        glTranslatef(c.shiftX, 0, 0);
        pass.program.begin();
        pass.drawQuad(c.width, c.height);
        pass.program.end();
        target.end();
        expectPixels(
            target,
            [&c](int x, int y) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                // The shift moves the geometry but not its texture coordinates: in the -2 case
                // pixel 0 lies at 0.5 on the target and at -1.5 on the quad.
                return c.written.contains(x, y) ? Rgba{cx - c.shiftX, cy, cx, cy} : opaqueBlack;
            },
            1e-3f);
    }
}

// Pixel 0: "backbuffer", 1: "tex0", 2: "size0" and "time", 3: "size" and
// "resolution", 4: "mouse".
const std::string uniformProgram = R"(
uniform sampler2D backbuffer;
uniform sampler2D tex0;
uniform vec2 size0;
uniform float time;
uniform vec2 size;
uniform vec2 resolution;
uniform vec2 mouse;
void main() {
    float i = floor(gl_FragCoord.x);
    vec2 middle = vec2(0.5);
    if (i == 0.0) gl_FragColor = texture2D(backbuffer, middle);
    else if (i == 1.0) gl_FragColor = texture2D(tex0, middle);
    else if (i == 2.0) gl_FragColor = vec4(size0, time, 0.0);
    else if (i == 3.0) gl_FragColor = vec4(size, resolution);
    else gl_FragColor = vec4(mouse, 0.0, 0.0);
}
)";

// Asks the program itself which texture unit a sampler reads, so it need not be bound. For a name
// that is not an active uniform the result stays -1, and the query raises a GL error that TearDown
// reports.
int samplerUnit(const ofShader& program, const char* name) {
    GLint unit = -1;
    glGetUniformiv(program.getProgram(), program.getUniformLocation(name), &unit);
    return unit;
}

TEST_F(FrameworkRender, UpdateSetsTheStandardUniforms) {
    struct Case {
        int32_t passCount;
        bool withInput;
    };
    const int passWidth = 40, passHeight = 25;
    const Rgba inputMarker{0.125f, 0.25f, 0.375f, 0.5f};
    const Rgba bufferMarkers[2] = {{0.5f, 0.625f, 0.75f, 0.875f}, {0.875f, 0.75f, 0.625f, 0.5f}};
    // One run, a second run that sees a swapped pair, no run at all, and a run without input
    // buffers.
    for (Case c : {Case{1, true}, Case{2, true}, Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << "passCount " << c.passCount << (c.withInput ? ", one input" : ", no input"));
        ProgramPass pass(uniformProgram);
        pass.passCount = c.passCount;
        pass.allocate(passWidth, passHeight);
        ASSERT_EQ(pass.inputCount, 1);
        if (c.withInput) {
            // Another size than the pass's shows that "size0" is read from the buffer.
            pass.inputBuffers[0].allocate(3, 5, GL_RGBA32F);
            fill(pass.inputBuffers[0], inputMarker);
        } else {
            // Every text that names "backbuffer" gets an input buffer; drop it
            // to see what a pass without one binds.
            pass.inputBuffers.reset();
            pass.inputCount = 0;
        }
        // Different markers in the two buffers let the "backbuffer" pixel tell which one a run
        // read.
        for (int b = 0; b < 2; ++b) fill(pass.outputPair.buffers[b], bufferMarkers[b]);

        // Time moves on during update, so "time" is checked against the interval between these two
        // readings.
        const float before = ofGetElapsedTimef();
        pass.update();
        const float after = ofGetElapsedTimef();

        // Each run counts one swap and update adds one more, so even passCount 0 ends at 1.
        EXPECT_EQ(pass.outputPair.swapCount, c.passCount + 1);
        EXPECT_EQ(&pass.getTexture(),
                  &pass.outputPair.buffers[destinationAfter(uint32_t(c.passCount) + 1)].getTexture());
        if (c.passCount == 0) {
            // With no run, neither buffer may have been cleared or drawn into.
            for (int b = 0; b < 2; ++b) expectEveryPixel(pass.outputPair.buffers[b], bufferMarkers[b], 0);
            continue;
        }
        // Run r rendered after r swaps; the last run's buffer holds its output.
        const int lastRun = c.passCount - 1;
        // Looked up by the last run's own swap count, since update swaps again afterwards. With
        // passCount 2 the last run is 1: it draws into destinationAfter(1), buffer 1, and reads
        // sourceAfter(1), buffer 0.
        const Pixels pixels(pass.outputPair.buffers[destinationAfter(uint32_t(lastRun))]);
        // The first run reads input buffer 0 as its "backbuffer" when there is one. Later runs,
        // and a first run without input, read the pair's source, which still holds its marker in
        // these cases.
        const Rgba backbuffer =
            lastRun == 0 && c.withInput ? inputMarker : bufferMarkers[sourceAfter(uint32_t(lastRun))];
        // The first and the last row together show that the run covered the full height.
        for (int y : {0, passHeight - 1}) {
            SCOPED_TRACE(testing::Message() << "row " << y);
            expectRgba(pixels.at(0, y), backbuffer, 0);
            if (c.withInput) {
                expectRgba(pixels.at(1, y), inputMarker, 0);
                EXPECT_EQ(pixels.at(2, y).r, 3.f);
                EXPECT_EQ(pixels.at(2, y).g, 5.f);
            }
            EXPECT_GE(pixels.at(2, y).b, before);
            EXPECT_LE(pixels.at(2, y).b, after);
            expectRgba(pixels.at(3, y), {float(passWidth), float(passHeight), float(passWidth), float(passHeight)}, 0);
            expectRgba(pixels.at(4, y),
                       {float(ofGetMouseX()) / float(passWidth), float(ofGetMouseY()) / float(passHeight), 0, 0},
                       1e-6f);
        }
        EXPECT_EQ(samplerUnit(pass.program, "backbuffer"), 0);
        // Unit 0 belongs to "backbuffer", so tex0 gets unit 1. Without an input nothing sets tex0,
        // and a sampler's value after linking is 0.
        EXPECT_EQ(samplerUnit(pass.program, "tex0"), c.withInput ? 1 : 0);
    }
}

TEST_F(FrameworkRender, InputBuffersBindOnTheUnitAfterTheirIndex) {
    ProgramPass pass(R"(
uniform sampler2D tex0, tex1, tex2;
uniform vec2 size0, size1, size2;
void main() {
    vec2 m = vec2(0.5);
    gl_FragColor = texture2D(tex0, m) + texture2D(tex1, m) + texture2D(tex2, m) + vec4(size0.x + size1.x + size2.x);
}
)");
    // The program uses all six uniforms in its output; an unused one could be dropped by the
    // linker and would then have no location to query.
    pass.allocate(4, 4);
    ASSERT_EQ(pass.inputCount, 3);
    pass.update();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "tex" + std::to_string(i);
        EXPECT_EQ(samplerUnit(pass.program, name.c_str()), i + 1) << name;
    }
}

TEST_F(FrameworkRender, HandOverFollowsTheSwapRule) {
    ProgramPass pass("uniform float run;\nvoid main() { gl_FragColor = vec4(run, 0.0, 0.0, 1.0); }\n");
    pass.allocate(4, 4);
    // What each buffer should hold: run k renders after k - 1 swaps.
    Rgba held[2] = {opaqueBlack, opaqueBlack};
    for (uint32_t runs = 0; runs <= 5; ++runs) {
        SCOPED_TRACE(testing::Message() << runs << " runs");
        if (runs > 0) {
            pass.beginProgram();
            // Set inside the bracket, where the program is bound. The value reaches the output
            // because the quad is drawn when the bracket ends.
            pass.program.setUniform1f("run", float(runs));
            pass.endProgram();
            // Runs 1 to 5 land in buffers 1, 1, 0, 1, 0, as the first swap exchanges nothing. The
            // other buffer must keep what it held.
            held[destinationAfter(runs - 1)] = {float(runs), 0, 0, 1};
        }
        // The texture handed out follows the count after the run's swap: after run 3 it is buffer
        // 1, which holds run 2, while run 3 went to buffer 0.
        const int handed = destinationAfter(runs);
        EXPECT_EQ(pass.getTexture().getTextureId(), pass.outputPair.buffers[handed].getTexture().getTextureId());
        // A const reference selects the const getTexture, which must hand out the same texture.
        const ofxFXObject& readOnly = pass;
        EXPECT_EQ(readOnly.getTexture().getTextureId(), pass.getTexture().getTextureId());
        for (int b = 0; b < 2; ++b) expectEveryPixel(pass.outputPair.buffers[b], held[b], 0);
    }
    pass.swapBuffers();
    // Five runs with one swap each, plus the explicit call.
    EXPECT_EQ(pass.outputPair.swapCount, 6);
}

TEST_F(FrameworkRender, DrawBlendsByAlphaAndRestoresStyle) {
    struct Case {
        ofBlendMode found;
        int32_t x, y;
        float width, height;
        Rect covered;
    };
    const int size = 8;
    // The last case has width -1, the pass's 8 pixels, starting at x = 1; it would end at 9 and is
    // cut off at the target's edge, so columns 1 to 7 are covered.
    const Case cases[] = {
        {OF_BLENDMODE_DISABLED, 0, 0, -1, -1, {0, size, 0, size}},
        {OF_BLENDMODE_ALPHA, 0, 0, -1, -1, {0, size, 0, size}},
        {OF_BLENDMODE_DISABLED, 2, 3, 4, 2, {2, 6, 3, 5}},
        {OF_BLENDMODE_DISABLED, 1, 0, -1, 3, {1, size, 0, 3}},
    };
    // With alpha 0.25 over opaque blue the blend comes to (0.25, 0.125, 0.75, 0.8125). Alpha is
    // weighted like the colours, so it falls below 1 although the background is opaque.
    const Rgba passColour{1, 0.5f, 0, 0.25f};
    const Rgba background{0, 0, 1, 1};
    const float a = passColour.a;
    // Source alpha over one minus source alpha, on every channel.
    const Rgba blended{passColour.r * a + background.r * (1 - a), passColour.g * a + background.g * (1 - a),
                       passColour.b * a + background.b * (1 - a), passColour.a * a + background.a * (1 - a)};
    ProgramPass pass("void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 0.25); }\n");
    pass.allocate(size, size);
    pass.beginProgram();
    pass.endProgram();
    // The first swap after allocate exchanges nothing: draw shows the result.
    ASSERT_EQ(&pass.getTexture(), &pass.outputPair.buffers[1].getTexture());
    ofFbo target;
    target.allocate(size, size, GL_RGBA32F);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "draw(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height
                                        << ") with blending " << (c.found == OF_BLENDMODE_ALPHA ? "on" : "off"));
        // Refilled for each case, because blending over an earlier result would change the
        // expected colour.
        fill(target, background);
        ofSetColor(255, 255, 255, 255);
        ofEnableBlendMode(c.found);
        target.begin();
        pass.draw(c.x, c.y, c.width, c.height);
        target.end();
        // The toolkit's style record and GL's own switch are checked separately, as one could be
        // restored without the other.
        EXPECT_EQ(ofGetStyle().blendMode, c.found);
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.found == OF_BLENDMODE_ALPHA);
        expectPixels(
            target, [&](int x, int y) { return c.covered.contains(x, y) ? blended : background; }, 1e-5f);
    }
    ofDisableBlendMode();
}

TEST_F(FrameworkRender, UpdateRunsClearedOpaqueWhiteUnblendedAndRestoresStyle) {
    // Left half: the current colour as the run sees it; right half: left
    // as the run's clear made it.
    ProgramPass pass("void main() { if (gl_FragCoord.x > 2.0) discard; gl_FragColor = gl_Color * 0.5; }\n");
    pass.allocate(4, 4);
    // A grey that is neither the run's output nor black, so the right half shows whether the run
    // cleared the buffer.
    fill(pass.outputPair.buffers[1], {0.25f, 0.25f, 0.25f, 0.25f});
    ofSetColor(10, 20, 30, 40);
    ofEnableBlendMode(OF_BLENDMODE_ALPHA);
    pass.update();
    // Blending off inside: the half-transparent output is written as it is.
    expectPixels(
        pass.outputPair.buffers[1],
        [](int x, int) {
            // Pixel 1 has its centre at 1.5 and is kept; pixel 2, at 2.5, is discarded. White
            // halved gives 0.5, where the caller's red of 10 would give about 0.02, and alpha
            // blending over black would leave 0.25.
            return x < 2 ? Rgba{0.5f, 0.5f, 0.5f, 0.5f} : opaqueBlack;
        },
        1e-6f);
    const ofStyle& style = ofGetStyle();
    EXPECT_EQ(style.blendMode, OF_BLENDMODE_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(style.color.r, 10);
    EXPECT_EQ(style.color.g, 20);
    EXPECT_EQ(style.color.b, 30);
    EXPECT_EQ(style.color.a, 40);
    GLfloat colour[4] = {};
    // Also read from GL, because vertices drawn next take this colour and not the style record.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 10 / 255.f, 1e-6f);
    EXPECT_NEAR(colour[3], 40 / 255.f, 1e-6f);
    ofSetColor(255);
    ofDisableBlendMode();
}
} // namespace
