#include "ofxTuringPattern_C.h"

#include "ofGL.h"

namespace {
// The vertical blur: rows at or above the mid line are copied, each row
// below it becomes a vertical average of 20 samples whose spacing grows
// toward the bottom row, scaled by 1 - (0.5 - y). The samples are uneven:
// 10 toward row 0, 9 toward the mid line.
const char* const fragmentProgram = R"(#version 120
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
uniform vec3 mouse;

const float pixel = 1.0;

// blury of a pixel below the mid line: 20 samples i * sp apart, from
// i = -20/2 up to 20/2 - 1. The sample at i = 0 is the pixel's own texel,
// read once, all four channels, for the copy at and above the mid line too;
// the other 19 read red, green and blue only. A software renderer that runs
// groups of pixels in step leaves the loop once no pixel of the group has
// samples left, but runs its body at least once: at and above the mid line
// that read has no offset and lands on the texel just read.
vec4 blury(vec2 pp) {
    vec4 own = texture2D(tex0, pp);
    bool below = pp.y < 0.5;
    float z = 0.5 - pp.y;
    float sp = below ? pixel * (z * 12.0) / resolution.y : 0.0;
    vec3 acc = own.rgb;
    float others = below ? 20.0 - 1.0 : 0.0;
    for (float j = 0.0; j < others; j += 1.0) {
        float i = j < 20.0 / 2.0 ? j - 20.0 / 2.0 : j - (20.0 / 2.0 - 1.0);
        acc += texture2D(tex0, vec2(pp.x, pp.y + sp * i)).rgb;
    }
    return below ? vec4(acc / 20.0, 1.0) * (1.0 - (0.5 - pp.y)) : own;
}

void main() {
    gl_FragColor = blury(gl_FragCoord.xy / resolution);
}
)";
} // namespace

ofxTuringPattern_C::ofxTuringPattern_C() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
