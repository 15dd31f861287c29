// The piece's own tracks against the ranges that docs/piece.md states for
// them: the tracks are built from tracks/sync.tracks by the tracks tool and
// read back by the piece's loader, and every frame of the music is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "syncSource.h"
#include "toolRun.h"
#include "toolTracks.h"

namespace {

struct StatedRange {
    double lowest = 0;
    double highest = 0;
};

// The rows of the docs' table: | `sN` | what it moves | lowest | highest | why |
std::map<std::string, StatedRange> statedRanges(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    const std::regex row(R"(^\| `(s[0-9])` \|[^|]*\| *(-?[0-9]+) *\| *(-?[0-9]+) *\|.*$)");
    std::map<std::string, StatedRange> ranges;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, match, row)) continue;
        EXPECT_FALSE(ranges.count(match[1])) << match[1] << " is stated twice";
        ranges[match[1]] = {std::stod(match[2]), std::stod(match[3])};
    }
    return ranges;
}

class PieceTracks : public ToolFolderTest {};

TEST_F(PieceTracks, StayInTheRangesThatTheDocsStateAtEveryFrameOfTheMusic) {
    const std::string root = PIECE_SOURCE_DIR;
    const std::map<std::string, StatedRange> ranges = statedRanges(root + "/docs/piece.md");
    ASSERT_EQ(ranges.size(), 9u) << "docs/piece.md states a range for each of s1 to s9";

    ToolRun build = runTool(TRACKS_TOOL, {"build", root + "/tracks/sync.tracks", "--out", folder.string()});
    ASSERT_EQ(build.code, 0) << build.err;

    // Every frame at 60 a second, at its time as the piece takes it (whole
    // milliseconds, then seconds in single precision), to 120 s: past the
    // music's end (about 103 s), where every track holds its last key.
    const int frames = 120 * 60;
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "s" + std::to_string(i);
        ASSERT_TRUE(ranges.count(name)) << name << " has no range in docs/piece.md";
        const StatedRange stated = ranges.at(name);
        ASSERT_LE(stated.lowest, stated.highest) << name;

        SyncSourceTrack track{name, {}, 0};
        std::string fault;
        ASSERT_TRUE(readAnyTrackFile(at(trackFileName("sync", name)), track.keys, fault)) << fault;
        ASSERT_FALSE(track.keys.empty()) << name;
        const SyncTrack view = trackView(track);

        float lowest = INFINITY, highest = -INFINITY;
        int outside = 0;
        for (int k = 0; k <= frames; ++k) {
            const int milliseconds = k * 1000 / 60;
            const float seconds = float(milliseconds * 0.001);
            const float value = pieceTrackValue(view, seconds);
            lowest = std::fmin(lowest, value);
            highest = std::fmax(highest, value);
            if (!(value >= stated.lowest && value <= stated.highest) && outside++ == 0) {
                ADD_FAILURE() << name << " is " << value << " at " << seconds << " s, outside the stated "
                              << stated.lowest << " to " << stated.highest;
            }
        }
        EXPECT_EQ(outside, 0) << name << ": frames outside its range (it spans " << lowest << " to " << highest << ")";
    }
}

} // namespace
