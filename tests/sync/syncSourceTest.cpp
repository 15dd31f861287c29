// Track sources: the text that the tracks tool reads and prints.
#include "syncSource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// A failed parse is reported with its first error but does not end the test, since EXPECT_TRUE
// goes on; callers therefore assert the number of tracks before they index them.
SyncSource parsed(const std::string& text) {
    SyncSource source;
    std::vector<std::string> errors;
    EXPECT_TRUE(parseTrackSource(text, "test.tracks", source, errors)) << (errors.empty() ? "" : errors[0]);
    return source;
}

TEST(SyncSource, SecondsBecomeRowsAtSixteenASecondRoundedToTheNearestHalvesAwayFromZero) {
    // A plain number is a row already, while an "s" multiplies by 16: 0.03s is 0.48 and gives 0,
    // 0.03125s is exactly 0.5 and gives 1. Rounding halves to even would give 0 there, so that
    // case and its negative tell the two rules apart.
    struct {
        const char* row;
        std::int32_t expected;
    } cases[] = {
        {"12.5s", 200},  {"0s", 0},    {"0.03s", 0}, {"0.03125s", 1}, {"-0.03125s", -1},
        {"0.09375s", 2}, {"-2s", -32}, {"7", 7},     {"+7", 7},       {"-2147483648", INT32_MIN},
    };
    for (auto c : cases) {
        SyncSource source = parsed(std::string("track a\n") + c.row + " 1 hold\n");
        ASSERT_EQ(source.tracks.size(), 1u);
        ASSERT_EQ(source.tracks[0].keys.size(), 1u);
        EXPECT_EQ(source.tracks[0].keys[0].row, c.expected) << c.row;
    }
}

TEST(SyncSource, BaseNameDefaultsToSyncAndCommentsAndBlankLinesAreSkipped) {
    SyncSource source = parsed("# a comment\n\n   track s1   # the first\n\t0\t1\tlinear\n");
    EXPECT_EQ(source.baseName, "sync");
    ASSERT_EQ(source.tracks.size(), 1u);
    EXPECT_EQ(source.tracks[0].name, "s1");
    EXPECT_EQ(source.tracks[0].keys[0].interpolation, SyncInterpolation::Linear);
    // The base line may also follow a track line.
    EXPECT_EQ(parsed("track s1\nbase other\n").baseName, "other");
}

// Every value must come back to the bit, NaN payloads, infinities,
// subnormals and negative zero included.
TEST(SyncSource, PrintedValuesReadBackToTheSameBits) {
    std::vector<std::uint32_t> patterns = {
        0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x7f7fffffu, 0xff7fffffu, 0x7f800000u,
        0xff800000u, 0x7fc00000u, 0xffc00000u, 0x7fa00001u, 0x7fffffffu, 0x3dcccccdu, 0x3f800001u,
    };
    // The fixed seed repeats the same patterns on each run, so a failing key index can be looked
    // up again.
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        patterns.push_back(static_cast<std::uint32_t>(random()));
    }
    SyncSource source;
    source.tracks.push_back({"a", {}, 0});
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // Rows rise by one to keep the keys in order, and the kinds run through -128 to 127, so
        // kinds without a name must survive printing too.
        source.tracks[0].keys.push_back({static_cast<std::int32_t>(i), std::bit_cast<float>(patterns[i]),
                                         SyncInterpolation{static_cast<int>(i % 256) - 128}});
    }
    SyncSource back = parsed(formatTrackSource(source));
    ASSERT_EQ(back.tracks.size(), 1u);
    ASSERT_EQ(back.tracks[0].keys.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const SyncKey& key = back.tracks[0].keys[i];
        // Bits are compared because a NaN never equals itself and 0 equals -0 as floats.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(key.value), patterns[i]) << "key " << i;
        ASSERT_EQ(static_cast<int>(key.interpolation), static_cast<int>(i % 256) - 128) << "key " << i;
        ASSERT_EQ(key.row, static_cast<std::int32_t>(i));
    }
}

} // namespace
