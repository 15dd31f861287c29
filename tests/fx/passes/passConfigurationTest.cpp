// The six pass classes as the piece configures them, the inputs that their
// program texts give them, and the uniforms that cannot reach the picture.
#include <gtest/gtest.h>

#include <memory>

#include "ofAppRunner.h"
#include "ofGL.h"
#include "passRegistry.h"
#include "passRun.h"

namespace {
struct PassCase {
    const char* name;
    int inputs;
};

// Input counts follow "tex0", "tex1", ... in the program texts.
const PassCase passCases[] = {
    {"ofxTuringPattern", 1},   {"ofxTuringPattern_A", 0}, {"ofxTuringPattern_B", 1},
    {"ofxTuringPattern_C", 1}, {"ofxTuringPattern_D", 1}, {"ofxFrontSide", 2},
};

TEST(PassConfiguration, EachPassIsConfiguredAndCountsItsInputs) {
    for (const PassCase& c : passCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ofxFXObject> pass = makePass(c.name);
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->passCount, 1);
        EXPECT_EQ(pass->internalFormat, GL_RGBA32F);
        EXPECT_TRUE(pass->vertexSource.empty());
        EXPECT_EQ(pass->inputCount, 0) << "nothing is compiled before allocate";
        pass->allocate(8, 4);
        EXPECT_TRUE(pass->program.isLoaded());
        EXPECT_EQ(pass->inputCount, c.inputs);
        // The cursor reaches every pass as "mouse", which no program reads.
        EXPECT_EQ(pass->program.getUniformLocation("mouse"), -1);
    }
}

TEST(PassConfiguration, PatternFieldNamesNoInput) {
    const std::unique_ptr<ofxFXObject> pass = makePass("ofxTuringPattern_A");
    EXPECT_EQ(pass->fragmentSource.find("tex0"), std::string::npos);
    EXPECT_EQ(pass->fragmentSource.find("backbuffer"), std::string::npos);
}

TEST(PassConfiguration, OverlayKeepsTex1AndS4WithoutReadingThem) {
    const std::unique_ptr<ofxFXObject> pass = makePass("ofxFrontSide");
    pass->allocate(8, 4);
    EXPECT_EQ(pass->program.getUniformLocation("tex1"), -1);
    EXPECT_EQ(pass->program.getUniformLocation("s4"), -1);
    for (const char* used : {"tex0", "time", "resolution", "s1", "s2", "s3", "s5", "s6", "s7", "s8", "s9"})
        EXPECT_NE(pass->program.getUniformLocation(used), -1) << used;
}

TEST(PassConfiguration, RegistryKnowsTheSixByName) {
    ASSERT_EQ(passNames().size(), 6u);
    for (const std::string& name : passNames()) {
        const std::unique_ptr<ofxFXObject> pass = makePass(name);
        ASSERT_TRUE(pass) << name;
        EXPECT_EQ(readsTracks(*pass), name == "ofxFrontSide") << name;
    }
    EXPECT_FALSE(makePass("ofxTuringPattern_E"));
    EXPECT_FALSE(makePass(""));
}
// A program that shows its "mouse", run as fxrun runs a pass and as the
// piece does.
class MouseProbe : public ofxFXObject {
public:
    MouseProbe() {
        internalFormat = GL_RGBA32F;
        fragmentSource = "uniform vec2 mouse;\nvoid main() { gl_FragColor = vec4(mouse, 0.0, 1.0); }\n";
    }
};

TEST(PassRun, MouseIsTheCursorUnlessGiven) {
    MouseProbe pass;
    pass.allocate(40, 20);
    std::vector<float> rgba;
    PassValues values;
    runPassOnce(pass, {}, values).readPixels(rgba);
    EXPECT_EQ(rgba[0], float(ofGetMouseX()) / 40.f);
    EXPECT_EQ(rgba[1], float(ofGetMouseY()) / 20.f);
    values.mouse = {0.f, 0.f};
    runPassOnce(pass, {}, values).readPixels(rgba);
    EXPECT_EQ(rgba[0], 0.f);
    EXPECT_EQ(rgba[1], 0.f);
}
} // namespace
