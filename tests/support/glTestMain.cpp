// Entry of every test binary that needs GL: one small window with an
// OpenGL 2.1 context, current for all tests, then the tests.
#include <gtest/gtest.h>

#include "ofAppRunner.h"
#include "ofGraphics.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ofSetupOpenGL(64, 64, OF_WINDOW);
    ofDisableArbTex();
    ofDisableBlendMode();
    return RUN_ALL_TESTS();
}
