// The tools given what a careless or hostile user gives them: pipes and
// devices as inputs, broken track files in the piece's folder, empty paths,
// full disks as outputs, files in the way of a build, and names at the
// length limit. Each ends with exit code 1 (2 for a wrong command line) and
// one message, or does its work; nothing is left half done.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testFiles.h"
#include "toolRun.h"
#include "trackFiles.h"

namespace fs = std::filesystem;

namespace {

using HostileInput = ToolFolderTest;

// The tool's stdout goes to /dev/full; what it says goes to a file.
ToolRun runIntoFullStdout(const std::string& tool, const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.stdoutTo = "/dev/full";
    return runTool(tool, arguments, options);
}

TEST_F(HostileInput, PipesAndDevicesAreRefusedAsInputsWithoutWaiting) {
    ASSERT_EQ(::mkfifo(at("pipe.tracks").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(at("sync_pipe.track").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(at("pipe.exr").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", at("zero.tracks"));
    fs::create_symlink("/dev/zero", at("sync_zero.track"));
    fs::create_symlink("/dev/zero", at("zero.png"));
    const struct {
        const char* tool;
        std::vector<std::string> arguments;
    } cases[] = {
        {TRACKS_TOOL, {"build", at("pipe.tracks"), "--out", at("out")}},
        {TRACKS_TOOL, {"build", at("zero.tracks"), "--out", at("out")}},
        {TRACKS_TOOL, {"eval", at("pipe.tracks"), "s1"}},
        {TRACKS_TOOL, {"eval", at("zero.tracks"), "s1"}},
        {TRACKS_TOOL, {"dump", at("sync_pipe.track")}},
        {TRACKS_TOOL, {"eval", at("sync_zero.track")}},
        {TRACKS_TOOL, {"plot", at("zero.tracks"), "--out", at("p.svg")}},
        {FXRUN_TOOL, {"ofxTuringPattern_B", "--size", "8x6", "--tex0", at("pipe.exr"), "--out", at("o.png")}},
        {FXRUN_TOOL, {"ofxTuringPattern_B", "--size", "8x6", "--tex0", at("zero.png"), "--out", at("o.png")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const ToolRun run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(at("out")));
    EXPECT_FALSE(fs::exists(at("o.png")));
}

TEST_F(HostileInput, AFullDiskIsReportedAndNeverTakenForAWrite) {
    writeFile(at("a.tracks"), "track s1\n0 1 linear\n16 2 hold\n");
    ASSERT_EQ(runTool(TRACKS_TOOL, {"build", at("a.tracks"), "--out", folder.string()}).code, 0);
    for (const char* command : {"dump", "eval"}) {
        SCOPED_TRACE(command);
        const ToolRun run = runIntoFullStdout(TRACKS_TOOL, {command, at("sync_s1.track")});
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find("cannot write stdout: No space left on device"), std::string::npos) << run.err;
    }
    for (const char* name : {"full.png", "full.exr", "full.svg"}) {
        fs::create_symlink("/dev/full", at(name));
    }
    const ToolRun plot = runTool(TRACKS_TOOL, {"plot", at("a.tracks"), "--out", at("full.svg")});
    EXPECT_EQ(plot.code, 1) << plot.err;
    EXPECT_NE(plot.err.find("No space left on device"), std::string::npos) << plot.err;
    for (const char* name : {"full.png", "full.exr"}) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool(FXRUN_TOOL, {"ofxTuringPattern_A", "--size", "8x6", "--out", at(name)});
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find("cannot write " + at(name) + ": No space left on device"), std::string::npos) << run.err;
    }
    // Written directly, never replaced by a renamed file.
    EXPECT_TRUE(fs::is_symlink(at("full.png")));
    EXPECT_TRUE(fs::is_character_file(at("full.png")));
}

// A file of a build that cannot take its place undoes the ones before it.
TEST_F(HostileInput, ABuildReplacesAllItsFilesOrNone) {
    writeFile(at("sync_s1.track"), "old s1");
    fs::create_directories(at("sync_s2.track/in the way"));
    writeFile(at("three.tracks"), "track s1\n0 1 hold\ntrack s2\n0 2 hold\ntrack s3\n0 3 hold\n");
    const ToolRun run = runTool(TRACKS_TOOL, {"build", at("three.tracks"), "--out", folder.string()});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write " + at("sync_s2.track") + ": Is a directory"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(at("sync_s1.track")), "old s1");
    EXPECT_FALSE(fs::exists(at("sync_s3.track")));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " left behind";
}

// The longest name that the file system takes, 255 characters, builds and
// reads back: the aside names do not make it longer.
TEST_F(HostileInput, NamesAtTheSystemsLimitBuild) {
    const std::string track(255 - std::string("sync_.track").size(), 't');
    writeFile(at("long.tracks"), "track " + track + "\n0 1.5 hold\n");
    const ToolRun built = runTool(TRACKS_TOOL, {"build", at("long.tracks"), "--out", folder.string()});
    ASSERT_EQ(built.code, 0) << built.err;
    const std::string file = "sync_" + track + ".track";
    ASSERT_EQ(file.size(), 255u);
    const ToolRun dumped = runTool(TRACKS_TOOL, {"dump", at(file)});
    EXPECT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("1.5"), std::string::npos) << dumped.out;
    // Aside files are made private; the file in place has the usual mode.
    writeFile(at("plain"), "");
    EXPECT_EQ(fs::status(at(file)).permissions(), fs::status(at("plain")).permissions());
}

// Nine track files of one held value each, and the piece's data/.
void writePieceFolder(const fs::path& piece) {
    fs::create_directories(piece);
    for (int i = 1; i <= 9; ++i)
        writeFile(piece / ("sync_s" + std::to_string(i) + ".track"), trackFile(1, {{0, float(i), 0}}));
    fs::create_directory_symlink(fs::path(PIECE_BIN_DIR) / "data", piece / "data");
}

// Stand-ins that fail for the programs the farm looks for on PATH before it
// checks the piece's folder; the refusal comes before any of them runs.
std::string pathWithStandIns(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* program : {"parallel", "ffmpeg", "ffprobe"}) {
        writeFile(folder / program, "#!/bin/sh\nexit 1\n");
        fs::permissions(folder / program, fs::perms::owner_all);
    }
    return "PATH=" + folder.string() + ":" + std::getenv("PATH");
}

// A track file that is there but cannot be read whole would render as a
// track of 0, a picture no one asked for: every tool that reads the piece's
// track files stops on it, naming it and the reason, before it renders or
// writes anything.
TEST_F(HostileInput, ATrackFileThatCannotBeReadWholeStopsEveryToolThatReadsIt) {
    const fs::path piece = folder / "piece";
    writePieceFolder(piece);
    const std::string bad = (piece / "sync_s3.track").string();
    const struct {
        const char* name;
        void (*make)(const std::string& path);
        std::string reason;
    } kinds[] = {
        {"cut short",
         [](const std::string& path) {
             writeFile(path, trackFile(2, {{0, 1.f, 0}}));
         },
         "not a complete track file (its key count and its length do not agree)"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "Is a directory"},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file (a pipe)"},
        {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
         "not a regular file (a device)"},
    };
    const struct {
        const char* tool;
        std::string name;
        std::vector<std::string> arguments;
    } tools[] = {
        {CAPTURE_TOOL, "capture", {"--to", "0.02", "--out", at("frames") + "/"}},
        {FXRUN_TOOL, "fxrun", {"ofxFrontSide", "--size", "8x6", "--out", at("front.png")}},
        {PREVIEW_TOOL, "preview", {"--paused"}},
        {RENDER_FARM, "render-farm", {"--chunks", "2", "--to", "1", "--out", at("piece.mp4")}},
    };
    ChildOptions options;
    options.noDisplay = true;
    options.env = {pathWithStandIns(folder / "stand-ins")};
    for (const auto& kind : kinds) {
        fs::remove_all(bad);
        kind.make(bad);
        for (const auto& tool : tools) {
            SCOPED_TRACE(tool.name + " with sync_s3.track " + kind.name);
            std::vector<std::string> argv = {tool.tool, "--piece", piece.string()};
            argv.insert(argv.end(), tool.arguments.begin(), tool.arguments.end());
            const ToolRun run = runChild(argv, options, toolDeadline);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_EQ(run.err, tool.name + ": cannot read " + bad + ": " + kind.reason + "\n");
        }
    }
    for (const char* output : {"frames", "front.png", "piece.mp4"}) EXPECT_FALSE(fs::exists(at(output))) << output;
}

// "" names no file or folder; taken for the option not given, fxrun
// --tracks= would quietly read the piece's own tracks.
TEST_F(HostileInput, AnEmptyFileOrFolderIsAWrongCommandLine) {
    const struct {
        const char* tool;
        std::string name;
        std::vector<std::string> arguments;
        std::string option;
    } cases[] = {
        {FXRUN_TOOL, "fxrun", {"ofxFrontSide", "--tracks=", "--out", at("o.png")}, "--tracks DIR"},
        {FXRUN_TOOL, "fxrun", {"ofxTuringPattern_B", "--tex0", "", "--out", at("o.png")}, "--tex0 FILE"},
        {FXRUN_TOOL, "fxrun", {"ofxFrontSide", "--piece", "", "--out", at("o.png")}, "--piece DIR"},
        {CAPTURE_TOOL, "capture", {"--out=", "--contact-sheet", at("sheet.png")}, "--out FILE.mp4|DIR/"},
        {PREVIEW_TOOL, "preview", {"--tracks="}, "--tracks FILE"},
        {PREVIEW_TOOL, "preview", {"--program", ""}, "--program PASS=FILE"},
        {RENDER_FARM, "render-farm", {"--out", at("x.mp4"), "--piece="}, "--piece DIR"},
        {TRACKS_TOOL, "tracks plot", {"plot", at("a.tracks"), "--out="}, "--out FILE.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.option);
        const ToolRun run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.code, 2) << run.err;
        const std::string option = c.option.substr(0, c.option.find(' '));
        EXPECT_EQ(run.err, c.name + ": option '" + option + "' needs a value (" + c.option +
                               "), not an empty one\nTry '" + c.name + " --help'.\n");
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

// A picture file of a few bytes that declares 16384 by 16384 pixels is
// refused from its header, not decoded first.
TEST_F(HostileInput, FxrunRefusesAPictureOfTheWrongSizeBeforeDecodingIt) {
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string("\0\0\0\x0dIHDR\0\0\x40\0\0\0\x40\0\x08\x06\0\0\0", 21);
    png += "\x9b\x0b\x1e\x2d"; // the chunk's CRC, which the decoder does not check
    png += std::string(1 << 20, '\0');
    writeFile(at("huge.png"), png);
    const ToolRun run =
        runTool(FXRUN_TOOL, {"ofxTuringPattern_B", "--size", "8x6", "--tex0", at("huge.png"), "--out", at("o.png")});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("is 16384x16384, not the pass's 8x6"), std::string::npos) << run.err;
}

} // namespace
