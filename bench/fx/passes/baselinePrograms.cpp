/*
 * Hands out passes that run the GLSL 1.20 sources held here in place of the program makePass gives
 * them. A table pairs pass names with sources; makeBaselinePass looks a name up, has makePass
 * build the object and overwrites its fragmentSource, leaving the rest as makePass set it. Nothing
 * here compiles the sources, so a mistake in one shows only once its pass is compiled. Their
 * uniform names are the interface to whoever sets them: all declare time, resolution and mouse,
 * all but the first read tex0, and the last also declares s1 to s9.
 */
#include "baselinePrograms.h"

#include <string>

#include "passRegistry.h"

namespace {
// Draws from time and position alone, with no input texture. Coordinates are folded about the
// middle, so x = 0.8 is computed as 0.2 and the field is symmetric; screen_uv keeps the unfolded
// position for the lower half's shading. Each loop runs nine times (i = 0 to 4.8) and multiplies e
// by 1 + cos(...), which keeps e between 0 and 512. The 0.0001 in s stops the scale from being 0
// at time 0, where every pixel would sample one point. Output goes up to 3.0, so a target limited
// to 1 would lose the highlights.
const char* const patternField = R"(#version 120
uniform float time;
uniform vec2 resolution;
uniform vec3 mouse;

vec3 func1(vec2 q, float t) {
    float e = 1.0;
    for (float i = 0.0; i < 5.0; i += 0.6) {
        float a = q.x + i + 0.01 * t;
        float b = q.y + i + 0.01 * t;
        float d1 = abs(100.1 * cos(a) - 100.1 * tan(b));
        float d2 = abs(100.1 * cos(b) - (100.1 * tan(a) - 0.1 * t));
        e = e + cos(abs((i + d1) - (i + d2))) * e;
    }
    return vec3(e - 0.02 * t, e / 2.0 - 0.003 * t - 0.01 * cos(time + e), e / 3.0 + 0.005 * t);
}

vec3 func2(vec2 q, float t) {
    float e = 1.0;
    q.y = q.y - 0.00005 * time;
    for (float i = 0.0; i < 5.0; i += 0.6) {
        float a = q.x + i + 0.01 * t;
        float b = q.y + i + 0.01 * t;
        float d1 = abs(100.1 * cos(a) - 100.1 * tan(b));
        float d2 = abs(100.1 * cos(b) - (100.1 * tan(a) - 0.1 * t));
        e = e + cos(abs((i + d1) - (i + d2))) * e;
        q.y = q.y + d2 * (0.000001 * time * 0.01 - d1 * 0.000001);
    }
    return vec3(e - 0.02 * t, e / 2.0 - 0.003 * t - 0.01 * cos(time + e), e / 3.0 + 0.005 * t);
}

void main() {
    vec2 uv = gl_FragCoord.xy / resolution;
    vec2 screen_uv = uv;
    if (uv.y > 0.5) uv.y = 1.0 - uv.y;
    if (uv.x > 0.5) uv.x = 1.0 - uv.x;
    float s = 0.0001 + tan(0.001 * time);
    vec3 c = 0.5 * func1(uv * s, 1.4 * time) + 0.2 * func2(uv * s, 0.4 * time);
    for (int i = 0; i < 5; i++) {
        float k = 0.001 + (0.01 * time + float(i) * uv.y * 0.0001 + 0.001 * time);
        c = c - func1(uv * k, 0.04 * time) * cos(0.9 * float(i) + 0.1 * time) * 0.01;
    }
    if (screen_uv.y < 0.5) {
        float y = screen_uv.y;
        float v = -0.5 + smoothstep(0.0, 2.0, pow((0.6 - (0.5 - y)) * 1.5, 2.0));
        c = c - v;
        float adhoc = clamp(pow((0.3 - (0.5 - y)) * 2.0, 2.7), 0.01, 1.0);
        c = (1.0 - adhoc) * vec3(0.0, 0.0, 0.1 + 0.004 * time) + adhoc * c;
    }
    gl_FragColor = vec4(clamp(c, 0.0, 3.0), 1.0);
}
)";

// Blurs the lower half only, more strongly towards the bottom. The 40 taps run from i = -20 to 19
// and lie 20 * (0.5 - y) pixels apart at any width: at y = 0.25 that is 5 pixels, reaching from
// 100 to the left to 95 to the right. The result, alpha included, is scaled by 0.5 + y, here 0.75.
// At y = 0.5 the spacing reaches 0 and the factor 1, so the blur meets the untouched upper half
// without a seam. The divisor must stay equal to the number of taps.
const char* const horizontalBlur = R"(#version 120
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
uniform vec3 mouse;

const float pixel = 5.0;

vec4 blurx(vec2 pp) {
    float z = 0.5 - pp.y;
    float sp = pixel * (z * 4.0) / resolution.x;
    vec3 acc = vec3(0.0);
    for (float i = -40.0 / 2.0; i < 40.0 / 2.0; i += 1.0)
        acc += texture2D(tex0, vec2(pp.x + sp * i, pp.y)).rgb;
    acc = acc / 40.0;
    return vec4(acc, 1.0) * (1.0 - (0.5 - pp.y));
}

void main() {
    vec2 pp = gl_FragCoord.xy / resolution;
    vec4 color = texture2D(tex0, pp);
    if (pp.y < 0.5) color = blurx(pp);
    gl_FragColor = color;
}
)";

const char* const verticalBlur = R"(#version 120
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
uniform vec3 mouse;

const float pixel = 1.0;

vec4 blury(vec2 pp) {
    float z = 0.5 - pp.y;
    float sp = pixel * (z * 12.0) / resolution.y;
    vec3 acc = vec3(0.0);
    for (float i = -20.0 / 2.0; i < 20.0 / 2.0; i += 1.0)
        acc += texture2D(tex0, vec2(pp.x, pp.y + sp * i)).rgb;
    acc = acc / 20.0;
    return vec4(acc, 1.0) * (1.0 - (0.5 - pp.y));
}

void main() {
    vec2 pp = gl_FragCoord.xy / resolution;
    vec4 color = texture2D(tex0, pp);
    if (pp.y < 0.5) color = blury(pp);
    gl_FragColor = color;
}
)";

// Darkens a band across the middle. At y = 0.5, s is 0 and smoothstep leaves about 0.2 of the
// colour; from a quarter of the height away from the middle, s is at least 0.5 and the colour
// passes unchanged. Alpha is scaled too.
const char* const verticalFade = R"(#version 120
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
uniform vec3 mouse;

void main() {
    vec2 pp = gl_FragCoord.xy / resolution;
    vec4 color = texture2D(tex0, pp);
    float s = pow(1.0 * abs(0.5 - pp.y), 0.5);
    gl_FragColor = color * smoothstep(-0.2, 0.5, s);
}
)";

// Reads tex0 upside down and averages 12 samples per channel, stepping towards the centre at a
// different rate for each: the last red one lies at about 0.970 of the pixel's distance from the
// centre, the last blue one at 0.987, so colour fringes grow towards the edges. Gamma comes next,
// then the tone curve, divided by its value at W so that an input of 10 maps to 1; a full channel
// becomes 1.5 and ends near 0.68. Noise below 0.02, equal for all three channels, is added last.
// Input must not be negative, as pow is undefined there.
const char* const grading = R"(#version 120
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
    float q = (T2 * T2 + 1.0) * x * x;
    return q / (q + x + T2 * T2);
}

vec3 filmic_reinhard(vec3 x) {
    float w = filmic_reinhard_curve(W);
    return vec3(filmic_reinhard_curve(x.r), filmic_reinhard_curve(x.g), filmic_reinhard_curve(x.b)) / w;
}

vec2 co(vec2 u) {
    return 0.5 - 0.5 * u;
}

vec3 ca(sampler2D t, vec2 UV) {
    vec2 u = 1.0 - 2.0 * UV;
    vec3 c = vec3(0.0);
    float rf = 1.0;
    float gf = 1.0;
    float bf = 1.0;
    float f = 1.0 / float(N);
    for (int i = 0; i < N; ++i) {
        c.r += f * texture2D(t, co(u * rf)).r;
        c.g += f * texture2D(t, co(u * gf)).g;
        c.b += f * texture2D(t, co(u * bf)).b;
        rf *= 0.9972;
        gf *= 0.998;
        bf *= 0.9988;
    }
    return c;
}

void main() {
    vec2 pp = gl_FragCoord.xy / resolution;
    pp.y = 1.0 - pp.y;
    vec2 p = 1.0 - 2.0 * gl_FragCoord.xy / resolution;
    p.y *= resolution.y / resolution.x;
    vec3 color = ca(tex0, pp);
    color = pow(color, vec3(1.0 / 2.2));
    float noise = 0.02 * hash(length(p) * time);
    color = filmic_reinhard(brightness * color);
    gl_FragColor = vec4(clamp(color.r + noise, 0.0, 1.0), clamp(color.g + noise, 0.0, 1.0),
                        clamp(color.b + noise, 0.0, 1.0), 1.0);
}
)";

// Adds a lit, hatched pattern to tex0. The march takes a single step: a ray either hits at its
// start depth, 0.001 * s7, or counts as a miss and gives opaque black without tex0. The scaled
// distance is at most 0.5 * 0.1 * time * 0.00035, so below a time of about 57 every ray hits if s7
// is under 1000000. The global mode picks the field that gradient sees, so it must be set before
// each call. Pixel centres sum to whole numbers and the wiggle is floored, which lets the == tests
// on a and b match.
const char* const overlay = R"(#version 120
uniform float time;
uniform vec2 resolution;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform float s1;
uniform float s2;
uniform float s3;
uniform float s4;
uniform float s5;
uniform float s6;
uniform float s7;
uniform float s8;
uniform float s9;
uniform vec3 mouse;

const int max_iterations = 1;
const float stop_threshold = 0.001;
const float grad_step = 0.01;
const float clip_far = 1000.0;
const float stride = 8.0;
const bool wiggle = true;
const float PI = 3.14159265359;
const float DEG_TO_RAD = PI / 180.0;
const float shininess = 2.8;

float ttime;
int mode;

float repeat(vec3 p) {
    vec3 q = mod(p, 1.0) - 0.5;
    if (mode == 0) return 0.5 - length(q);
    return length(q) - 0.5;
}

float dist_field(vec3 p) {
    return max(repeat(p), 0.0);
}

vec3 gradient(vec3 p) {
    const vec3 dx = vec3(grad_step, 0.0, 0.0);
    const vec3 dy = vec3(0.0, grad_step, 0.0);
    const vec3 dz = vec3(0.0, 0.0, grad_step);
    return normalize(vec3(dist_field(p + dx) + dist_field(p - dx) * p.x * 0.1,
                          dist_field(p + dy) + dist_field(p - dy) * p.y * 0.01,
                          dist_field(p + dz) + dist_field(p - dz) * p.z * 0.5));
}

vec3 shading(vec3 v, vec3 n, vec3 eye) {
    vec3 final = vec3(0.0);
    vec3 ev = normalize(v - eye);
    vec3 ref_ev = reflect(ev, n);
    {
        vec3 light_pos = vec3(100.0 * cos(0.1 * ttime), 0.0, -1.0 + 0.0001 * v.z);
        vec3 light_color = vec3(0.4 * n.z, 0.49 * n.z, 0.5 * n.z);
        vec3 vl = normalize(light_pos - v);
        float diffuse = max(-1.0 + 0.8 * n.z, dot(vl, n)) * 0.6;
        float specular = pow(max(0.0, dot(vl, ref_ev)) * 0.8, shininess);
        final += light_color * (diffuse + specular);
    }
    {
        vec3 light_pos = vec3(100.0 - abs(200.0 * cos(0.1 * ttime)), 50.0 + abs(180.0 * cos(ttime)), 10.0);
        vec3 light_color = vec3(0.0, 0.0, 0.0);
        vec3 vl = normalize(light_pos - v);
        float diffuse = max(-1.0, dot(vl, n));
        float specular = pow(max(-10.5 + 25.0 * sin(0.1 * n.z * ttime * ttime), dot(vl, ref_ev)), shininess);
        final += light_color * (diffuse + specular);
    }
    return final;
}

vec3 ray_dir(float fov, vec2 size, vec2 pos) {
    vec2 xy = pos - size * 0.5;
    float cot_half_fov = tan((150.0 - fov * 0.5) * DEG_TO_RAD);
    float z = size.y * 0.5 * cot_half_fov;
    return normalize(vec3(xy, -z));
}

mat3 rotationXY(vec2 angle) {
    vec2 c = cos(angle);
    vec2 s = sin(angle);
    return mat3(c.y, 0.0, -s.y,
                s.y * s.x, c.x, c.y * s.x,
                s.y * c.x, -s.x, c.y * c.x);
}

float ray_marching(vec3 origin, vec3 dir, float start, float end) {
    float depth = start;
    for (int i = 0; i < max_iterations; i++) {
        float dist = dist_field(origin + dir * depth) * ttime * 0.00035;
        if (dist < stop_threshold) return depth;
        depth += dist;
        if (depth >= end) return end;
    }
    return end;
}

void main() {
    ttime = 0.1 * time;
    mode = 0;
    vec2 uv = gl_FragCoord.xy / resolution;
    vec3 dir = ray_dir(0.001 * ttime, resolution, uv * resolution);
    vec3 eye = vec3(0.001 * s1, 0.001 * s2, 0.001 * s3);
    mat3 rot = rotationXY(vec2(0.001 * s5, 0.001 * s6));
    dir = rot * dir;
    eye = rot * eye;
    float depth = ray_marching(eye, dir, 0.001 * s7, clip_far);
    if (depth >= clip_far) {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
    } else {
        vec3 pos = eye + dir * depth;
        mode = 1;
        vec3 n = gradient(pos);
        float w = 0.2 + 0.8 * pow(26.0 * uv.x * uv.y * (3.0 - uv.x) * (1.05 - uv.y), 0.55);
        vec4 oc1 = vec4(shading(pos * s8 * 0.001, n * 0.61, eye), 1.0) * w;
        vec4 oc2 = vec4(shading(pos, n * s9 * 0.001, eye), 1.0) * 1.2;
        oc1 += (oc1 + oc2 * 0.01) * (-abs(cos(0.3 * ttime + 90.1 * n.z) * n.z * 0.1));
        oc1 = clamp(oc1, 0.0, 1.0) * 3.4 + 0.00005 * pos.z;
        mode = 0;
        vec3 n2 = gradient(pos);
        vec4 oc3 = vec4(shading(pos, n2 * 0.8, eye), 1.0) * w;
        vec4 oc4 = vec4(shading(pos, n2 * s9 * 0.01, eye), 1.0) * 1.2;
        oc3 += (oc3 + oc4 * 0.01) * (-abs(cos(0.3 * ttime + 500.1 * n2.z) * n2.z * 0.1));
        oc3 = clamp(oc3, 0.0, 1.0) * 2.0;
        float v = pow(length(oc1.rgb + oc3.rgb), 2.0) * n2.z * 0.1;
        vec2 p = gl_FragCoord.xy;
        if (wiggle) p.x += floor(2.0 * sin(0.08 * p.x) + sin(0.01 * p.y + 0.07 * p.x));
        float a = mod(p.x + p.y, stride);
        float b = mod(p.x - p.y, stride);
        float m = 1.0;
        if (a == 0.0 && v <= 1.00) m = 0.0;
        if (b == 0.0 && v <= 0.70) m = 0.0;
        if (a == stride / 2.0 && v <= 0.35) m = 0.0;
        if (b == stride / 2.0 && v <= 0.18) m = 0.0;
        if (a == stride / 4.0 && v <= 0.10) m = 0.0;
        if (b == stride / 4.0 && v <= 0.02) m = 0.0;
        float k = m * (3.0 - pos.z);
        vec4 sampleback = texture2D(tex0, uv);
        gl_FragColor = sampleback + 0.05 * ((oc1 + oc3) + 0.1 * oc3.b * vec4(k, k, k, 1.0));
    }
}
)";

// Both pointers refer to string literals, which live as long as the program, so nothing is owned
// or freed.
struct Baseline {
    const char* name;
    const char* program;
};
// Each name has to be one that makePass knows, since its result is used at once. A new source
// needs a row here to be reachable.
const Baseline baselines[] = {
    {"ofxTuringPattern_A", patternField}, {"ofxTuringPattern_B", horizontalBlur}, {"ofxTuringPattern_C", verticalBlur},
    {"ofxTuringPattern_D", verticalFade}, {"ofxTuringPattern", grading},          {"ofxFrontSide", overlay},
};
} // namespace

// The caller owns the pass returned, and has to test for null, the answer to a name that is not in
// the table.
std::unique_ptr<ofxFXObject> makeBaselinePass(std::string_view name) {
    // Whole names are compared, case included: "ofxTuringPattern" finds the grading source and not
    // "ofxTuringPattern_A", though it begins that name.
    for (const Baseline& b : baselines)
        if (b.name == name) {
            std::unique_ptr<ofxFXObject> pass = makePass(name);
            // Only the source changes, so the program has to work with the uniforms, size and
            // format that the pass already uses.
            pass->fragmentSource = b.program;
            return pass;
        }
    return nullptr;
}
