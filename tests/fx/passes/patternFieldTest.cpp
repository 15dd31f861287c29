// ofxTuringPattern_A against its reference. The field's iteration magnifies
// rounding: at time 0 two correct implementations agree within about 3e-4;
// from about a second on a few per cent of the pixels legitimately differ
// by more, so later times are judged by the share of pixels that agree and
// by the picture's structure.
#include <cmath>

#include "passTestSupport.h"

namespace {
constexpr float timeZeroTolerance = 3e-4f;
constexpr float laterTolerance = 1e-3f;
constexpr float laterShareWithin = 0.95f;

Picture patternReference(int width, int height, float time) {
    return pictureOf(width, height, [&](int x, int y) { return patternFieldPixel(x, y, width, height, time); });
}

Picture patternField(int width, int height, float time) {
    return render({"ofxTuringPattern_A", width, height, time, {}, {}});
}

TEST(PatternField, MatchesReferenceAtTimeZero) {
    // The single-precision counter 0, 0.6, 1.2000000477, ... matters here:
    // with the counter values 0.6 * k the picture is off by up to 0.018.
    expectNear(patternField(64, 48, 0.f), patternReference(64, 48, 0.f), timeZeroTolerance);
}

TEST(PatternField, MatchesReferenceLaterInMostPixels) {
    for (float time : {1.f, 7.5f, 30.f}) {
        SCOPED_TRACE(testing::Message() << "time " << time);
        const Comparison c = compare(patternField(64, 48, time), patternReference(64, 48, time), laterTolerance);
        EXPECT_GE(c.fractionWithin(), laterShareWithin) << describe(c);
    }
}

TEST(PatternField, IsMirroredLeftToRight) {
    for (float time : {0.f, 7.5f}) {
        SCOPED_TRACE(testing::Message() << "time " << time);
        const Picture p = patternField(64, 48, time);
        Picture mirrored(p.width, p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) mirrored.set(x, y, p.at(p.width - 1 - x, y));
        const Comparison c = compare(p, mirrored, time == 0.f ? timeZeroTolerance : laterTolerance);
        EXPECT_GE(c.fractionWithin(), time == 0.f ? 1.f : laterShareWithin) << describe(c);
    }
}

// The lower half's brightening v and blend weight adhoc of row y, written
// out (0.01 where the power's base is negative, the value the program takes).
float lowerLift(float y) {
    const float lift = (0.6f - (0.5f - y)) * 1.5f;
    const float u = std::fmin(std::fmax(lift * lift / 2.f, 0.f), 1.f);
    return -0.5f + u * u * (3.f - 2.f * u);
}

float lowerBlend(float y) {
    const float base = (0.3f - (0.5f - y)) * 2.f;
    return base > 0.f ? std::fmin(std::fmax(std::pow(base, 2.7f), 0.01f), 1.f) : 0.01f;
}

// On 720 rows, rows 0 to 359 are brightened and pulled toward the dark blue
// and rows 360 to 719 are not, while the field itself is mirrored top to
// bottom: row 359 is row 360's field, blended.
TEST(PatternField, HasItsSeamBetweenRows359And360) {
    const float time = 7.5f;
    const Picture p = patternField(32, 720, time);
    Picture rows(32, 720), ref(32, 720);
    for (int y = 352; y < 368; ++y)
        for (int x = 0; x < 32; ++x) {
            rows.set(x, y, p.at(x, y));
            ref.set(x, y, patternFieldPixel(x, y, 32, 720, time));
        }
    const Comparison c = compare(rows, ref, laterTolerance);
    EXPECT_GE(c.fractionWithin(), laterShareWithin) << describe(c);

    const float y359 = centreY(359, 720), v = lowerLift(y359), adhoc = lowerBlend(y359);
    EXPECT_NEAR(adhoc, 0.25f, 0.01f);
    int open = 0, blended = 0;
    for (int x = 0; x < 32; ++x) {
        const Rgba field = p.at(x, 360), got = p.at(x, 359);
        if (!(field.r > 0.f && field.r < 3.f && field.g > 0.f && field.g < 3.f && field.b > 0.f && field.b < 3.f))
            continue; // clamped: the field's value is not seen
        ++open;
        const Rgba want{adhoc * (field.r - v), adhoc * (field.g - v),
                        (1.f - adhoc) * (0.1f + 0.004f * time) + adhoc * (field.b - v), 1.f};
        blended += std::fabs(got.r - std::fmax(want.r, 0.f)) <= 2e-3f &&
                   std::fabs(got.g - std::fmax(want.g, 0.f)) <= 2e-3f && std::fabs(got.b - want.b) <= 2e-3f;
    }
    EXPECT_GE(open, 8);
    EXPECT_GE(blended, open * 9 / 10);
}

// At time 0 the field's blue is a third of its red. Where the blend keeps
// 1% of the field (rows from y = 0.2 to about 0.29, and below 0.2 by the
// value taken for the power of a negative base), the blue exceeds a third
// of the red by the dark blue's 99% of 0.1.
TEST(PatternField, LowRowsAre99PercentDarkBlueAtTimeZero) {
    const int height = 100;
    const Picture p = patternField(16, height, 0.f);
    int rows = 0;
    for (int y = 0; y < height && centreY(y, height) < 0.29f; ++y, ++rows) {
        const float v = lowerLift(centreY(y, height));
        ASSERT_EQ(lowerBlend(centreY(y, height)), 0.01f);
        for (int x = 0; x < 16; ++x) {
            const Rgba c = p.at(x, y);
            ASSERT_GT(c.r, 0.f);
            ASSERT_LT(c.r, 3.f);
            EXPECT_NEAR((c.b + 0.01f * v) - (c.r + 0.01f * v) / 3.f, 0.099f, 1e-4f)
                << "pixel (" << x << ", " << y << ") is " << describe(c);
        }
    }
    EXPECT_EQ(rows, 29);
    expectNear(p, patternReference(16, height, 0.f), timeZeroTolerance);
}
} // namespace
