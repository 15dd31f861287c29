#include "ofxTuringPattern.h"

#include "ofGL.h"

namespace {
// The colour grading: the input is read upside down, each channel averaged
// along a short line toward the centre (a radial fringe, red longest), lifted
// by a gamma of 1/2.2, brightened, passed through a filmic curve that maps
// 10 to 1, and overlaid with a grain that is constant on circles about the
// centre.
const char* const fragmentProgram = R"(#version 120
uniform sampler2D tex0;
uniform float time;
uniform vec2 resolution;
uniform vec3 mouse;

const int N = 12;
const float W = 10.0;
const float T2 = 1.25;
const float brightness = 1.5;

float hash(float c) {
    return fract(sin(c * 12.9898) * 43758.5453);
}

float filmic_reinhard_curve(float x) {
    float q = (T2 * T2 + 1.0) * (x * x);
    return q / (q + x + T2 * T2);
}

vec3 filmic_reinhard(vec3 x) {
    float white = filmic_reinhard_curve(W);
    return vec3(filmic_reinhard_curve(x.r), filmic_reinhard_curve(x.g), filmic_reinhard_curve(x.b)) / white;
}

vec2 co(vec2 u) {
    return 0.5 - 0.5 * u;
}

// Twelve samples per channel along the line from UV toward the centre, each
// channel shrinking by its own factor. The first samples of the three
// channels fall on UV itself and are read once. co(u * k) is taken as
// 0.5 - (0.5 * u) * k: halving is exact, so the point is the same and one
// product fewer.
vec3 ca(sampler2D t, vec2 UV) {
    vec2 u = 1.0 - 2.0 * UV;
    vec2 h = 0.5 * u;
    float f = 1.0 / float(N);
    vec3 c = f * texture2D(t, co(u)).rgb;
    float rf = 0.9972;
    float gf = 0.998;
    float bf = 0.9988;
    for (int i = 1; i < N; i++) {
        c.r += f * texture2D(t, 0.5 - h * rf).r;
        c.g += f * texture2D(t, 0.5 - h * gf).g;
        c.b += f * texture2D(t, 0.5 - h * bf).b;
        rf *= 0.9972;
        gf *= 0.998;
        bf *= 0.9988;
    }
    return c;
}

// The power of a negative average has no value: such a channel is taken as
// black, which the curve maps to 0.
float gammaLift(float x) {
    return x > 0.0 ? pow(x, 1.0 / 2.2) : 0.0;
}

void main() {
    vec2 pp = gl_FragCoord.xy / resolution;
    pp.y = 1.0 - pp.y;
    vec2 p = 1.0 - 2.0 * gl_FragCoord.xy / resolution;
    p.y = p.y * (resolution.y / resolution.x);

    vec3 color = ca(tex0, pp);
    color = vec3(gammaLift(color.r), gammaLift(color.g), gammaLift(color.b));
    float noise = 0.02 * hash(length(p) * time);
    color = filmic_reinhard(brightness * color);
    gl_FragColor = vec4(clamp(color + noise, 0.0, 1.0), 1.0);
}
)";
} // namespace

ofxTuringPattern::ofxTuringPattern() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
