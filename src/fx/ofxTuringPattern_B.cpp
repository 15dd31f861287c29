#include "ofxTuringPattern_B.h"

#include "ofGL.h"

namespace {
const char* const fragmentProgram = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n";
} // namespace

ofxTuringPattern_B::ofxTuringPattern_B() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
