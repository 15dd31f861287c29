// The source's writer on the committed track source: each edit changes the
// one line it names (or adds or drops one), every other byte stays, and
// the text parses to the keys asked for.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syncSource.h"

namespace {
std::string committedSource() {
    std::ifstream in(PIECE_SOURCE_DIR "/tracks/sync.tracks", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

SyncSource parsed(const std::string& text) {
    SyncSource source;
    std::vector<std::string> errors;
    EXPECT_TRUE(parseTrackSource(text, "sync.tracks", source, errors)) << (errors.empty() ? "" : errors[0]);
    return source;
}

const SyncSourceTrack& track(const SyncSource& source, const std::string& name) {
    for (const SyncSourceTrack& t : source.tracks)
        if (t.name == name) return t;
    ADD_FAILURE() << "no track " << name;
    return source.tracks.front();
}

bool sameKey(const SyncKey& a, const SyncKey& b) {
    return a.row == b.row && std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value) &&
           a.interpolation == b.interpolation;
}

// The lines in which two texts differ, as {line of a, line of b}, once the
// common lines at both ends are set aside.
struct Difference {
    std::vector<std::string> removed, added;
};
Difference difference(const std::string& a, const std::string& b) {
    std::vector<std::string> x = linesOf(a), y = linesOf(b);
    size_t front = 0;
    while (front < x.size() && front < y.size() && x[front] == y[front]) ++front;
    size_t back = 0;
    while (back < x.size() - front && back < y.size() - front && x[x.size() - 1 - back] == y[y.size() - 1 - back])
        ++back;
    return {{x.begin() + long(front), x.end() - long(back)}, {y.begin() + long(front), y.end() - long(back)}};
}

TEST(SyncSourceEdit, AKeyMovedChangesItsLineAloneKeepingItsLayout) {
    const std::string text = committedSource();
    const SyncSource source = parsed(text);
    const SyncSourceTrack& s3 = track(source, "s3");
    // "30.5s   -150000 smoothstep": the row stays in seconds, the columns stay.
    const SyncKey moved{int32_t(31 * 16), -123456.5f, SyncInterpolation::Linear};
    const std::string next = withKeyOnLine(text, s3.keyLines[4], moved);
    const Difference d = difference(text, next);
    ASSERT_EQ(d.removed.size(), 1u);
    ASSERT_EQ(d.added.size(), 1u);
    EXPECT_EQ(d.removed[0], "30.5s   -150000 smoothstep");
    EXPECT_EQ(d.added[0], "31s     -123456.5 linear");
    const SyncSource after = parsed(next);
    EXPECT_TRUE(sameKey(track(after, "s3").keys[4], moved));
    for (size_t i = 0; i < after.tracks.size(); ++i) {
        const bool other = after.tracks[i].name != "s3";
        EXPECT_TRUE(!other || after.tracks[i].keys.size() == source.tracks[i].keys.size()) << after.tracks[i].name;
    }
}

TEST(SyncSourceEdit, OnlyTheWordsThatChangeAreRewritten) {
    // Written as no writer would: a plus sign, an exponent.
    const std::string text = "track a\n  +10  2e3   linear   # a comment\n";
    const SyncSource source = parsed(text);
    const SyncKey& key = source.tracks[0].keys[0];
    EXPECT_EQ(withKeyOnLine(text, 2, key), text);
    EXPECT_EQ(withKeyOnLine(text, 2, {10, 2000, SyncInterpolation::Hold}),
              "track a\n  +10  2e3   hold     # a comment\n");
    EXPECT_EQ(withKeyOnLine(text, 2, {123456, 2000, SyncInterpolation::Linear}),
              "track a\n  123456 2e3 linear   # a comment\n");
}

TEST(SyncSourceEdit, AddedAndRemovedKeysAreOneLineEachAndUndoneByteForByte) {
    const std::string text = committedSource();
    const SyncSource source = parsed(text);
    const SyncSourceTrack& s2 = track(source, "s2");
    const SyncKey added{int32_t(40 * 16), 999.25f, SyncInterpolation::Smoothstep};
    const std::string more = withKeyAdded(text, s2, added);
    const Difference d = difference(text, more);
    EXPECT_TRUE(d.removed.empty());
    ASSERT_EQ(d.added.size(), 1u);
    EXPECT_EQ(d.added[0], "40s     999.25  smoothstep");
    const SyncSource grownSource = parsed(more);
    const SyncSourceTrack& grown = track(grownSource, "s2");
    ASSERT_EQ(grown.keys.size(), s2.keys.size() + 1);
    EXPECT_TRUE(sameKey(grown.keys[2], added));
    EXPECT_EQ(withoutLine(more, grown.keyLines[2]), text);

    // A key before every other, and the last line of a text without a
    // final line break.
    const std::string first = withKeyAdded(text, s2, {-16, 1, SyncInterpolation::Hold});
    EXPECT_EQ(track(parsed(first), "s2").keys.front().row, -16);
    EXPECT_EQ(withoutLine("track a\n0 1 hold", 2), "track a");
    EXPECT_EQ(withKeyAdded("track a", parsed("track a").tracks[0], {3, 1, SyncInterpolation::Hold}),
              "track a\n0.1875s 1 hold\n");
}

// Each line keeps its own ending: a source saved with CRLF, or with both.
TEST(SyncSourceEdit, EveryLineKeepsItsOwnEnding) {
    const SyncKey moved{32, 7, SyncInterpolation::Linear};
    const SyncKey added{40, 3, SyncInterpolation::Hold};
    struct Case {
        const char* text;
        std::string moved, added, removed; // key 1 moved to row 32, a key added at 40, key 1 removed
    };
    const Case cases[] = {
        {"track a\r\n0 1 hold\r\n16 2 hold # two\r\n48 5 hold\r\n",
         "track a\r\n0 1 hold\r\n32 7 linear # two\r\n48 5 hold\r\n",
         "track a\r\n0 1 hold\r\n16 2 hold # two\r\n40 3 hold\r\n48 5 hold\r\n",
         "track a\r\n0 1 hold\r\n48 5 hold\r\n"},
        {"track a\n0 1 hold\r\n16 2 hold\n48 5 hold", "track a\n0 1 hold\r\n32 7 linear\n48 5 hold",
         "track a\n0 1 hold\r\n16 2 hold\n40 3 hold\n48 5 hold", "track a\n0 1 hold\r\n48 5 hold"},
        {"track a\r\n0 1 hold\r\n16 2 hold", "track a\r\n0 1 hold\r\n32 7 linear",
         "track a\r\n0 1 hold\r\n16 2 hold\r\n40 3 hold\r\n", "track a\r\n0 1 hold"},
    };
    for (const Case& c : cases) {
        const SyncSource source = parsed(c.text);
        const SyncSourceTrack& a = source.tracks[0];
        EXPECT_EQ(withKeyOnLine(c.text, a.keyLines[1], moved), c.moved) << c.text;
        EXPECT_EQ(withKeyAdded(c.text, a, added), c.added) << c.text;
        EXPECT_EQ(withoutLine(c.text, a.keyLines[1]), c.removed) << c.text;
    }
}
} // namespace
