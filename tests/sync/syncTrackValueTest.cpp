// Evaluation of tracks at fractional rows. Expected values come from the
// kinds' formulas: A, A + t(B - A), A + t^2 (3 - 2t)(B - A), A + t^2 (B - A).
#include "sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using K = SyncInterpolation;

struct Track {
    std::vector<SyncKey> keys;
    char name[2] = "t";
    SyncTrack track;

    explicit Track(std::vector<SyncKey> given) : keys(std::move(given)) {
        track = {name, keys.empty() ? nullptr : keys.data(), static_cast<std::int32_t>(keys.size())};
    }
    double at(double row) const { return trackValue(&track, row); }
};

double formula(K kind, double a, double b, double t) {
    switch (kind) {
    case K::Hold: return a;
    case K::Linear: return a + t * (b - a);
    case K::Smoothstep: return a + t * t * (3 - 2 * t) * (b - a);
    case K::Quadratic: return a + t * t * (b - a);
    }
    return 0;
}

const K allKinds[] = {K::Hold, K::Linear, K::Smoothstep, K::Quadratic, K{7}, K{-1}};

TEST(SyncKeyAtOrBefore, FindsTheKeyAtOrTheLastBeforeTheRow) {
    Track track({{0, 0, K::Hold}, {4, 0, K::Hold}, {8, 0, K::Hold}});
    struct {
        std::int32_t row;
        std::int32_t index;
    } cases[] = {
        {4, 1}, {5, 1}, {8, 2}, {100, 2}, {-3, -1}, {0, 0}, {3, 0}, {7, 1}, {INT32_MIN, -1}, {INT32_MAX, 2},
    };
    for (auto c : cases) {
        EXPECT_EQ(keyAtOrBefore(&track.track, c.row), c.index) << "row " << c.row;
    }
    Track empty({});
    EXPECT_EQ(keyAtOrBefore(&empty.track, 0), -1);
}

TEST(SyncTrackValue, ATrackWithoutKeysIsZeroEverywhere) {
    Track empty({});
    for (double row : {-1e9, -1.0, 0.0, 0.5, 16.0, 1e9}) {
        EXPECT_EQ(empty.at(row), 0.0) << row;
    }
}

TEST(SyncTrackValue, OneKeyGivesItsValueBeforeAtAndAfterItWhateverItsKind) {
    for (K kind : allKinds) {
        Track one({{5, 2.5f, kind}});
        for (double row : {-100.0, 4.9, 5.0, 5.5, 1000.0}) {
            EXPECT_EQ(one.at(row), 2.5) << "kind " << static_cast<int>(kind) << " row " << row;
        }
    }
}

TEST(SyncTrackValue, BeforeTheFirstKeyAndFromTheLastKeyOnTheEndValuesHold) {
    for (K kind : allKinds) {
        Track track({{10, 1.25f, kind}, {20, -3.5f, kind}});
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(track.at(3.7), 1.25);
        EXPECT_EQ(track.at(9.99), 1.25);
        EXPECT_EQ(track.at(20.0), -3.5);
        EXPECT_EQ(track.at(20.5), -3.5);
        EXPECT_EQ(track.at(1000.0), -3.5);
    }
}

TEST(SyncTrackValue, TheFourKindsBetweenRows8And12AtRow9Point5) {
    struct {
        K kind;
        double value;
    } cases[] = {
        {K::Hold, 0.0},
        {K::Linear, 3.0 / 8},
        {K::Smoothstep, 81.0 / 256},
        {K::Quadratic, 9.0 / 64},
    };
    for (auto c : cases) {
        Track track({{8, 0.0f, c.kind}, {12, 1.0f, K::Hold}});
        EXPECT_EQ(track.at(9.5), c.value) << "kind " << static_cast<int>(c.kind);
    }
}

TEST(SyncTrackValue, SegmentsFollowTheirKindsFormulaAcrossTheSegment) {
    const double a = 1.25;
    const double b = -4.5;
    for (K kind : {K::Hold, K::Linear, K::Smoothstep, K::Quadratic}) {
        Track track({{3, static_cast<float>(a), kind}, {17, static_cast<float>(b), K::Linear}, {40, 9.0f, K::Hold}});
        for (double row : {3.0, 3.25, 7.0, 10.0, 12.6, 16.999}) {
            double t = (row - 3) / 14;
            EXPECT_NEAR(track.at(row), formula(kind, a, b, t), 1e-12)
                << "kind " << static_cast<int>(kind) << " row " << row;
        }
    }
}

TEST(SyncTrackValue, AtTheRowOfAKeyEveryKindGivesThatKeysValue) {
    for (K kind : {K::Hold, K::Linear, K::Smoothstep, K::Quadratic}) {
        Track track({{0, 4.0f, kind}, {6, -2.0f, kind}, {9, 8.0f, kind}});
        EXPECT_EQ(track.at(0.0), 4.0);
        EXPECT_EQ(track.at(6.0), -2.0) << static_cast<int>(kind);
    }
}

TEST(SyncTrackValue, UnknownKindsGiveZeroInTheirSegmentButNotOnTheLastKey) {
    for (K kind : {K{7}, K{-1}, K{4}, K{-128}, K{127}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Track track({{0, 2.0f, K::Linear}, {8, 6.0f, kind}, {16, 3.0f, kind}});
        EXPECT_EQ(track.at(4.0), 4.0);
        for (double row : {8.0, 9.5, 15.99}) {
            EXPECT_EQ(track.at(row), 0.0) << row;
        }
        EXPECT_EQ(track.at(16.0), 3.0);
        EXPECT_EQ(track.at(500.0), 3.0);
    }
}

TEST(SyncTrackValue, NegativeRowsLookUpTheFloorNotTheTruncation) {
    Track track({{-10, 0.0f, K::Linear}, {-2, 8.0f, K::Hold}, {-1, 7.0f, K::Hold}, {0, 9.0f, K::Hold}});
    EXPECT_EQ(track.at(-0.5), 7.0); // row -1; truncation would give row 0
    EXPECT_EQ(track.at(-6.0), 4.0);
    EXPECT_EQ(track.at(-1.5), 8.0);
    EXPECT_EQ(track.at(-11.0), 0.0);
}

// Beyond the 32-bit rows the row counts as the nearest one in range; a row
// that is not a number gives 0.
TEST(SyncTrackValue, RowsOutsideTheRangeOfRowsAndNaNAreDefined) {
    const double inf = std::numeric_limits<double>::infinity();
    Track track({{-100, 1.0f, K::Linear}, {100, 3.0f, K::Hold}});
    EXPECT_EQ(track.at(std::nan("")), 0.0);
    EXPECT_EQ(track.at(inf), 3.0);
    EXPECT_EQ(track.at(1e300), 3.0);
    EXPECT_EQ(track.at(-inf), 1.0);
    EXPECT_EQ(track.at(-1e300), 1.0);

    // The span of this segment does not fit 32 bits.
    Track wide({{INT32_MIN, 0.0f, K::Linear}, {INT32_MAX, 1.0f, K::Hold}});
    EXPECT_NEAR(wide.at(0.0), 2147483648.0 / 4294967295.0, 1e-12);
    EXPECT_EQ(wide.at(-1e12), 0.0);
    EXPECT_EQ(wide.at(1e12), 1.0);
}

TEST(SyncTrackValue, LargeValuesUseTheSinglePrecisionDifference) {
    // 1e8 - 1 rounds to 1e8 as a float; in double it would stay 99999999
    // and give 50000000.5 halfway.
    Track track({{0, 1.0f, K::Linear}, {2, 1e8f, K::Hold}});
    EXPECT_EQ(track.at(1.0), 0.5 * static_cast<double>(1e8f - 1.0f) + 1.0);
    EXPECT_EQ(track.at(1.0), 50000001.0);
}

} // namespace

namespace {

// Keys of opposite sign near the float maximum: their single-precision
// difference overflows to infinity, which made the start of the segment NaN
// and its middle infinite. The values follow the formulas, finite.
TEST(SyncTrackValue, KeysOfOppositeSignNearTheFloatMaximumStayFinite) {
    const float low = -3e38f, high = 3e38f;
    for (K kind : {K::Linear, K::Smoothstep, K::Quadratic}) {
        SCOPED_TRACE(static_cast<int>(kind));
        for (auto [a, b] : {std::pair{low, high}, std::pair{high, low}}) {
            Track track({{0, a, kind}, {16, b, K::Hold}});
            for (double row : {0.0, 4.0, 8.0, 15.5}) {
                const double value = track.at(row);
                EXPECT_TRUE(std::isfinite(value)) << row;
                EXPECT_NEAR(value, formula(kind, a, b, row / 16), 1e31) << row;
            }
            EXPECT_EQ(track.at(16), b);
        }
    }
    // At its own row a key gives its value, whatever the next key holds.
    for (float next : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
        for (K kind : {K::Linear, K::Smoothstep, K::Quadratic}) {
            Track track({{-16, -0.0f, kind}, {3, next, K::Hold}});
            EXPECT_EQ(track.at(-16), 0.0) << next << " " << static_cast<int>(kind);
        }
    }
    // A difference that fits keeps its single-precision rounding.
    Track small({{0, 0.1f, K::Linear}, {1, 0.3f, K::Hold}});
    EXPECT_EQ(small.at(0.5), 0.5 * static_cast<double>(0.3f - 0.1f) + 0.1f);
}

} // namespace
