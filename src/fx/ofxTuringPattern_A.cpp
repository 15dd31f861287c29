#include "ofxTuringPattern_A.h"

#include "ofGL.h"

namespace {
// The pattern field. The picture is folded into its lower-left quarter, an
// iterated trigonometric field is evaluated there several times and summed,
// and the half below the mid line is brightened and pulled toward a dark
// blue that grows with time.
//
// The iteration magnifies every rounding, so the program follows the field's
// formulas operation by operation; what it hoists or shares keeps each
// value, and the one value it takes another way, the sines and cosines of
// four of the five layers (see layers), differs from the direct calls by
// their own rounding only. The counter of the nine steps runs through the
// single-precision sums 0.6, 0.6 + 0.6, ...; those sums stand in a table
// because a compiler folding a float loop's counter may compute them
// differently.
const char* const fragmentProgram = R"(#version 120
uniform float time;
uniform vec2 resolution;
uniform vec3 mouse;

const float counters[9] = float[9](0.0, 0.600000024, 1.20000005, 1.80000007, 2.4000001,
                                   3.0, 3.5999999, 4.19999981, 4.79999971);

// A cosine used as a divisor. It is never exactly zero in single precision
// except by the implementation's rounding; the bound keeps tangents, and the
// products that func2 accumulates from them, finite.
float divisor(float c) {
    return abs(c) < 1e-15 ? 1e-15 : c;
}

// One step from the sines and cosines of its two angles a and b, as
// (sin, cos): e grows by cos(|(i + d1) - (i + d2)|) * e. Each tangent shares
// the sine and cosine of its angle with the cosine beside it. Returns d1, d2.
vec2 stepOfAngles(inout float e, vec2 sca, vec2 scb, float i, float t) {
    float d1 = abs(100.1 * sca.y - 100.1 * (scb.x / divisor(scb.y)));
    float d2 = abs(100.1 * scb.y - (100.1 * (sca.x / divisor(sca.y)) - 0.1 * t));
    e = e + cos(abs((i + d1) - (i + d2))) * e;
    return vec2(d1, d2);
}

vec2 sinCos(float x) {
    return vec2(sin(x), cos(x));
}

// One step at q: a = q.x + i + drift, b = q.y + i + drift.
vec2 fieldStep(inout float e, vec2 q, float i, float t, float drift) {
    return stepOfAngles(e, sinCos(q.x + i + drift), sinCos(q.y + i + drift), i, t);
}

// (sin, cos) of x + d from those of x, for |d| up to about 1e-4: the series
// to d^2, whose remainder stays below 2e-13.
vec2 shifted(vec2 sc, float d) {
    float h = 0.5 * d;
    return vec2(sc.x + d * (sc.y - h * sc.x), sc.y - d * (sc.x + h * sc.y));
}

vec3 fieldColour(float e, float t) {
    return vec3(e - 0.02 * t, e / 2.0 - 0.003 * t - 0.01 * cos(time + e), e / 3.0 + 0.005 * t);
}

vec3 func1(vec2 q, float t) {
    float e = 1.0;
    float drift = 0.01 * t;
    for (int k = 0; k < 9; k++) fieldStep(e, q, counters[k], t, drift);
    return fieldColour(e, t);
}

// func1 with q.y pulled down by time and drifting by each step's d1 and d2.
vec3 func2(vec2 q, float t) {
    float e = 1.0;
    float drift = 0.01 * t;
    float pull = 0.000001 * time * 0.01;
    q.y = q.y - 0.00005 * time;
    for (int k = 0; k < 9; k++) {
        vec2 d = fieldStep(e, q, counters[k], t, drift);
        q.y = q.y + d.y * (pull - d.x * 0.000001);
    }
    return fieldColour(e, t);
}

// c less the five layers func1(uv * k, 0.04 * time) * cos(0.9 * i + 0.1 * time)
// * 0.01, i = 0 to 4, taken in that order. The layers' k differ by
// i * uv.y * 0.0001 only, so in every step their angles lie within about 1e-4
// of layer 0's, whatever the time, and from time 0 on the differences of
// those single-precision sums from layer 0's are exact (both positive, less
// than a factor 2 apart): layer 0 calls sine and cosine, the other four
// shift its values by their differences. Near a zero of a cosine the shift
// keeps its relative accuracy, as the tangents need, because layer 0's
// cosine is as small there. The nine steps run for all five layers at once.
vec3 layers(vec3 c, vec2 uv) {
    // The factors 0.9 * i of the five layers, as single-precision products.
    const float phases[5] = float[5](0.0, 0.899999976, 1.79999995, 2.69999981, 3.5999999);
    float slow = 0.01 * time;
    float slower = 0.001 * time;
    float t = 0.04 * time;
    float drift = 0.01 * t;
    vec2 q[5];
    float e[5];
    for (int i = 0; i < 5; i++) {
        float k = 0.001 + (slow + float(i) * uv.y * 0.0001 + slower);
        q[i] = uv * k;
        e[i] = 1.0;
    }
    for (int j = 0; j < 9; j++) {
        float i0 = counters[j];
        float a = q[0].x + i0 + drift;
        float b = q[0].y + i0 + drift;
        vec2 sca = sinCos(a);
        vec2 scb = sinCos(b);
        stepOfAngles(e[0], sca, scb, i0, t);
        for (int i = 1; i < 5; i++)
            stepOfAngles(e[i], shifted(sca, (q[i].x + i0 + drift) - a), shifted(scb, (q[i].y + i0 + drift) - b), i0, t);
    }
    for (int i = 0; i < 5; i++) c = c - fieldColour(e[i], t) * cos(phases[i] + 0.1 * time) * 0.01;
    return c;
}

void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec2 screen_uv = uv;
    if (uv.y > 0.5) uv.y = 1.0 - uv.y;
    if (uv.x > 0.5) uv.x = 1.0 - uv.x;

    float angle = 0.001 * time;
    float s = 0.0001 + sin(angle) / divisor(cos(angle));
    vec3 c = 0.5 * func1(uv * s, 1.4 * time) + 0.2 * func2(uv * s, 0.4 * time);

    c = layers(c, uv);

    if (screen_uv.y < 0.5) {
        float y = screen_uv.y;
        float lift = (0.6 - (0.5 - y)) * 1.5;
        float v = -0.5 + smoothstep(0.0, 2.0, lift * lift);
        c = c - v;
        // Below y = 0.2 the power's base is negative and has no value: the
        // clamp's lower bound continues the rows just above.
        float base = (0.3 - (0.5 - y)) * 2.0;
        float adhoc = base > 0.0 ? clamp(pow(base, 2.7), 0.01, 1.0) : 0.01;
        c = (1.0 - adhoc) * vec3(0.0, 0.0, 0.1 + 0.004 * time) + adhoc * c;
    }
    gl_FragColor = vec4(clamp(c, 0.0, 3.0), 1.0);
}
)";
} // namespace

ofxTuringPattern_A::ofxTuringPattern_A() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
