#include "ofxTuringPattern_D.h"

#include "ofGL.h"

namespace {
// The vertical fade: every pixel, alpha included, is scaled by a factor of
// its row's distance from the mid line, about 0.2 there and 1 from a quarter
// of the height away.
const char* const fragmentProgram = R"(#version 120
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
uniform vec3 mouse;

void main() {
    vec2 pp = gl_FragCoord.xy / resolution;
    // The power 0.5 of the distance, as its square root.
    float s = sqrt(1.0 * abs(0.5 - pp.y));
    gl_FragColor = texture2D(tex0, pp) * smoothstep(-0.2, 0.5, s);
}
)";
} // namespace

ofxTuringPattern_D::ofxTuringPattern_D() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
