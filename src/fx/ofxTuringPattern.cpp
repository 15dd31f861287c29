#include "ofxTuringPattern.h"

#include "ofGL.h"

namespace {
const char* const fragmentProgram = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n";
} // namespace

ofxTuringPattern::ofxTuringPattern() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
