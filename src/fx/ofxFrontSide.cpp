#include "ofxFrontSide.h"

#include "ofGL.h"

namespace {
// The surface overlay. Each pixel casts one ray from a camera placed, turned
// and started by the track values, and tests a lattice of spheres (radius
// 0.5, one per unit cube) at the ray's start point only. A hit is shaded
// against the lattice's outside and inside with a moving light, gets a
// diagonal stripe pattern that thins out with brightness, and adds 5% of all
// that to the picture under it; a miss is opaque black.
//
// Where a value has no definition the program takes one explicitly, so that
// no NaN or infinity reaches the output:
// - a gradient without direction (all its terms 0) has no normal; the
//   shading built on it contributes nothing at its clamp;
// - the second light is black, so it contributes nothing, also where the
//   power of its specular term would have a negative base;
// - the view direction at the camera itself is the ray's direction, its
//   limit along the ray; a light direction from the light's own position is
//   zero, and so are the terms built on it;
// - a ray direction of zero length is the centre ray (0, 0, 1);
// - the tangent's cosine is kept away from 0.
// Vectors too short or too long for single precision to give a direction
// are treated as the zero vector.
// "tex1" is declared so that the pass keeps its second input; it is not read.
const char* const fragmentProgram = R"(#version 120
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
vec3 rayDirection;

// d / |d|; fallback where d has no direction in single precision: the zero
// vector, and vectors whose squared length is below the smallest number or
// above the largest.
vec3 unitOr(vec3 d, vec3 fallback) {
    float dd = dot(d, d);
    return dd > 0.0 && dd < 3.4e38 ? d * inversesqrt(dd) : fallback;
}

// sin(x) / cos(x), the cosine kept away from zero.
float tangent(float x) {
    float c = cos(x);
    return sin(x) / (abs(c) < 1e-15 ? 1e-15 : c);
}

// The sphere of radius 0.5 about the centre of p's unit cube: positive
// inside it in mode 0, outside it in mode 1. The two modes share |q|.
float repeat(vec3 p) {
    float d = length(mod(p, 1.0) - 0.5);
    return mode == 0 ? 0.5 - d : d - 0.5;
}

float dist_field(vec3 p) {
    return max(repeat(p), 0.0);
}

// The normal at p, sums and not differences of the field's samples. False
// where all the terms are 0 and the normal has no direction.
bool gradient(vec3 p, out vec3 normal) {
    vec3 g = vec3(dist_field(p + vec3(grad_step, 0.0, 0.0)) + dist_field(p - vec3(grad_step, 0.0, 0.0)) * p.x * 0.1,
                  dist_field(p + vec3(0.0, grad_step, 0.0)) + dist_field(p - vec3(0.0, grad_step, 0.0)) * p.y * 0.01,
                  dist_field(p + vec3(0.0, 0.0, grad_step)) + dist_field(p - vec3(0.0, 0.0, grad_step)) * p.z * 0.5);
    normal = unitOr(g, vec3(0.0));
    return normal != vec3(0.0);
}

// The first light only: the second is black and adds nothing, also where
// the power of its specular term would have a negative base.
vec3 shading(vec3 v, vec3 n, vec3 eye) {
    vec3 ev = unitOr(v - eye, rayDirection);
    vec3 r = ev - 2.0 * dot(n, ev) * n;
    vec3 light_pos = vec3(100.0 * cos(0.1 * ttime), 0.0, -1.0 + 0.0001 * v.z);
    vec3 light_color = vec3(0.4 * n.z, 0.49 * n.z, 0.5 * n.z);
    vec3 l = unitOr(light_pos - v, vec3(0.0));
    float diffuse = max(-1.0 + 0.8 * n.z, dot(l, n)) * 0.6;
    float specular = pow(max(0.0, dot(l, r)) * 0.8, shininess);
    return light_color * (diffuse + specular);
}

vec3 ray_dir(float fov, vec2 size, vec2 pos) {
    vec2 xy = pos - 0.5 * size;
    float c = tangent((150.0 - 0.5 * fov) * DEG_TO_RAD);
    float z = 0.5 * size.y * c;
    return unitOr(vec3(xy.x, xy.y, -z), vec3(0.0, 0.0, 1.0));
}

// Its columns hold the rows of the rotation, so v * rotationXY(...) is R v.
mat3 rotationXY(float ax, float ay) {
    return mat3(vec3(cos(ay), sin(ay) * sin(ax), sin(ay) * cos(ax)),
                vec3(0.0, cos(ax), -sin(ax)),
                vec3(-sin(ay), cos(ay) * sin(ax), cos(ay) * cos(ax)));
}

float ray_marching(vec3 origin, vec3 dir, float start, float end) {
    float depth = start;
    for (int i = 0; i < max_iterations; i++) {
        float dist = dist_field(origin + dir * depth) * ttime * 0.00035;
        if (dist < stop_threshold) return depth;
        depth = depth + dist;
        if (depth >= end) return end;
    }
    return end;
}

// The clamp of a shaded layer, taking what has no value as nothing.
vec4 clampUnit(vec4 x) {
    return vec4(x.r > 0.0 ? min(x.r, 1.0) : 0.0, x.g > 0.0 ? min(x.g, 1.0) : 0.0,
                x.b > 0.0 ? min(x.b, 1.0) : 0.0, x.a > 0.0 ? min(x.a, 1.0) : 0.0);
}

// A layer darkened by its second shading and the normal's z, clamped.
vec4 darkened(vec4 a, vec4 b, float spin, float nz) {
    return clampUnit(a + (a + 0.01 * b) * (-abs(cos(0.3 * ttime + spin * nz) * nz * 0.1)));
}

void main() {
    ttime = 0.1 * time;
    mode = 0;
    vec2 uv = gl_FragCoord.xy / resolution;
    vec3 dir = ray_dir(0.001 * ttime, resolution, uv * resolution);
    vec3 eye = vec3(0.001 * s1, 0.001 * s2, 0.001 * s3);
    mat3 rotation = rotationXY(0.001 * s5, 0.001 * s6);
    dir = dir * rotation;
    eye = eye * rotation;
    rayDirection = dir;

    float depth = ray_marching(eye, dir, 0.001 * s7, clip_far);
    if (depth >= clip_far) {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec3 pos = eye + dir * depth;
    float w = 0.2 + 0.8 * pow(26.0 * uv.x * uv.y * (3.0 - uv.x) * (1.05 - uv.y), 0.55);

    // Where a normal has no direction its layer is nothing: 0 after the clamp.
    mode = 1;
    vec3 n;
    vec4 oc1 = vec4(0.0);
    if (gradient(pos, n)) {
        oc1 = vec4(shading(pos * s8 * 0.001, 0.61 * n, eye), 1.0) * w;
        vec4 oc2 = vec4(shading(pos, n * s9 * 0.001, eye), 1.0) * 1.2;
        oc1 = darkened(oc1, oc2, 90.1, n.z);
    }
    oc1 = oc1 * 3.4 + 0.00005 * pos.z;

    mode = 0;
    vec3 n2;
    vec4 oc3 = vec4(0.0);
    if (gradient(pos, n2)) {
        oc3 = vec4(shading(pos, 0.8 * n2, eye), 1.0) * w;
        vec4 oc4 = vec4(shading(pos, n2 * s9 * 0.01, eye), 1.0) * 1.2;
        oc3 = darkened(oc3, oc4, 500.1, n2.z) * 2.0;
    }

    // The stripe mask; without an inside normal oc3.b is 0 and so is the
    // stripe term.
    vec3 sum = oc1.rgb + oc3.rgb;
    float v = dot(sum, sum) * n2.z * 0.1;
    vec2 p = gl_FragCoord.xy;
    if (wiggle) p.x = p.x + floor(2.0 * sin(0.08 * p.x) + sin(0.01 * p.y + 0.07 * p.x));
    float a = mod(p.x + p.y, stride);
    float b = mod(p.x - p.y, stride);
    bool cut = (a == 0.0 && v <= 1.00) || (b == 0.0 && v <= 0.70) || (a == stride / 2.0 && v <= 0.35) ||
               (b == stride / 2.0 && v <= 0.18) || (a == stride / 4.0 && v <= 0.10) ||
               (b == stride / 4.0 && v <= 0.02);
    float k = (cut ? 0.0 : 1.0) * (3.0 - pos.z);

    vec4 sampleback = texture2D(tex0, uv);
    gl_FragColor = sampleback + 0.05 * ((oc1 + oc3) + 0.1 * oc3.b * vec4(k, k, k, 1.0));
}
)";
} // namespace

ofxFrontSide::ofxFrontSide() {
    passCount = 1;
    internalFormat = GL_RGBA32F;
    fragmentSource = fragmentProgram;
}
