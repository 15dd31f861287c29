// The piece's folder as every tool finds it: from where the tool is, so
// that the project's folder, bin/ and /tmp give the same files, bytes and
// messages; --piece DIR over it; no track file at all a failure unless
// --no-tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "toolRun.h"
#include "trackFiles.h"

namespace fs = std::filesystem;

namespace {

// Generous: capture renders a few frames on a shared software renderer.
constexpr double runDeadline = 240;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every file under folder, by its name relative to it, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return files;
}

std::string canonicalBin() { return fs::canonical(PIECE_BIN_DIR).string(); }

// A parallel first on PATH that notes the job it is given (its last word)
// in $JOB_NOTE and fails, as a chunk that fails: the farm's checks run, and
// nothing is rendered.
std::string fakeParallel(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "parallel") << "#!/bin/sh\nfor word in \"$@\"; do job=$word; done\n"
                                          "printf '%s\\n' \"$job\" >\"$JOB_NOTE\"\ncat >/dev/null\nexit 1\n";
    fs::permissions(folder / "parallel", fs::perms::owner_all);
    return "PATH=" + folder.string() + ":" + getenv("PATH");
}

struct FolderCase {
    const char* name;
    std::string tool;
    std::vector<std::string> args; // "@" stands for the run's own output folder
    int code;
    std::vector<std::string> files; // what the run writes, in its output folder
    bool display = false;           // fxrun needs one; the others run without
    bool farm = false;              // with the stand-in parallel
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class PieceFolderFromAnywhere : public ToolFolderTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(PieceFolderFromAnywhere, GivesTheSameOutputFromTheProjectBinAndTmp) {
    const FolderCase& c = GetParam();
    const std::string fakePath = fakeParallel(folder / "fake");
    struct Seen {
        int code;
        std::string err;
        std::map<std::string, std::string> files;
    };
    std::vector<Seen> seen;
    const std::vector<std::string> places = {SOURCE_DIR, PIECE_BIN_DIR, "/tmp"};
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE("run in " + places[i]);
        const fs::path out = folder / ("out" + std::to_string(i));
        fs::create_directories(out);
        std::vector<std::string> argv{c.tool};
        for (const std::string& arg : c.args) argv.push_back(replaceAll(arg, "@", out.string()));
        ChildOptions options;
        options.folder = places[i];
        options.noDisplay = !c.display;
        if (c.farm) options.env = {fakePath, "TMPDIR=" + out.string(), "JOB_NOTE=" + at("job")};
        const ChildRun run = runChild(argv, options, runDeadline);
        ASSERT_TRUE(run.ended) << run.err;
        // Progress lines come as the machine's speed has them.
        const std::string err = std::regex_replace(replaceAll(run.err, out.string(), "@"),
                                                   std::regex("capture: [0-9]+ of [0-9]+ frames, [^\n]* left\n"), "");
        Seen now{run.code, err, filesIn(out)};
        if (c.farm) {
            // The job names the work folder, which is new each time.
            const std::string job = std::regex_replace(replaceAll(readFile(at("job")), out.string(), "@"),
                                                       std::regex("render-farm\\.[A-Za-z0-9]{6}"), "render-farm.W");
            EXPECT_NE(job.find(" --piece " + canonicalBin() + " "), std::string::npos) << job;
            now.files["job"] = job;
        }
        EXPECT_EQ(now.code, c.code) << run.err;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : now.files)
            if (name != "job") names.push_back(name);
        EXPECT_EQ(names, c.files) << run.err;
        for (const auto& [name, bytes] : now.files) EXPECT_FALSE(bytes.empty()) << name;
        seen.push_back(now);
    }
    ASSERT_EQ(seen.size(), places.size());
    for (size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE("run in " + places[i] + " against the project's folder");
        EXPECT_EQ(seen[i].code, seen[0].code);
        EXPECT_EQ(seen[i].err, seen[0].err);
        EXPECT_TRUE(seen[i].files == seen[0].files) << "the files differ";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachTool, PieceFolderFromAnywhere,
    testing::Values(FolderCase{"capturePngs",
                               CAPTURE_TOOL,
                               {"--from", "30", "--to", "30.05", "--out", "@/frames/"},
                               0,
                               {"frames/001800.png", "frames/001801.png", "frames/001802.png"}},
                    FolderCase{"captureSheet",
                               CAPTURE_TOOL,
                               {"--from", "20", "--to", "26", "--every", "3", "--contact-sheet", "@/sheet.png"},
                               0,
                               {"sheet.png"}},
                    FolderCase{"fxrunPass",
                               FXRUN_TOOL,
                               {"ofxFrontSide", "--size", "64x36", "--time", "40", "--out", "@/front.png"},
                               0,
                               {"front.png"},
                               true},
                    // Without a display it has found its track source and ends on the
                    // display, the same from anywhere.
                    FolderCase{"previewStartUp", PREVIEW_TOOL, {"--from", "5", "--paused"}, 1, {}},
                    // With --jobs, since the farm's own choice names the free memory, which moves.
                    FolderCase{"farmChecks",
                               RENDER_FARM,
                               {"--chunks=2", "--jobs=2", "--to", "1", "--out", "@/piece.mp4"},
                               1,
                               {},
                               false,
                               true}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Nine track files of one held value each, but those left out.
void writeHeldTracks(const fs::path& piece, float value, const std::vector<int>& leftOut = {}) {
    fs::create_directories(piece);
    for (int i = 1; i <= 9; ++i)
        if (std::find(leftOut.begin(), leftOut.end(), i) == leftOut.end())
            writeFile(piece / ("sync_s" + std::to_string(i) + ".track"), trackFile(1, {{0, value, 0}}));
    fs::create_directory_symlink(fs::path(PIECE_BIN_DIR) / "data", piece / "data");
}

struct NoTracksCase {
    const char* name;
    std::string tool;
    std::vector<std::string> args; // "@" stands for the test's folder
    std::string written;           // the output, which a failure leaves unwritten
    bool display = false;
};

void PrintTo(const NoTracksCase& c, std::ostream* out) { *out << c.name; }

class PieceFolderWithoutTracks : public ToolFolderTest, public testing::WithParamInterface<NoTracksCase> {
protected:
    ChildRun run(std::vector<std::string> words, std::vector<std::string> env = {}) {
        std::vector<std::string> argv{GetParam().tool};
        for (const std::string& word : words) argv.push_back(replaceAll(word, "@", folder.string()));
        ChildOptions options;
        options.folder = "/tmp";
        options.noDisplay = !GetParam().display;
        options.env = std::move(env);
        return runChild(argv, options, runDeadline);
    }
};

// A folder with no track file fails, naming it, and writes nothing; with
// --no-tracks the tool goes on.
TEST_P(PieceFolderWithoutTracks, FailsNamingTheFolderUnlessAskedToRunWithout) {
    const NoTracksCase& c = GetParam();
    const fs::path empty = folder / "empty";
    fs::create_directories(empty);
    const std::string tool = fs::path(c.tool).filename().string();
    std::vector<std::string> args = {"--piece", empty.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun failed = run(args);
    EXPECT_EQ(failed.code, 1) << failed.err;
    EXPECT_EQ(failed.err, tool + ": no track file (sync_s1.track to sync_s9.track) in " +
                              fs::canonical(empty).string() +
                              ": name the piece's folder with --piece DIR, or give --no-tracks for every track at 0\n");
    EXPECT_FALSE(fs::exists(replaceAll(c.written, "@", folder.string())));

    args.push_back("--no-tracks");
    const std::string note = at("job");
    const ChildRun without = run(args, {fakeParallel(folder / "fake"), "JOB_NOTE=" + note});
    if (c.tool == RENDER_FARM) {
        // On to the chunks, each told to read no track file.
        EXPECT_EQ(without.code, 1) << without.err;
        EXPECT_NE(readFile(note).find(" --no-tracks "), std::string::npos) << readFile(note);
    } else {
        EXPECT_EQ(without.code, 0) << without.err;
        EXPECT_TRUE(fs::exists(replaceAll(c.written, "@", folder.string()))) << without.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachTool, PieceFolderWithoutTracks,
    testing::Values(
        NoTracksCase{"capture", CAPTURE_TOOL, {"--to", "0.02", "--out", "@/frames/"}, "@/frames"},
        NoTracksCase{
            "fxrun", FXRUN_TOOL, {"ofxFrontSide", "--size", "16x12", "--out", "@/front.png"}, "@/front.png", true},
        NoTracksCase{"renderFarm", RENDER_FARM, {"--chunks", "2", "--to", "1", "--out", "@/x.mp4"}, ""}),
    [](const testing::TestParamInfo<NoTracksCase>& info) { return std::string(info.param.name); });

class PieceFolderGiven : public ToolFolderTest {
protected:
    // The frame at 30 s, rendered by capture (or a copy of it) run in /tmp
    // with the words.
    std::string frameAt30(const std::string& name, std::vector<std::string> words, std::string* err = nullptr,
                          const std::string& capture = CAPTURE_TOOL) {
        const std::string out = at(name) + "/";
        words.insert(words.end(), {"--from", "30", "--to", "30.01", "--out", out});
        words.insert(words.begin(), capture);
        ChildOptions options;
        options.folder = "/tmp";
        options.noDisplay = true;
        const ChildRun run = runChild(words, options, runDeadline);
        EXPECT_EQ(run.code, 0) << run.err;
        if (err != nullptr) *err = run.err;
        return readFile(out + "001800.png");
    }
};

// Tracks that hold 0 in the folder --piece names give the picture of no
// tracks at all, which the piece's own tracks do not; each file the folder
// lacks is told with the folder, and gives 0.
TEST_F(PieceFolderGiven, TakesItsTrackFilesFromThatFolder) {
    const fs::path zeros = folder / "zeros";
    writeHeldTracks(zeros, 0.f, {9});
    std::string err;
    const std::string fromZeros = frameAt30("zeros-out", {"--piece", zeros.string()}, &err);
    EXPECT_EQ(err.find("capture: warning: no sync_s9.track in " + fs::canonical(zeros).string() + ", so s9 gives 0\n"),
              0u)
        << err;
    EXPECT_EQ(countOf(err, "warning"), 1) << err;
    const std::string withoutTracks = frameAt30("none-out", {"--no-tracks"});
    const std::string piece = frameAt30("piece-out", {});
    ASSERT_FALSE(fromZeros.empty());
    EXPECT_TRUE(fromZeros == withoutTracks) << "tracks that hold 0 differ from no tracks";
    EXPECT_FALSE(fromZeros == piece) << "the piece's own tracks changed nothing at 30 s";
    EXPECT_TRUE(frameAt30("bin-out", {"--piece", PIECE_BIN_DIR}) == piece);
}

// The build gives each tool the way from its own folder to the piece's, not
// the place itself: a copy of capture, laid out as the build lays it out,
// reads the track files of the copy's piece folder.
TEST_F(PieceFolderGiven, AToolMovedWithItsTreeFindsTheTreesFolder) {
    const fs::path built = fs::path(CAPTURE_TOOL).parent_path();
    const fs::path way = fs::relative(PIECE_BIN_DIR, built);
    fs::path toolFolder = folder / "tree";
    for (const fs::path& step : way)
        if (step == "..") toolFolder /= "d";
    const fs::path piece = (toolFolder / way).lexically_normal();
    ASSERT_EQ(piece.string().rfind((folder / "tree").string(), 0), 0u) << way;
    fs::create_directories(toolFolder);
    fs::copy_file(CAPTURE_TOOL, toolFolder / "capture");
    writeHeldTracks(piece, 0.f);

    const std::string moved = (toolFolder / "capture").string();
    const std::string fromTree = frameAt30("tree-out", {}, nullptr, moved);
    ASSERT_FALSE(fromTree.empty());
    EXPECT_TRUE(fromTree == frameAt30("none-out", {"--no-tracks"})) << "the tree's tracks, which hold 0, were not read";
    EXPECT_TRUE(frameAt30("bin-out", {"--piece", PIECE_BIN_DIR}, nullptr, moved) == frameAt30("piece-out", {}));
}

} // namespace
