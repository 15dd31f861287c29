/*
 * Computes on the CPU, one pixel at a time, the values that a pass should give. The pixel
 * functions keep no state between calls: they turn integer coordinates into the uv of the pixel's
 * centre, and those with an input read it through sampleLinear. overlayPixel is the longest path:
 * it builds a ray, tests one step along it, shades up to two layers and then applies a stripe
 * mask. It hands its helpers a Scene, whose mode must be set before a field or gradient is
 * evaluated.
 */
#include "passReference.h"

#include <algorithm>
#include <cmath>

namespace {
struct V2 {
    float x, y;
};
struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(V3 a) { return std::sqrt(dot(a, a)); }

Rgba operator+(Rgba a, Rgba b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Rgba operator*(Rgba a, float s) { return {a.r * s, a.g * s, a.b * s, a.a * s}; }
Rgba operator*(float s, Rgba a) { return a * s; }

// A NaN x comes back as NaN: both comparisons are false, and std::max and std::min then return
// their first argument.
float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

float smoothstep(float e0, float e1, float x) {
    const float u = clampf((x - e0) / (e1 - e0), 0.f, 1.f);
    return u * u * (3.f - 2.f * u);
}

// mod(x, y) = x - y * floor(x / y)
float modf_(float x, float y) { return x - y * std::floor(x / y); }

float fract(float x) { return x - std::floor(x); }

V2 centreUv(int x, int y, int width, int height) {
    return {(float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height)};
}

Rgba texel(const Picture& t, int x, int y) {
    return t.at(std::clamp(x, 0, t.width - 1), std::clamp(y, 0, t.height - 1));
}

// ---- pattern field ----------------------------------------------------

struct C3 {
    float r, g, b;
};

// func1 and func2 share this; drifting adds func2's changes of q.y.
C3 field(V2 q, float t, float time, bool drifting) {
    // Each step multiplies e by 1 + cos(...), a factor from 0 to 2, so e stays between 0 and 2^9 =
    // 512 over the nine steps i = 0, 0.6, ... 4.8.
    float e = 1.f;
    if (drifting) q.y = q.y - 0.00005f * time;
    for (float i = 0.f; i < 5.f; i += 0.6f) {
        const float a = q.x + i + 0.01f * t;
        const float b = q.y + i + 0.01f * t;
        const float d1 = std::fabs(100.1f * std::cos(a) - 100.1f * std::tan(b));
        const float d2 = std::fabs(100.1f * std::cos(b) - (100.1f * std::tan(a) - 0.1f * t));
        e = e + std::cos(std::fabs((i + d1) - (i + d2))) * e;
        // a and b are already taken, so this change acts from the next step on.
        if (drifting) q.y = q.y + d2 * (0.000001f * time * 0.01f - d1 * 0.000001f);
    }
    return {e - 0.02f * t, e / 2.f - 0.003f * t - 0.01f * std::cos(time + e), e / 3.f + 0.005f * t};
}

// ---- overlay ----------------------------------------------------------

struct Scene {
    // A tenth of the pass's time. It has no initial value, so it must be set before shading reads
    // it.
    float ttime;
    // 0 measures depth inside the balls of repeatField, 1 the distance outside them.
    int mode = 0;
    V3 rayDirection;
};

// Space repeats in unit cells, each with a ball of radius 0.5 at its centre. The floor in modf_
// covers negative coordinates too: x = -0.2 becomes 0.8 - 0.5 = 0.3.
float repeatField(const Scene& scene, V3 p) {
    const V3 q{modf_(p.x, 1.f) - 0.5f, modf_(p.y, 1.f) - 0.5f, modf_(p.z, 1.f) - 0.5f};
    return scene.mode == 0 ? 0.5f - length(q) : length(q) - 0.5f;
}

float distField(const Scene& scene, V3 p) { return std::max(repeatField(scene, p), 0.f); }

// g of the gradient, before it is divided by its length.
V3 gradientVector(const Scene& scene, V3 p) {
    // The two samples of an axis are added, and only the second is scaled by the coordinate. All
    // six are 0 when p lies more than h deep on the side that distField clamps, so callers must
    // handle a zero vector.
    const float h = 0.01f;
    return {distField(scene, p + V3{h, 0, 0}) + distField(scene, p - V3{h, 0, 0}) * p.x * 0.1f,
            distField(scene, p + V3{0, h, 0}) + distField(scene, p - V3{0, h, 0}) * p.y * 0.01f,
            distField(scene, p + V3{0, 0, h}) + distField(scene, p - V3{0, 0, h}) * p.z * 0.5f};
}

// d / |d|, or fallback for the zero vector (the values taken where the
// direction is undefined).
V3 unitOr(V3 d, V3 fallback) {
    // Summing the squares in double keeps tiny or huge float components from vanishing or
    // overflowing, so len is 0 only for an exact zero vector.
    const double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    if (len == 0) return fallback;
    return {float(d.x / len), float(d.y / len), float(d.z / len)};
}

V3 shading(const Scene& scene, V3 v, V3 n, V3 eye) {
    // With a start distance of 0 the unscaled hit point equals eye, and the ray's own direction is
    // used.
    const V3 ev = unitOr(v - eye, scene.rayDirection);
    const V3 r = ev - 2.f * dot(n, ev) * n;
    const V3 light{100.f * std::cos(0.1f * scene.ttime), 0.f, -1.f + 0.0001f * v.z};
    const V3 lc{0.4f * n.z, 0.49f * n.z, 0.5f * n.z};
    const V3 l = unitOr(light - v, V3{0, 0, 0});
    const float diffuse = std::max(-1.f + 0.8f * n.z, dot(l, n)) * 0.6f;
    // The inner max keeps the power's base from going negative, where pow would give NaN.
    const float specular = std::pow(std::max(0.f, dot(l, r)) * 0.8f, 2.8f);
    // The second light is black: it adds nothing.
    return lc * (diffuse + specular);
}

Rgba withAlpha(V3 c, float a) { return {c.x, c.y, c.z, a}; }

Rgba clampUnit(Rgba c) {
    return {clampf(c.r, 0.f, 1.f), clampf(c.g, 0.f, 1.f), clampf(c.b, 0.f, 1.f), clampf(c.a, 0.f, 1.f)};
}

// Steps 11 to 13 (or 16 to 18) and the clamp, for a normal that has a
// direction.
Rgba shadedLayer(const Scene& scene, V3 v, V3 n, V3 v2, V3 n2, V3 eye, float w, float spin, float nz) {
    Rgba a = withAlpha(shading(scene, v, n, eye), 1.f) * w;
    const Rgba b = withAlpha(shading(scene, v2, n2, eye), 1.f) * 1.2f;
    // nz is at most 1 in size, so the factor lies between -0.1 and 0. Alpha goes through the same
    // arithmetic as the colours.
    a = a + (a + 0.01f * b) * (-std::fabs(std::cos(0.3f * scene.ttime + spin * nz) * nz * 0.1f));
    return clampUnit(a);
}
} // namespace

Rgba sampleLinear(const Picture& t, float u, float v) {
    // Texel centres lie at halves: on a width of 4, u = 0.375 gives fx = 1, ax = 0 and texel 1
    // alone. At u = 0, fx is -0.5 and floor gives x0 = -1, which texel clamps to column 0.
    const float fx = u * float(t.width) - 0.5f;
    const float fy = v * float(t.height) - 0.5f;
    const int x0 = int(std::floor(fx));
    const int y0 = int(std::floor(fy));
    const float ax = fx - float(x0);
    const float ay = fy - float(y0);
    const Rgba bottom = texel(t, x0, y0) * (1.f - ax) + texel(t, x0 + 1, y0) * ax;
    const Rgba top = texel(t, x0, y0 + 1) * (1.f - ax) + texel(t, x0 + 1, y0 + 1) * ax;
    return bottom * (1.f - ay) + top * ay;
}

Rgba patternFieldPixel(int x, int y, int width, int height, float time) {
    V2 uv = centreUv(x, y, width, height);
    // Kept unfolded for the lower-half test. The folding mirrors the field about both centre
    // lines, so x = 0.9 reads as 0.1.
    const V2 screen = uv;
    if (uv.y > 0.5f) uv.y = 1.f - uv.y;
    if (uv.x > 0.5f) uv.x = 1.f - uv.x;
    const float s = 0.0001f + std::tan(0.001f * time);
    const C3 f1 = field({uv.x * s, uv.y * s}, 1.4f * time, time, false);
    const C3 f2 = field({uv.x * s, uv.y * s}, 0.4f * time, time, true);
    C3 c{0.5f * f1.r + 0.2f * f2.r, 0.5f * f1.g + 0.2f * f2.g, 0.5f * f1.b + 0.2f * f2.b};
    for (int i = 0; i < 5; ++i) {
        const float k = 0.001f + (0.01f * time + float(i) * uv.y * 0.0001f + 0.001f * time);
        const C3 f = field({uv.x * k, uv.y * k}, 0.04f * time, time, false);
        const float w = std::cos(0.9f * float(i) + 0.1f * time);
        c = {c.r - f.r * w * 0.01f, c.g - f.g * w * 0.01f, c.b - f.b * w * 0.01f};
    }
    if (screen.y < 0.5f) {
        const float yy = screen.y;
        const float lift = (0.6f - (0.5f - yy)) * 1.5f;
        // v runs from about -0.50 at the bottom to -0.14 at the middle, so subtracting it
        // brightens.
        const float v = -0.5f + smoothstep(0.f, 2.f, lift * lift);
        c = {c.r - v, c.g - v, c.b - v};
        // Below y = 0.2 the power's base is negative: 0.01 is taken.
        const float base = (0.3f - (0.5f - yy)) * 2.f;
        // Just below the middle the base is 0.6 and adhoc about 0.25, so three quarters of the
        // blue already come from the time-driven value.
        const float adhoc = base > 0.f ? clampf(std::pow(base, 2.7f), 0.01f, 1.f) : 0.01f;
        const float blue = 0.1f + 0.004f * time;
        c = {adhoc * c.r, adhoc * c.g, (1.f - adhoc) * blue + adhoc * c.b};
    }
    return {clampf(c.r, 0.f, 3.f), clampf(c.g, 0.f, 3.f), clampf(c.b, 0.f, 3.f), 1.f};
}

namespace {
// blurx and blury: count samples at step spread * z pixels, from -count/2.
Rgba directionalBlur(const Picture& input, int x, int y, bool horizontal) {
    const V2 pp = centreUv(x, y, input.width, input.height);
    // The upper half, with the exact middle row of an odd height, keeps its colour and alpha.
    if (!(pp.y < 0.5f)) return sampleLinear(input, pp.x, pp.y);
    const float z = 0.5f - pp.y;
    const float pixel = horizontal ? 5.f : 1.f;
    const float spread = horizontal ? 4.f : 12.f;
    const float count = horizontal ? 40.f : 20.f;
    // The step widens towards the bottom. At y = 0.25, z is 0.25, which gives 5 * 0.25 * 4 = 5
    // pixels horizontally and 1 * 0.25 * 12 = 3 vertically.
    const float sp = pixel * (z * spread) / float(horizontal ? input.width : input.height);
    float r = 0, g = 0, b = 0;
    // Horizontally i runs from -20 to 19, so the window reaches one step further on the negative
    // side.
    for (float i = -count / 2.f; i < count / 2.f; i += 1.f) {
        const Rgba s = horizontal ? sampleLinear(input, pp.x + sp * i, pp.y) : sampleLinear(input, pp.x, pp.y + sp * i);
        r += s.r;
        g += s.g;
        b += s.b;
    }
    return Rgba{r / count, g / count, b / count, 1.f} * (1.f - (0.5f - pp.y));
}
} // namespace

Rgba horizontalBlurPixel(const Picture& input, int x, int y) { return directionalBlur(input, x, y, true); }
Rgba verticalBlurPixel(const Picture& input, int x, int y) { return directionalBlur(input, x, y, false); }

namespace {
float filmicCurve(float x) {
    const float t2 = 1.25f;
    const float q = (t2 * t2 + 1.f) * (x * x);
    return q / (q + x + t2 * t2);
}

float hash(float c) { return fract(std::sin(c * 12.9898f) * 43758.5453f); }

// A negative average has no power: it is taken as black.
float gammaLift(float c) { return c > 0.f ? std::pow(c, 1.f / 2.2f) : 0.f; }
} // namespace

Rgba gradingPixel(const Picture& input, int x, int y, float time) {
    const float w = float(input.width), h = float(input.height);
    V2 pp = centreUv(x, y, input.width, input.height);
    // Turns the picture over: row 0 of the result starts from the input's last row.
    pp.y = 1.f - pp.y;
    const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
    V2 p{1.f - 2.f * fx / w, 1.f - 2.f * fy / h};
    p.y = p.y * (h / w);

    const V2 u{1.f - 2.f * pp.x, 1.f - 2.f * pp.y};
    float rf = 1.f, gf = 1.f, bf = 1.f;
    const float f = 1.f / 12.f;
    float r = 0, g = 0, b = 0;
    // The first read falls on pp itself. Later ones move towards the centre, down to 0.9972^11,
    // about 0.970, of the distance for red, 0.978 for green and 0.987 for blue.
    for (int i = 0; i < 12; ++i) {
        r += f * sampleLinear(input, 0.5f - 0.5f * (u.x * rf), 0.5f - 0.5f * (u.y * rf)).r;
        g += f * sampleLinear(input, 0.5f - 0.5f * (u.x * gf), 0.5f - 0.5f * (u.y * gf)).g;
        b += f * sampleLinear(input, 0.5f - 0.5f * (u.x * bf), 0.5f - 0.5f * (u.y * bf)).b;
        rf = rf * 0.9972f;
        gf = gf * 0.998f;
        bf = bf * 0.9988f;
    }
    // Equal radii share their noise, as p.y is corrected for the aspect ratio. At time 0 the
    // hash's argument is 0 and the noise vanishes.
    const float noise = 0.02f * hash(std::sqrt(p.x * p.x + p.y * p.y) * time);
    const float white = filmicCurve(10.f);
    auto grade = [&](float c) { return clampf(filmicCurve(1.5f * gammaLift(c)) / white + noise, 0.f, 1.f); };
    return {grade(r), grade(g), grade(b), 1.f};
}

OverlayPixel overlayPixel(const Picture& input, int x, int y, float time, const Tracks& s) {
    OverlayPixel out;
    Scene scene;
    scene.ttime = 0.1f * time;
    const V2 uv = centreUv(x, y, input.width, input.height);
    const float resX = float(input.width), resY = float(input.height);

    // ray_dir
    const float pi = 3.14159265359f;
    const float fov = 0.001f * scene.ttime;
    // The tangent of nearly 150 degrees is about -0.577, so -z is positive and the unrotated ray
    // looks along +z.
    const float c = std::tan((150.f - 0.5f * fov) * (pi / 180.f));
    const V2 xy{uv.x * resX - 0.5f * resX, uv.y * resY - 0.5f * resY};
    const float z = 0.5f * resY * c;
    V3 dir = unitOr({xy.x, xy.y, -z}, {0, 0, 1});

    V3 eye{0.001f * s[0], 0.001f * s[1], 0.001f * s[2]};
    const float ax = 0.001f * s[4], ay = 0.001f * s[5];
    const V3 row0{std::cos(ay), std::sin(ay) * std::sin(ax), std::sin(ay) * std::cos(ax)};
    const V3 row1{0.f, std::cos(ax), -std::sin(ax)};
    const V3 row2{-std::sin(ay), std::cos(ay) * std::sin(ax), std::cos(ay) * std::cos(ax)};
    dir = {dot(row0, dir), dot(row1, dir), dot(row2, dir)};
    // The eye takes the same rotation as the ray, so the camera swings about the origin instead of
    // turning on the spot.
    eye = {dot(row0, eye), dot(row1, eye), dot(row2, eye)};
    scene.rayDirection = dir;

    // ray_marching with its one step
    const float start = 0.001f * s[6], clipFar = 1000.f;
    float depth = clipFar;
    // The field is at most 0.5 in mode 0, so dist stays below 0.001 until a time of about 57. At
    // time 100 the field must be under about 0.286, and points within about 0.214 of a ball's
    // centre miss.
    const float dist = distField(scene, eye + dir * start) * scene.ttime * 0.00035f;
    if (dist < 0.001f) depth = start;
    // A start of 1000 or more is a miss too. The other fields of out then keep their defaults.
    if (depth >= clipFar) {
        out.colour = {0, 0, 0, 1};
        return out;
    }
    out.hit = true;
    const V3 pos = eye + dir * depth;

    // About 2.87 at the picture's centre, falling towards 0.2 at the left and bottom edges.
    const float w = 0.2f + 0.8f * std::pow(26.f * uv.x * uv.y * (3.f - uv.x) * (1.05f - uv.y), 0.55f);

    // A normal without direction contributes nothing at the clamp.
    scene.mode = 1;
    const V3 g1 = gradientVector(scene, pos);
    Rgba oc1{};
    if (g1.x != 0 || g1.y != 0 || g1.z != 0) {
        const V3 n = unitOr(g1, {0, 0, 0});
        oc1 = shadedLayer(scene, pos * s[7] * 0.001f, 0.61f * n, pos, n * s[8] * 0.001f, eye, w, 90.1f, n.z);
    }
    // Added after the clamp, with or without a normal, and to alpha as well.
    const float lift = 0.00005f * pos.z;
    oc1 = oc1 * 3.4f + Rgba{lift, lift, lift, lift};

    // Must change before the second gradient. Further than 0.01 from a ball's surface, at most one
    // of g1 and g0 is non-zero.
    scene.mode = 0;
    const V3 g0 = gradientVector(scene, pos);
    Rgba oc3{};
    float n2z = 0;
    out.insideDirection = g0.x != 0 || g0.y != 0 || g0.z != 0;
    if (out.insideDirection) {
        const V3 n2 = unitOr(g0, {0, 0, 0});
        n2z = n2.z;
        oc3 = shadedLayer(scene, pos, 0.8f * n2, pos, n2 * s[8] * 0.01f, eye, w, 500.1f, n2.z) * 2.f;
    }
    out.insideBlue = oc3.b;
    const V3 sum{oc1.r + oc3.r, oc1.g + oc3.g, oc1.b + oc3.b};
    // Negative when n2z is, and 0 without an inside direction; both pass every threshold below.
    out.v = dot(sum, sum) * n2z * 0.1f;

    float px = float(x) + 0.5f;
    const float py = float(y) + 0.5f;
    out.wiggle = 2.f * std::sin(0.08f * px) + std::sin(0.01f * py + 0.07f * px);
    px = px + std::floor(out.wiggle);
    // px and py both end in .5, so sum and difference are whole and the == tests exact. They
    // differ by 2 * py, an odd number, so at most one clause applies to a pixel. Pixel (10, 3) has
    // a wiggle of about 2.19, so px is 12.5 and py 3.5: a = 16 mod 8 = 0, b = 9 mod 8 = 1, and it
    // is cut if v <= 1.
    out.a = modf_(px + py, 8.f);
    out.b = modf_(px - py, 8.f);
    const float v = out.v;
    out.cut = (out.a == 0 && v <= 1.00f) || (out.b == 0 && v <= 0.70f) || (out.a == 4 && v <= 0.35f) ||
              (out.b == 4 && v <= 0.18f) || (out.a == 2 && v <= 0.10f) || (out.b == 2 && v <= 0.02f);
    // A cut takes the stripe from the three colours only; alpha still receives it.
    const float k = (out.cut ? 0.f : 1.f) * (3.f - pos.z);

    const Rgba back = sampleLinear(input, uv.x, uv.y);
    const float stripe = 0.1f * oc3.b;
    out.colour = back + 0.05f * ((oc1 + oc3) + Rgba{stripe * k, stripe * k, stripe * k, stripe});
    return out;
}
