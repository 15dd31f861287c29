// The convention every tool follows, as a table over the tools: the same
// options spelled two ways, --help and --version, usage faults (exit 2) and
// file faults (exit 1) that name their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testFiles.h"
#include "toolRun.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// One tool, and the command lines that try it. Each word "@NAME" is the
// path of NAME in the test's folder.
struct Tool {
    std::string name;  // as its messages start
    std::string path;
    Words help;        // with "--help" added: its help
    Words spaced;      // an option given as "--opt value" ...
    Words joined;      // ... and the same as "--opt=value"
    std::string result;  // the file the two write; "" when stdout is the result
    Words unknownOption;
    Words missingValue;
    std::string missingValueOption;
    Words badNumber;
    std::string badNumberMessage;
    Words givenTwice;
    std::string givenTwiceOption;
    Words missingInput;  // reads @missing
    Words unwritable;    // writes @nowhere/out.*
};

const char source[] = "track a\n0 1 linear\n16 3 hold\n";

std::vector<Tool> tools() {
    return {
        {"tracks eval", TRACKS_TOOL, {"eval"},
         {"eval", "@in.tracks", "a", "--step", "4", "--from", "2"},
         {"eval", "@in.tracks", "a", "--step=4", "--from=2"}, "",
         {"eval", "@in.tracks", "a", "--bogus=1"},
         {"eval", "@in.tracks", "a", "--to"}, "--to",
         {"eval", "@in.tracks", "a", "--step", "4x"}, "bad row '4x' for --step",
         {"eval", "@in.tracks", "a", "--step", "4", "--step", "2"}, "--step",
         {"eval", "@missing"}, {}},
        {"tracks plot", TRACKS_TOOL, {"plot"},
         {"plot", "@in.tracks", "--out", "@plot.svg"},
         {"plot", "@in.tracks", "--out=@plot.svg"}, "plot.svg",
         {"plot", "@in.tracks", "--bogus", "--out", "@plot.svg"},
         {"plot", "@in.tracks", "--out"}, "--out",
         {}, "",
         {"plot", "@in.tracks", "--out", "@a.svg", "--out=@b.svg"}, "--out",
         {"plot", "@missing", "--out", "@plot.svg"},
         {"plot", "@in.tracks", "--out", "@nowhere/out.svg"}},
        {"tracks build", TRACKS_TOOL, {"build"},
         {"build", "@in.tracks", "--out", "@built"},
         {"build", "@in.tracks", "--out=@built"}, "built/sync_a.track",
         {"build", "@in.tracks", "--bogus", "--out", "@built"},
         {"build", "@in.tracks", "--out"}, "--out",
         {}, "",
         {"build", "@in.tracks", "--out", "@a", "--out", "@b"}, "--out",
         {"build", "@missing", "--out", "@built"},
         {"build", "@in.tracks", "--out", "@in.tracks/built"}},
        {"fxrun", FXRUN_TOOL, {},
         {"ofxTuringPattern_A", "--size", "8x6", "--time", "3", "--out", "@a.exr"},
         {"ofxTuringPattern_A", "--size=8x6", "--time=3", "--out=@a.exr"}, "a.exr",
         {"ofxTuringPattern_A", "--bogus", "--out", "@a.exr"},
         {"ofxTuringPattern_A", "--out", "@a.exr", "--size"}, "--size",
         {"ofxTuringPattern_A", "--time", "1.5.2", "--out", "@a.exr"}, "bad number '1.5.2' for --time",
         {"ofxTuringPattern_A", "--time=1", "--time", "2", "--out", "@a.exr"}, "--time",
         {"ofxTuringPattern_B", "--size", "8x6", "--tex0", "@missing", "--out", "@b.exr"},
         {"ofxTuringPattern_A", "--size", "8x6", "--out", "@nowhere/out.png"}},
        // Its one run that succeeds renders the piece, which the capture
        // tests do; it reads no file of its own.
        {"render-farm", RENDER_FARM, {},
         {}, {}, "",
         {"--bogus", "--out", "@x.mp4"},
         {"--out", "@x.mp4", "--chunks"}, "--chunks",
         {"--chunks", "2x", "--out", "@x.mp4"}, "bad chunk count '2x' for --chunks",
         {"--chunks", "2", "--out", "@x.mp4", "--chunks=3"}, "--chunks",
         {},
         {"--out", "@nowhere/out.mp4"}},
    };
}

// Test names carry the tool's name; the whole record would be noise.
void PrintTo(const Tool& tool, std::ostream* out) {
    *out << tool.name;
}

class ToolCommandLine : public ToolFolderTest, public testing::WithParamInterface<Tool> {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        std::ofstream(folder / "in.tracks") << source;
    }

    // "@NAME" anywhere in the word becomes the path of NAME.
    std::string expanded(std::string word) const {
        for (size_t i = word.find('@'); i != std::string::npos; i = word.find('@')) word.replace(i, 1, at(""));
        return word;
    }

    ToolRun run(Words words) const {
        for (std::string& word : words) word = expanded(word);
        return runTool(GetParam().path, words);
    }

    // A usage fault: exit 2, nothing on stdout, the message and the way to
    // help on stderr.
    void expectUsageFault(const Words& words, const std::string& message) const {
        SCOPED_TRACE(testing::PrintToString(words));
        const ToolRun failed = run(words);
        const std::string& name = GetParam().name;
        EXPECT_EQ(failed.code, 2);
        EXPECT_EQ(failed.out, "");
        EXPECT_TRUE(failed.err.starts_with(name + ": ")) << failed.err;
        EXPECT_NE(failed.err.find(message), std::string::npos) << failed.err;
        EXPECT_TRUE(failed.err.ends_with("\nTry '" + name + " --help'.\n")) << failed.err;
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 2) << failed.err;
    }

    // A file fault: exit 1, the path and the system's reason.
    void expectFileFault(const Words& words, const std::string& message) const {
        SCOPED_TRACE(testing::PrintToString(words));
        const ToolRun failed = run(words);
        EXPECT_EQ(failed.code, 1);
        EXPECT_EQ(failed.err, GetParam().name + ": " + message + "\n");
    }
};

TEST_P(ToolCommandLine, AnOptionWithItsValueJoinedByEqualsIsTheSameAsSpaced) {
    const Tool& tool = GetParam();
    if (tool.spaced.empty()) GTEST_SKIP() << tool.name << " has no quick run that succeeds";
    const ToolRun spaced = run(tool.spaced);
    ASSERT_EQ(spaced.code, 0) << spaced.err;
    const std::string first = tool.result.empty() ? spaced.out : readFile(at(tool.result));
    EXPECT_FALSE(first.empty());
    if (!tool.result.empty()) fs::remove_all(folder / fs::path(tool.result).begin()->string());
    const ToolRun joined = run(tool.joined);
    ASSERT_EQ(joined.code, 0) << joined.err;
    EXPECT_EQ(tool.result.empty() ? joined.out : readFile(at(tool.result)), first);
}

TEST_P(ToolCommandLine, HelpAndVersionGoToStdoutAndExit0) {
    const Tool& tool = GetParam();
    for (const char* option : {"--help", "-h"}) {
        Words words = tool.help;
        words.push_back(option);
        const ToolRun helped = run(words);
        EXPECT_EQ(helped.code, 0) << option;
        EXPECT_EQ(helped.err, "");
        EXPECT_NE(helped.out.find("Usage: " + tool.name), std::string::npos) << helped.out;
        EXPECT_NE(helped.out.find("Exit codes: 0 done; 1 "), std::string::npos) << helped.out;
        EXPECT_NE(helped.out.find("130 stopped by Ctrl-C"), std::string::npos) << helped.out;
    }
    Words words = tool.help;
    words.push_back("--version");
    const ToolRun version = run(words);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.err, "");
    const std::string expected = tool.name + " " + PROJECT_VERSION;
    EXPECT_EQ(version.out.substr(0, expected.size()), expected) << version.out;
    // Built from a checkout: its revision, as git names it now.
    const std::string head = commandOutput({"git", "-C", SOURCE_DIR, "rev-parse", "--short", "HEAD"});
    if (!head.empty()) {
        EXPECT_TRUE(version.out.starts_with(expected + " (git " + head)) << version.out;
    }
}

TEST_P(ToolCommandLine, AWrongCommandLineExits2AndNamesTheOption) {
    const Tool& tool = GetParam();
    expectUsageFault(tool.unknownOption, "unknown option '--bogus'");
    expectUsageFault(tool.missingValue, "option '" + tool.missingValueOption + "' needs a value");
    if (!tool.badNumber.empty()) expectUsageFault(tool.badNumber, tool.badNumberMessage);
    expectUsageFault(tool.givenTwice, "option '" + tool.givenTwiceOption + "' is given twice");
}

TEST_P(ToolCommandLine, AMissingInputOrAnUnwritableOutputExits1WithThePathAndTheReason) {
    const Tool& tool = GetParam();
    if (!tool.missingInput.empty())
        expectFileFault(tool.missingInput, "cannot read " + at("missing") + ": No such file or directory");
    if (!tool.unwritable.empty()) {
        const std::string& target = tool.unwritable.back();
        const bool underAFile = target.starts_with("@in.tracks/");
        expectFileFault(tool.unwritable, "cannot write " + expanded(target) + ": " +
                                             (underAFile ? "Not a directory" : "No such file or directory"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a file left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolCommandLine, testing::ValuesIn(tools()),
                         [](const testing::TestParamInfo<Tool>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = c == ' ' || c == '-' ? '_' : c;
                             return name;
                         });

}  // namespace
