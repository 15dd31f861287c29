// The convention every tool follows, as a table over the tools: the same
// options spelled two ways, --help and --version, usage faults (exit 2) and
// file faults (exit 1) that name their cause; then the faults that every
// tool words alike, the help that ends alike, and the options of several
// words and the repeated ones, on every binary, capture and preview too
// (their command line is checked before any window or rendering).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "testFiles.h"
#include "toolRun.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// One tool, and the command lines that try it. Each word "@NAME" is the
// path of NAME in the test's folder.
struct Tool {
    std::string name; // as its messages start
    std::string path;
    Words help;         // with "--help" added: its help
    Words spaced;       // an option given as "--opt value" ...
    Words joined;       // ... and the same as "--opt=value"
    std::string result; // the file the two write; "" when stdout is the result
    Words unknownOption;
    Words missingValue;
    std::string missingValueOption;
    Words badNumber;
    std::string badNumberMessage;
    Words givenTwice;
    std::string givenTwiceOption;
    Words missingInput; // reads @missing
    Words unwritable;   // writes @nowhere/out.*
};

// The track's name decides the file that a build writes: a becomes sync_a.track, the result
// expected in the table below.
const char source[] = "track a\n0 1 linear\n16 3 hold\n";

std::vector<Tool> tools() {
    return {
        {"tracks eval",
         TRACKS_TOOL,
         {"eval"},
         {"eval", "@in.tracks", "a", "--step", "4", "--from", "2"},
         {"eval", "@in.tracks", "a", "--step=4", "--from=2"},
         "",
         {"eval", "@in.tracks", "a", "--bogus=1"},
         {"eval", "@in.tracks", "a", "--to"},
         "--to",
         {"eval", "@in.tracks", "a", "--step", "4x"},
         "bad row '4x' for --step",
         {"eval", "@in.tracks", "a", "--step", "4", "--step", "2"},
         "--step",
         {"eval", "@missing"},
         {}},
        {"tracks plot",
         TRACKS_TOOL,
         {"plot"},
         {"plot", "@in.tracks", "--out", "@plot.svg"},
         {"plot", "@in.tracks", "--out=@plot.svg"},
         "plot.svg",
         {"plot", "@in.tracks", "--bogus", "--out", "@plot.svg"},
         {"plot", "@in.tracks", "--out"},
         "--out",
         {},
         "",
         {"plot", "@in.tracks", "--out", "@a.svg", "--out=@b.svg"},
         "--out",
         {"plot", "@missing", "--out", "@plot.svg"},
         {"plot", "@in.tracks", "--out", "@nowhere/out.svg"}},
        {"tracks build",
         TRACKS_TOOL,
         {"build"},
         {"build", "@in.tracks", "--out", "@built"},
         {"build", "@in.tracks", "--out=@built"},
         "built/sync_a.track",
         {"build", "@in.tracks", "--bogus", "--out", "@built"},
         {"build", "@in.tracks", "--out"},
         "--out",
         {},
         "",
         {"build", "@in.tracks", "--out", "@a", "--out", "@b"},
         "--out",
         {"build", "@missing", "--out", "@built"},
         {"build", "@in.tracks", "--out", "@in.tracks/built"}},
        {"fxrun",
         FXRUN_TOOL,
         {},
         {"ofxTuringPattern_A", "--size", "8x6", "--time", "3", "--out", "@a.exr"},
         {"ofxTuringPattern_A", "--size=8x6", "--time=3", "--out=@a.exr"},
         "a.exr",
         {"ofxTuringPattern_A", "--bogus", "--out", "@a.exr"},
         {"ofxTuringPattern_A", "--out", "@a.exr", "--size"},
         "--size",
         {"ofxTuringPattern_A", "--time", "1.5.2", "--out", "@a.exr"},
         "bad number '1.5.2' for --time",
         {"ofxTuringPattern_A", "--time=1", "--time", "2", "--out", "@a.exr"},
         "--time",
         {"ofxTuringPattern_B", "--size", "8x6", "--tex0", "@missing", "--out", "@b.exr"},
         {"ofxTuringPattern_A", "--size", "8x6", "--out", "@nowhere/out.png"}},
        // Its dry run makes every check and prints its plan without
        // rendering; it reads no file of its own.
        {"render-farm",
         RENDER_FARM,
         {},
         {"--dry-run", "--chunks", "2", "--to", "1", "--out", "@x.mp4"},
         {"--dry-run", "--chunks=2", "--to=1", "--out=@x.mp4"},
         "",
         {"--bogus", "--out", "@x.mp4"},
         {"--out", "@x.mp4", "--chunks"},
         "--chunks",
         {"--chunks", "2x", "--out", "@x.mp4"},
         "bad chunk count '2x' for --chunks",
         {"--chunks", "2", "--out", "@x.mp4", "--chunks=3"},
         "--chunks",
         {},
         {"--out", "@nowhere/out.mp4"}},
    };
}

// Test names carry the tool's name; the whole record would be noise.
void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

class ToolCommandLine : public ToolFolderTest, public testing::WithParamInterface<Tool> {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a tool reads it.
        std::ofstream(folder / "in.tracks") << source;
    }

    // "@NAME" anywhere in the word becomes the path of NAME.
    std::string expanded(std::string word) const {
        // Only the sign itself is replaced, so --out=@plot.svg keeps its --out= in front of the
        // path.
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
        // One line end closes the message and one the hint, so anything more on stderr fails.
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 2) << failed.err;
    }

    // A file fault: exit 1, the path and the system's reason.
    void expectFileFault(const Words& words, const std::string& message) const {
        SCOPED_TRACE(testing::PrintToString(words));
        const ToolRun failed = run(words);
        EXPECT_EQ(failed.code, 1);
        // Compared as a whole: the one line, with nothing before or after it.
        EXPECT_EQ(failed.err, GetParam().name + ": " + message + "\n");
    }
};

TEST_P(ToolCommandLine, AnOptionWithItsValueJoinedByEqualsIsTheSameAsSpaced) {
    const Tool& tool = GetParam();
    const ToolRun spaced = run(tool.spaced);
    ASSERT_EQ(spaced.code, 0) << spaced.err;
    // Read before the second run, which writes to the same path.
    const std::string first = tool.result.empty() ? spaced.out : readFile(at(tool.result));
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(first.empty());
    // Removes the first part of the result's path, for built/sync_a.track the whole folder built,
    // so that the second run cannot pass on what the first one left.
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

// ---- the same wording on every binary ---------------------------------------------

// A tool as its command line starts, and the words that make each fault of
// the shared parser on it: a flag and a valued option of its own.
struct Binary {
    std::string name;
    std::string path;
    Words lead;            // before the words tried: a command, a pass
    std::string flag;      // "" when it has none
    std::string valued;    // an option that takes one value
    std::string valueHint; // as the missing value's message names it
    std::string shared;    // the start of several options' names; "" when none
    std::string couldBe;   // those options, as the message lists them
};

std::vector<Binary> binaries() {
    return {
        {"capture", CAPTURE_TOOL, {}, "headless", "fps", "N", "f", "--fps, --from, --frames"},
        {"preview", PREVIEW_TOOL, {}, "paused", "from", "S", "p", "--paused, --program, --piece"},
        {"fxrun", FXRUN_TOOL, {"ofxTuringPattern_A"}, "source", "out", "FILE", "t", "--time, --tracks, --tex0, --tex1"},
        {"tracks eval", TRACKS_TOOL, {"eval"}, "seconds", "step", "ROWS", "s", "--step, --seconds"},
        {"tracks plot", TRACKS_TOOL, {"plot"}, "", "out", "FILE.svg", "", ""},
        {"tracks build", TRACKS_TOOL, {"build"}, "", "out", "DIR", "", ""},
        {"tracks dump", TRACKS_TOOL, {"dump"}, "", "", "", "", ""},
    };
}

void PrintTo(const Binary& binary, std::ostream* out) { *out << binary.name; }

class EveryBinary : public ToolFolderTest, public testing::WithParamInterface<Binary> {
protected:
    ToolRun run(const Words& words) const {
        Words all = GetParam().lead;
        all.insert(all.end(), words.begin(), words.end());
        return runTool(GetParam().path, all);
    }
};

// Exit 2, nothing on stdout, and on stderr exactly the message and the hint.
TEST_P(EveryBinary, WordsEachFaultOfTheCommandLineAlike) {
    const Binary& tool = GetParam();
    struct Case {
        Words words;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-xyz"}, "unknown option '-x'"},
        {{"---x"}, "unknown option '---x'"},
        {{"--=x"}, "unknown option '--'"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--version=1"}, "option '--version' takes no value"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
        // The words as typed, their control bytes escaped: nothing of them
        // reaches the terminal raw, and a short option is a whole character.
        {{"--bogus\x1b[2J\r"}, "unknown option '--bogus\\e[2J\\r'"},
        {{"--\xc2\x9bx=\x07"}, "unknown option '--\\xc2\\x9bx'"},
        {{"-\xc3\xa9"}, "unknown option '-\xc3\xa9'"},
        {{"-\xf0\x9f\x98\x80x"}, "unknown option '-\xf0\x9f\x98\x80'"},
        {{"-\xf0"}, "unknown option '-\\xf0'"},
    };
    if (!tool.shared.empty())
        cases.push_back(
            {{"--" + tool.shared}, "option '--" + tool.shared + "' is ambiguous: it could be " + tool.couldBe});
    if (!tool.flag.empty()) {
        cases.push_back({{"--" + tool.flag + "=yes"}, "option '--" + tool.flag + "' takes no value"});
        cases.push_back({{"--" + tool.flag, "--" + tool.flag}, "option '--" + tool.flag + "' is given twice"});
    }
    if (!tool.valued.empty()) {
        const std::string option = "--" + tool.valued;
        cases.push_back({{option}, "option '" + option + "' needs a value (" + option + " " + tool.valueHint + ")"});
        cases.push_back({{option, "1", option + "=2"}, "option '" + option + "' is given twice"});
        // An abbreviation is the option it stands for.
        cases.push_back(
            {{option.substr(0, option.size() - 1), "1", option, "2"}, "option '" + option + "' is given twice"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const ToolRun failed = run(c.words);
        EXPECT_EQ(failed.code, 2);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, tool.name + ": " + c.message + "\nTry '" + tool.name + " --help'.\n");
    }
}

// Every help starts with its usage and ends with the one paragraph of exit
// codes; -h, --help and an abbreviation of it print the same.
TEST_P(EveryBinary, HelpStartsWithUsageAndEndsWithTheExitCodes) {
    const Binary& tool = GetParam();
    const std::string exitCodes = "\n\nExit codes: 0 done; 1 an input file missing, unreadable or malformed, or\n"
                                  "an output not written; 2 a wrong command line; 130 stopped by Ctrl-C.\n";
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: " + tool.name + " ")) << help.out;
    EXPECT_TRUE(help.out.ends_with(exitCodes)) << help.out;
    EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '%'), 0) << "a format left in the text";
    for (const Words& other : {Words{"-h"}, Words{"--he"}, Words{"-hx"}}) {
        if (tool.name == "capture" && other[0] == "--he") continue; // --headless too
        EXPECT_EQ(run(other).out, help.out) << other[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Each, EveryBinary, testing::ValuesIn(binaries()),
                         [](const testing::TestParamInfo<Binary>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

// Each option that a help's option lines show (a line that starts with
// "  -"), on every tool and command, is one the tool takes: given with an
// empty value it is refused for its value, never as unknown. That the
// table's every option is in the help the help itself checks as it is
// printed: a disagreement fails --help with exit code 1.
TEST(EveryBinary, EachOptionTheHelpShowsIsOneTheToolTakes) {
    const struct {
        std::string path;
        Words lead;
        size_t fewest; // options shown, at least
    } tools[] = {
        {CAPTURE_TOOL, {}, 28},     {RENDER_FARM, {}, 25},
        {PREVIEW_TOOL, {}, 8},      {FXRUN_TOOL, {"ofxTuringPattern_A"}, 14},
        {TRACKS_TOOL, {"eval"}, 5},
    };
    ChildOptions options;
    options.noDisplay = true;
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.path + " " + testing::PrintToString(tool.lead));
        Words words = tool.lead;
        words.push_back("--help");
        const ToolRun help = runTool(tool.path, words, options);
        ASSERT_EQ(help.code, 0) << help.err;
        std::vector<std::string> shown;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("  -")) continue;
            for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
                const size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
                shown.push_back(line.substr(at, end - at));
            }
        }
        EXPECT_GE(shown.size(), tool.fewest) << help.out;
        for (const std::string& option : shown) {
            Words tried = tool.lead;
            tried.push_back(option + "=");
            const ToolRun run = runTool(tool.path, tried, options);
            EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << option << ": " << run.err;
            EXPECT_EQ(run.err.find("ambiguous"), std::string::npos) << option << ": " << run.err;
            EXPECT_NE(run.code, 0) << option;
        }
    }
}

TEST(EveryBinary, TracksWithoutACommandHelpsAndEndsWithTheExitCodes) {
    const ToolRun help = runTool(TRACKS_TOOL, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: tracks build ")) << help.out;
    EXPECT_TRUE(help.out.ends_with("\n\nExit codes: 0 done; 1 an input file missing, unreadable or malformed, or\n"
                                   "an output not written; 2 a wrong command line; 130 stopped by Ctrl-C.\n"))
        << help.out;
}

// ---- options of several words, repeated options, seconds ----------------------------

using SeveralWords = ToolFolderTest;

// The preview stops at its first file fault, before a window: exit 1 and
// "cannot read" show that the line before it was taken whole.
TEST_F(SeveralWords, PreviewTakesTwoWordsForLoopAndOneProgramPerPass) {
    std::ofstream(at("in.tracks")) << source;
    std::ofstream(at("a.frag")) << "void main() {}\n";
    struct Case {
        Words words;
        int code;
        std::string err;
    };
    const std::string missing = "preview: cannot read " + at("missing") + ": No such file or directory\n";
    const std::string hint = "\nTry 'preview --help'.\n";
    const Case cases[] = {
        {{"--loop", "5", "8", "--tracks", at("missing")}, 1, missing},
        {{"--loop=5", "8", "--tracks", at("missing")}, 1, missing},
        {{"--loop", "5"}, 2, "preview: option '--loop' needs 2 values (--loop A B)" + hint},
        {{"--loop", "5", "--paused"},
         2,
         "preview: --loop: bad time '--paused'; give seconds from 0 to 1000000, as 12.5" + hint},
        {{"--loop", "5", "8", "--loop", "1", "2"}, 2, "preview: option '--loop' is given twice" + hint},
        {{"--tracks", at("in.tracks"), "--program", "ofxFrontSide=" + at("a.frag"), "--program",
          "ofxTuringPattern=" + at("missing")},
         1,
         missing},
        {{"--program", "ofxFrontSide=" + at("a.frag"), "--prog=ofxFrontSide=" + at("a.frag")},
         2,
         "preview: --program: ofxFrontSide given twice" + hint},
        // Seconds as every tool reads them: exact, with or without an s,
        // falling on the first frame at or after them (5.001 s is frame 301
        // at 60 fps, a frame after 5 s).
        {{"--from", "12.5s", "--tracks", at("missing")}, 1, missing},
        {{"--loop", "5", "5.001", "--tracks", at("missing")}, 1, missing},
        {{"--loop", "5", "5"}, 2, "preview: --loop: B must come at least a frame after A" + hint},
        {{"--from", "1e3"}, 2, "preview: --from: bad time '1e3'; give seconds from 0 to 1000000, as 12.5" + hint},
        {{"--from", "0.0000001"},
         2,
         "preview: --from: bad time '0.0000001'; give seconds from 0 to 1000000, as 12.5" + hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const ToolRun ran = runTool(PREVIEW_TOOL, c.words);
        EXPECT_EQ(ran.code, c.code);
        EXPECT_EQ(ran.err, c.err);
        EXPECT_EQ(ran.out, "");
    }
}

// Capture reads its times as the preview does; a fault in --out (checked
// after the times) shows that a time was taken.
TEST_F(SeveralWords, CaptureReadsSecondsAsEveryToolDoes) {
    const std::string hint = "\nTry 'capture --help'.\n";
    const std::string laterFault =
        "capture: --out 'x.avi': give a video file ending in .mp4, .mkv or .mov, or a folder ending in /" + hint;
    struct Case {
        const char* time;
        bool taken;
    };
    for (const Case& c : {Case{"1.5", true}, Case{"1.5s", true}, Case{".25", true}, Case{"0.000001", true},
                          Case{"1e3", false}, Case{"-1", false}, Case{"1.0000001", false}, Case{"s", false}}) {
        SCOPED_TRACE(c.time);
        const ToolRun ran = runTool(CAPTURE_TOOL, {"--from", c.time, "--out", "x.avi"});
        EXPECT_EQ(ran.code, 2);
        EXPECT_EQ(ran.err, c.taken ? laterFault
                                   : "capture: bad time '" + std::string(c.time) +
                                         "' for --from: give seconds, a decimal number of at least 0 with at most "
                                         "six decimals" +
                                         hint);
    }
}

} // namespace
