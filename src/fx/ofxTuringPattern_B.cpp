#include "ofxTuringPattern_B.h"

#include "ofGL.h"

namespace {
// The horizontal blur: rows at or above the mid line are copied, each row
// below it becomes a horizontal average of 40 samples whose spacing grows
// toward the bottom row, scaled by 1 - (0.5 - y). The samples are uneven:
// 20 to the left, 19 to the right.
const char* const fragmentProgram = R"(#version 120
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
uniform vec3 mouse;

const float pixel = 5.0;

// blurx of a pixel below the mid line: 40 samples i * sp apart, from
// i = -40/2 up to 40/2 - 1. At or above the mid line the same loop takes
// one sample with no offset, the pixel's copy: a software renderer that runs
// groups of pixels in step leaves a loop once no pixel of the group has
// samples left, instead of running the longest case for all, and no pixel
// reads what it then discards.
vec4 blurx(vec2 pp) {
    bool below = pp.y < 0.5;
    float z = 0.5 - pp.y;
    float sp = below ? pixel * (z * 4.0) / resolution.x : 0.0;
    float first = below ? -40.0 / 2.0 : 0.0;
    float last = below ? 40.0 / 2.0 : 1.0;
    vec4 acc = vec4(0.0);
    for (float i = first; i < last; i += 1.0)
        acc += texture2D(tex0, vec2(pp.x + sp * i, pp.y));
    return below ? vec4(acc.rgb / 40.0, 1.0) * (1.0 - (0.5 - pp.y)) : acc;
}

void main() {
    gl_FragColor = blurx(gl_FragCoord.xy / resolution);
}
)";
} // namespace

ofxTuringPattern_B::ofxTuringPattern_B() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
