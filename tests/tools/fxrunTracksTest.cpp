// fxrun --tracks takes s1 to s9 as the piece does: the same picture as the
// values that `tracks eval` prints for that time, given one by one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testFiles.h"
#include "toolRun.h"

namespace fs = std::filesystem;

namespace {

std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

class FxrunTracks : public ToolFolderTest {
protected:
    // Renders ofxFrontSide small at the time with the options; the bytes of
    // the OpenEXR file it wrote.
    std::string render(const std::string& time, std::vector<std::string> options) {
        const std::string out = at("f.exr");
        options.insert(options.begin(), {"ofxFrontSide", "--size", "24x16", "--time", time, "--out", out});
        const ToolRun run = runTool(FXRUN_TOOL, options);
        EXPECT_EQ(run.code, 0) << run.err;
        std::string bytes = readFile(out);
        fs::remove(out);
        return bytes;
    }
};

// Every track moves through the time used, by a kind of its own, so a
// wrong row or a track taken for another shows in the picture.
const char source[] = "track s1\n0 0 linear\n40 2600 hold\n"
                      "track s2\n0 500 smoothstep\n40 1500 hold\n"
                      "track s3\n0 0 quadratic\n40 3000 hold\n"
                      "track s4\n0 0 hold\n"
                      "track s5\n0 -400 linear\n40 900 hold\n"
                      "track s6\n0 300 smoothstep\n40 -700 hold\n"
                      "track s7\n0 1800 linear\n40 2600 hold\n"
                      "track s8\n0 900 linear\n40 2100 hold\n"
                      "track s9\n0 1200 quadratic\n40 1900 hold\n";

TEST_F(FxrunTracks, TakesTheValuesThatTracksEvalPrintsAtTheTimesRow) {
    std::ofstream(at("piece.tracks")) << source;
    const fs::path tracks = folder / "tracks";
    ASSERT_EQ(runTool(TRACKS_TOOL, {"build", at("piece.tracks"), "--out", tracks.string()}).code, 0);

    // The piece's row: the time as a float, times 16 in double precision.
    const std::string time = "1.3";
    const std::string row = shortest(double(1.3f) * 16.0);
    std::vector<std::string> given;
    for (int i = 1; i <= 9; ++i) {
        const std::string track = (tracks / ("sync_s" + std::to_string(i) + ".track")).string();
        const ToolRun evaluated = runTool(TRACKS_TOOL, {"eval", track, "--from", row, "--to", row});
        ASSERT_EQ(evaluated.code, 0) << evaluated.err;
        std::istringstream line(evaluated.out);
        std::string printedRow, value;
        ASSERT_TRUE(line >> printedRow >> value) << evaluated.out;
        EXPECT_EQ(printedRow, row);
        given.insert(given.end(), {"--s" + std::to_string(i), value});
    }
    const std::string fromFiles = render(time, {"--tracks", tracks.string()});
    ASSERT_FALSE(fromFiles.empty());
    EXPECT_EQ(fromFiles, render(time, given));
    EXPECT_NE(fromFiles, render(time, {"--no-tracks"})) << "the tracks changed nothing";

    // One given value overrides its track; its file is then not needed.
    fs::remove(tracks / "sync_s7.track");
    given[13] = "2100";
    EXPECT_EQ(render(time, {"--tracks", tracks.string(), "--s7", "2100"}), render(time, given));
}

} // namespace
