/*
 * Drives the input side of a pass and reads the buffers back as floats. Buffers are first filled
 * with a marker colour, so the final pixels tell a buffer left alone from one that was cleared,
 * reallocated or drawn into. One test copies textures in through setInputTexture, with indices
 * inside and outside the range; the other draws between beginInput and endInput while a target of
 * the caller is bound. Both also change drawing state and check that the caller's state is back
 * afterwards.
 */
#include <vector>

#include "fxTestSupport.h"
#include "ofGraphics.h"

namespace {
// Naming tex0 and tex1 is what gives the pass two input buffers, so 0 and 1 are the valid indices
// below.
const std::string inputProgram =
    "uniform sampler2D tex0, tex1;\n"
    "void main() { gl_FragColor = texture2D(tex0, vec2(0.5)) + texture2D(tex1, vec2(0.5)); }\n";
// Binary fractions survive a float buffer exactly, so untouched pixels can be compared with
// tolerance 0. The value differs from both blacks in every channel.
const Rgba marker{0.5f, 0.25f, 0.75f, 0.5f};

class FrameworkInput : public GLTest {};

// Red and green step by exact binary fractions, so that a copy compares closely.
Rgba pattern(int x, int y) { return {float(x) / 2048.f, float(y) / 2048.f, 0.25f, 1.f}; }

// The texture is float like the pass's buffers, since 8 bits per channel could not hold steps of
// 1/2048.
void loadPattern(ofTexture& texture, int width, int height) {
    std::vector<float> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pattern(x, y);
            float* out = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = p.a;
        }
    texture.allocate(width, height, GL_RGBA32F);
    texture.loadData(rgba.data(), width, height, GL_RGBA);
}

TEST_F(FrameworkInput, SetInputTextureGrowsThePassAndCopiesTheTexture) {
    struct Case {
        int textureWidth, textureHeight;
        int32_t index;
        int passWidth, passHeight; // afterwards
        bool copied;
    };
    const Case cases[] = {
        {1920, 1080, 0, 1920, 1080, true},
        {1920, 500, 0, 1920, 500, true}, // wider and lower: both sizes from the texture
        {640, 360, 1, 1280, 720, true},
        {640, 360, 2, 1280, 720, false}, // index equal to inputCount
        {640, 360, -1, 1280, 720, false},
        {1920, 500, 2, 1920, 500, false}, // out of range, but the pass still grows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textureWidth << "x" << c.textureHeight << " texture, index " << c.index);
        ProgramPass pass(inputProgram);
        pass.allocate(1280, 720);
        ASSERT_EQ(pass.inputCount, 2);
        for (int32_t i = 0; i < 2; ++i) fill(pass.inputBuffers[i], marker);
        fill(pass.outputPair.buffers[0], marker);
        ofTexture texture;
        loadPattern(texture, c.textureWidth, c.textureHeight);
        // The copy is opaque and unblended whatever the caller's style.
        ofSetColor(255, 0, 0, 128);
        ofEnableBlendMode(OF_BLENDMODE_ALPHA);

        pass.setInputTexture(texture, c.index);

        // Green 0 is still the caller's red; a copy that left white behind would read 255.
        EXPECT_EQ(ofGetStyle().color.g, 0);
        EXPECT_EQ(ofGetStyle().blendMode, OF_BLENDMODE_ALPHA);
        ofSetColor(255);
        ofDisableBlendMode();
        EXPECT_EQ(pass.width, c.passWidth);
        EXPECT_EQ(pass.height, c.passHeight);
        // Each growing case ends 1920 wide, so the width alone tells growth, even where the height
        // drops from 720 to 500.
        const bool grew = c.passWidth != 1280;
        for (const ofFbo& buffer : pass.outputPair.buffers) {
            EXPECT_EQ(buffer.getWidth(), float(c.passWidth));
            EXPECT_EQ(buffer.getHeight(), float(c.passHeight));
        }
        if (grew) expectEveryPixel(pass.outputPair.buffers[0], opaqueBlack, 0);
        for (int32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "input buffer " << i);
            const ofFbo& input = pass.inputBuffers[i];
            EXPECT_EQ(input.getWidth(), float(c.passWidth));
            EXPECT_EQ(input.getHeight(), float(c.passHeight));
            // A buffer that got no copy keeps its marker, unless growth replaced it and left
            // transparent black.
            if (i != c.index || !c.copied) {
                expectEveryPixel(input, grew ? transparentBlack : marker, 0);
                continue;
            }
            // The texture lands unscaled at the origin and the rest is cleared: with 640x360 in a
            // 1280x720 pass, pixel (700, 10) is transparent black, no longer the marker.
            const Rect copied{0, c.textureWidth, 0, c.textureHeight};
            expectPixels(
                input, [&copied](int x, int y) { return copied.contains(x, y) ? pattern(x, y) : transparentBlack; },
                1e-5f);
        }
    }
}

TEST_F(FrameworkInput, InputBracketDrawsIntoTheBufferAndRestores) {
    ProgramPass pass(inputProgram);
    pass.allocate(8, 8);
    for (int32_t i = 0; i < 2; ++i) fill(pass.inputBuffers[i], marker);
    ofFbo target;
    target.allocate(8, 8, GL_RGBA32F);
    fill(target, opaqueBlack);
    target.begin();
    // Read after target.begin(), so these are the matrix and depth the bracket must return to.
    GLfloat modelview[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);

    pass.beginInput(1);
    ofSetColor(0, 255, 0, 255);
    // No push or pop surrounds this, so the end of the bracket has to undo it. It also moves the
    // quad from x 0..4 to 2..6.
    glTranslatef(2, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(4, 0);
    glVertex2f(4, 8);
    glVertex2f(0, 8);
    glEnd();
    pass.endInput(1);

    EXPECT_EQ(ofGetStyle().color.r, 255) << "the colour set inside the bracket leaked out";
    GLfloat after[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_TRUE(std::equal(modelview, modelview + 16, after));
    GLint depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depth);

    // Out of range: the caller's own target stays bound.
    for (int32_t index : {2, -1, 10}) {
        // Neither call may change the binding for these indices: the clear must reach the target,
        // and target.end() relies on it still being bound.
        pass.beginInput(index);
        glClearColor(0.25f, 0.25f, 0.25f, 0.25f);
        glClear(GL_COLOR_BUFFER_BIT);
        pass.endInput(index);
    }
    target.end();

    expectEveryPixel(target, {0.25f, 0.25f, 0.25f, 0.25f}, 0);
    expectEveryPixel(pass.inputBuffers[0], marker, 0);
    const Rect drawn{2, 6, 0, 8};
    expectPixels(
        pass.inputBuffers[1],
        [&drawn](int x, int y) {
            // Outside the quad the marker is gone, because opening the bracket clears the buffer.
            return drawn.contains(x, y) ? Rgba{0, 1, 0, 1} : transparentBlack;
        },
        0);
}
} // namespace
