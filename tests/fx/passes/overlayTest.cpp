// ofxFrontSide, the surface overlay, against its reference: hits and
// misses, the stripe mask's thresholds, and the inputs that change nothing.
#include <cmath>

#include "passTestSupport.h"

namespace {
constexpr float overlayTolerance = 1e-4f;
// A pixel whose brightness v lies within rounding of a mask threshold, or
// whose wiggle sits on a whole number, may take the other side.
constexpr float overlayShareWithin = 0.995f;

// About 30 s into the piece.
const Tracks pieceTracks{1900, 1500, 3000, 0, 0, 900, 2500, 1600, 1600};

struct Overlay {
    Picture gpu;
    std::vector<OverlayPixel> reference;
    Picture referencePicture;
};

Overlay overlay(const Picture& back, float time, const Tracks& tracks) {
    Overlay o;
    o.gpu = render({"ofxFrontSide", back.width, back.height, time, tracks, {&back}});
    o.referencePicture = Picture(back.width, back.height);
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) {
            o.reference.push_back(overlayPixel(back, x, y, time, tracks));
            o.referencePicture.set(x, y, o.reference.back().colour);
        }
    return o;
}

void expectMostlyReference(const Overlay& o) {
    const Comparison c = compare(o.gpu, o.referencePicture, overlayTolerance);
    EXPECT_GE(c.fractionWithin(), overlayShareWithin) << describe(c);
}

TEST(SurfaceOverlay, EveryPixelHitsBeforeAbout57Seconds) {
    struct Case {
        float time;
        Tracks tracks;
    };
    // All tracks 0 put the hit point on the camera itself.
    const Case cases[] = {{0.f, pieceTracks}, {56.f, pieceTracks}, {0.f, Tracks{}}, {20.f, Tracks{}}};
    const Picture back = randomPicture(64, 48, 31, -1.f, 2.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << ", s7 " << c.tracks[6]);
        const Overlay o = overlay(back, c.time, c.tracks);
        for (const OverlayPixel& p : o.reference) ASSERT_TRUE(p.hit);
        expectMostlyReference(o);
    }
}

TEST(SurfaceOverlay, MissesAreOpaqueBlackWhateverLiesUnder) {
    const Picture back = randomPicture(64, 48, 32, -1.f, 2.f);
    const Overlay o = overlay(back, 100.f, pieceTracks);
    int misses = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (o.reference[size_t(y * 64 + x)].hit) continue;
            ++misses;
            const Rgba c = o.gpu.at(x, y);
            ASSERT_TRUE(c.r == 0.f && c.g == 0.f && c.b == 0.f && c.a == 1.f)
                << "miss at (" << x << ", " << y << ") is " << describe(c);
        }
    EXPECT_GT(misses, 10);
    EXPECT_LT(misses, 64 * 48 - 10);
    expectMostlyReference(o);
}

struct Threshold {
    bool onA; // the family a = value, else b = value
    float value;
    float threshold;
};
const Threshold thresholds[] = {{true, 0, 1.00f},  {false, 0, 0.70f}, {true, 4, 0.35f},
                                {false, 4, 0.18f}, {true, 2, 0.10f},  {false, 2, 0.02f}};

// Rounding may put a pixel on the other side of a threshold when its v lies
// next to one, or move its wiggle's floor when that is next to a whole number.
bool onAnEdge(const OverlayPixel& p) {
    for (const Threshold& t : thresholds)
        if (std::fabs(p.v - t.threshold) < 1e-3f) return true;
    return std::fabs(p.wiggle - std::round(p.wiggle)) < 1e-4f;
}

TEST(SurfaceOverlay, StripeMaskCutsAtItsSixThresholds) {
    // Two views whose brightness v comes within 15% of each threshold on
    // both sides where the inside layer's blue lets the stripes show.
    struct View {
        float time;
        Tracks tracks;
    };
    const View views[] = {
        {40.3167f, Tracks{1753.52f, 215.89f, 1991.6f, 0, -312.355f, 464.125f, 346.225f, 1528.27f, 1694.34f}},
        {36.568f, Tracks{1258.2f, 1729.01f, 4703.86f, 0, 76.7655f, 691.23f, 1443.97f, 2964.82f, 1790.77f}},
    };
    const Picture back = randomPicture(96, 72, 3, 0.f, 1.f);
    int below[6] = {}, above[6] = {};
    for (const View& view : views) {
        SCOPED_TRACE(testing::Message() << "time " << view.time);
        const Overlay o = overlay(back, view.time, view.tracks);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x) {
                const OverlayPixel& p = o.reference[size_t(y * 96 + x)];
                if (onAnEdge(p)) continue;
                const Rgba got = o.gpu.at(x, y), want = p.colour;
                ASSERT_TRUE(
                    std::fabs(got.r - want.r) <= overlayTolerance && std::fabs(got.g - want.g) <= overlayTolerance &&
                    std::fabs(got.b - want.b) <= overlayTolerance && std::fabs(got.a - want.a) <= overlayTolerance)
                    << "pixel (" << x << ", " << y << ") with v " << p.v << ", a " << p.a << ", b " << p.b << " is "
                    << describe(got) << ", expected " << describe(want);
                if (!p.insideDirection || p.insideBlue < 0.1f) continue;
                for (int i = 0; i < 6; ++i) {
                    const Threshold& t = thresholds[i];
                    if ((t.onA ? p.a : p.b) != t.value) continue;
                    below[i] += p.v <= t.threshold && p.v > 0.85f * t.threshold;
                    above[i] += p.v > t.threshold && p.v <= 1.15f * t.threshold;
                }
            }
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(below[i], 1) << "no pixel just below " << thresholds[i].threshold << ": the views do not test it";
        EXPECT_GE(above[i], 1) << "no pixel just above " << thresholds[i].threshold << ": the views do not test it";
    }
}

TEST(SurfaceOverlay, S4AndTex1ChangeNothing) {
    const Picture back = randomPicture(32, 24, 33, 0.f, 1.f);
    const Picture other = randomPicture(32, 24, 34, -5.f, 5.f);
    Tracks withS4 = pieceTracks;
    withS4[3] = 12345.f;
    const Picture plain = render({"ofxFrontSide", 32, 24, 30.f, pieceTracks, {&back}});
    const Picture changed = render({"ofxFrontSide", 32, 24, 30.f, withS4, {&back, &other}});
    EXPECT_EQ(plain.rgba, changed.rgba);
}
} // namespace
