// ofxTuringPattern, the colour grading, against its reference: the flip,
// the fringe and the tone curve at time 0, where there is no grain, and the
// grain on its own.
#include <cmath>

#include "passTestSupport.h"

namespace {
constexpr float gradingTolerance = 1e-5f;

Picture grade(const Picture& input, float time) {
    return render({"ofxTuringPattern", input.width, input.height, time, {}, {&input}});
}

float curve(float x) {
    const float q = (1.25f * 1.25f + 1.f) * x * x;
    return q / (q + x + 1.25f * 1.25f);
}

TEST(ColourGrading, MatchesReferenceAtTimeZero) {
    const Picture input = randomPicture(64, 48, 21, 0.f, 3.f);
    expectNear(grade(input, 0.f), pictureOf(64, 48, [&](int x, int y) { return gradingPixel(input, x, y, 0.f); }),
               gradingTolerance);
}

TEST(ColourGrading, TurnsThePictureUpsideDownNotSideways) {
    // A white block at the top left of the picture (GL rows 44 to 47).
    Picture input(64, 48, Rgba{0, 0, 0, 1});
    for (int y = 44; y < 48; ++y)
        for (int x = 0; x < 8; ++x) input.set(x, y, Rgba{1, 1, 1, 1});
    const Picture out = grade(input, 0.f);
    const float white = curve(1.5f) / curve(10.f);
    EXPECT_NEAR(out.at(3, 1).r, white, 1e-5f) << "bottom left";
    EXPECT_EQ(out.at(3, 46).r, 0.f) << "top left";
    EXPECT_EQ(out.at(60, 1).r, 0.f) << "bottom right";
}

// Each channel averages samples drawn toward the centre, red furthest: a
// white column bleeds outward into its neighbour, red most and blue least,
// and far more beside the border than beside the centre (the gamma lifts
// even the little that reaches a pixel there).
TEST(ColourGrading, FringeGrowsTowardTheBordersRedFurthest) {
    auto outerNeighbour = [](int column) {
        Picture input(64, 16, Rgba{0, 0, 0, 1});
        for (int y = 0; y < 16; ++y) input.set(column, y, Rgba{1, 1, 1, 1});
        return grade(input, 0.f).at(column + 1, 8);
    };
    const Rgba far = outerNeighbour(60), near = outerNeighbour(33);
    EXPECT_GT(far.r, far.g) << describe(far);
    EXPECT_GT(far.g, far.b) << describe(far);
    EXPECT_GT(near.r, near.g) << describe(near);
    EXPECT_GT(near.g, near.b) << describe(near);
    EXPECT_GT(near.b, 0.f) << describe(near);
    EXPECT_GT(far.r, 3.f * near.r) << describe(far) << " beside the border, " << describe(near) << " by the centre";
}

TEST(ColourGrading, ToneCurveOfUniformInputs) {
    struct Case {
        float input;
        float expected;
    };
    const Case cases[] = {
        {0.f, 0.f},
        {1.f, curve(1.5f) / curve(10.f)}, // about 0.68
        {70.f, 1.f},                      // 1.5 * 70^(1/2.2) is above 10
        {-1.f, 0.f},                      // no power of a negative base: taken as black
    };
    EXPECT_NEAR(curve(1.5f) / curve(10.f), 0.68f, 0.005f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input);
        const Picture out = grade(Picture(16, 12, Rgba{c.input, c.input, c.input, 0.25f}), 0.f);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const Rgba got = out.at(x, y);
                ASSERT_NEAR(got.r, c.expected, 1e-5f) << "pixel (" << x << ", " << y << ")";
                ASSERT_EQ(got.r, got.g);
                ASSERT_EQ(got.g, got.b);
                ASSERT_EQ(got.a, 1.f);
            }
    }
}

// With a black input the output is the grain alone, in all three channels.
TEST(ColourGrading, GrainIsZeroAtTimeZeroAndAlikeOnCircles) {
    const Picture black(64, 32, Rgba{0, 0, 0, 1});
    const Picture still = grade(black, 0.f);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba c = still.at(x, y);
            ASSERT_TRUE(c.r == 0.f && c.g == 0.f && c.b == 0.f && c.a == 1.f) << describe(c);
        }

    // 64 by 32 keeps the centred coordinates exact, so the four pixels
    // mirrored about the centre lie at one distance from it.
    const Picture grain = grade(black, 1.7f);
    int nonZero = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba g = grain.at(x, y);
            ASSERT_TRUE(g.r >= 0.f && g.r < 0.02f) << describe(g);
            ASSERT_TRUE(g.r == g.g && g.g == g.b) << describe(g);
            ASSERT_EQ(g.r, grain.at(63 - x, y).r);
            ASSERT_EQ(g.r, grain.at(x, 31 - y).r);
            ASSERT_EQ(g.r, grain.at(63 - x, 31 - y).r);
            nonZero += g.r > 0.f;
        }
    EXPECT_GT(nonZero, 64 * 32 / 2);
}

TEST(ColourGrading, GrainFollowsItsHash) {
    // The hash multiplies the rounding of |p| * time by about 5.7e5 * time,
    // so its value can be told per pixel only for small times; it wraps at
    // 0.02.
    const Picture black(64, 32, Rgba{0, 0, 0, 1});
    const float time = 0.01f;
    const Picture grain = grade(black, time);
    const Picture ref = pictureOf(64, 32, [&](int x, int y) { return gradingPixel(black, x, y, time); });
    int agreeing = 0, distinct = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::fabs(grain.at(x, y).r - ref.at(x, y).r);
            agreeing += std::fmin(d, 0.02f - d) <= 1e-4f;
            distinct += std::fabs(grain.at(x, y).r - grain.at(x, y > 0 ? y - 1 : 1).r) > 1e-3f;
        }
    EXPECT_GE(agreeing, 64 * 32 * 99 / 100);
    EXPECT_GT(distinct, 64 * 32 / 2) << "a grain, not a smooth ramp";
}

TEST(ColourGrading, GrainAddsToThePictureAlike) {
    const Picture input = randomPicture(64, 32, 22, 0.f, 1.f);
    const Picture grain = grade(Picture(64, 32, Rgba{0, 0, 0, 1}), 1.7f);
    const Picture out = grade(input, 1.7f);
    Picture withoutGrain(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba o = out.at(x, y), g = grain.at(x, y);
            withoutGrain.set(x, y, Rgba{o.r - g.r, o.g - g.g, o.b - g.b, o.a});
        }
    expectNear(withoutGrain, pictureOf(64, 32, [&](int x, int y) { return gradingPixel(input, x, y, 0.f); }),
               gradingTolerance);
}
} // namespace
