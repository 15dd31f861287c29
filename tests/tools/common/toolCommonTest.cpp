// The shared command line read word by word, and the shared seconds: what
// every tool's parse gives for a table of lines, and how a time is read and
// falls on a frame; outside text as it is shown on a terminal; a child
// program found and started as the shell would, or why not; SHA-256 as
// other programs compute it; the durations the tools show.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "childProcess.h"
#include "pieceSeconds.h"
#include "pieceText.h"
#include "pieceTime.h"
#include "toolCommandLine.h"
#include "toolHash.h"

namespace {

using Words = std::vector<std::string>;

const ToolOption options[] = {
    {"from", "S"}, {"loop", "A B", 2}, {"paused"}, {"program", "PASS=FILE", 1, true}, {"to", "E"}, {"tone", "HZ"},
};

struct Parse {
    std::optional<int> stop;
    ToolCommandLine line;
    std::string out, err;
};

Parse parse(Words words) {
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Parse p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.stop = parseToolCommandLine("tool", "Usage: tool\n", int(words.size()), argv.data(), options, p.line);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

TEST(ToolParser, AnOptionOfSeveralWordsTakesTheNextWordsWhateverTheyLookLike) {
    struct Case {
        Words words;
        Words loop;
        Words operands;
    };
    for (const Case& c : {Case{{"--loop", "5", "8"}, {"5", "8"}, {}}, Case{{"--loop=5", "8", "x"}, {"5", "8"}, {"x"}},
                          Case{{"--lo", "-1", "--paused"}, {"-1", "--paused"}, {}},
                          Case{{"a", "--loop", "", "--", "b"}, {"", "--"}, {"a", "b"}}}) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Parse p = parse(c.words);
        ASSERT_FALSE(p.stop) << p.err;
        EXPECT_EQ(p.line.valueWords("loop"), c.loop);
        EXPECT_EQ(p.line.value("loop"), c.loop[0]);
        EXPECT_EQ(p.line.operands, c.operands);
        EXPECT_FALSE(p.line.has("paused"));
    }
    EXPECT_EQ(parse({"--paused"}).line.valueWords("loop"), Words{});
}

TEST(ToolParser, ARepeatableOptionKeepsEachValueInOrderAndOthersStillComeOnce) {
    const Parse p = parse({"--program", "A=a.frag", "--paused", "--program=B=b.frag", "--prog", "C=c"});
    ASSERT_FALSE(p.stop) << p.err;
    EXPECT_EQ(p.line.values("program"), (Words{"A=a.frag", "B=b.frag", "C=c"}));
    EXPECT_EQ(p.line.value("program"), "A=a.frag");
    ASSERT_EQ(p.line.given.size(), 4u);
    EXPECT_EQ(p.line.given[1], (std::pair<std::string, std::string>{"paused", ""}));
    EXPECT_EQ(p.line.givenWords.size(), p.line.given.size());
    EXPECT_EQ(parse({"--from", "1"}).line.values("program"), Words{});
}

TEST(ToolParser, AWholeNameWinsOverLongerOnesItBegins) {
    const Parse p = parse({"--to", "3", "--ton=440"});
    ASSERT_FALSE(p.stop) << p.err;
    EXPECT_EQ(p.line.value("to"), "3");
    EXPECT_EQ(p.line.value("tone"), "440");
}

// Each fault: its message after "tool: ", the hint, exit code 2, nothing on
// stdout; the first fault from the left is the one told.
TEST(ToolParser, FaultsAreToldOnceWithTheHintAndExitCode2) {
    struct Case {
        Words words;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x", "--bogus"}, "unknown option '-x'"},
        {{"-xh"}, "unknown option '-x'"},
        {{"--=1"}, "unknown option '--'"},
        {{"---from"}, "unknown option '---from'"},
        {{"--t", "1"}, "option '--t' is ambiguous: it could be --to, --tone"},
        {{"--p"}, "option '--p' is ambiguous: it could be --paused, --program"},
        {{"--from"}, "option '--from' needs a value (--from S)"},
        {{"--loop"}, "option '--loop' needs 2 values (--loop A B)"},
        {{"--loop", "5"}, "option '--loop' needs 2 values (--loop A B)"},
        {{"--loop=5"}, "option '--loop' needs 2 values (--loop A B)"},
        {{"--paused=yes"}, "option '--paused' takes no value"},
        {{"--paus=yes"}, "option '--paus' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--version=1"}, "option '--version' takes no value"},
        {{"--from", "1", "--fr", "2"}, "option '--from' is given twice"},
        {{"--loop", "1", "2", "--loop=3", "4"}, "option '--loop' is given twice"},
        {{"--paused", "--paused", "--bogus"}, "option '--paused' is given twice"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
        {{"--program="}, "option '--program' needs a value (--program PASS=FILE), not an empty one"},
        {{"--program", "A=a", "--program", ""},
         "option '--program' needs a value (--program PASS=FILE), not an empty one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Parse p = parse(c.words);
        EXPECT_EQ(p.stop, std::optional<int>(toolBadUsage));
        EXPECT_EQ(p.err, "tool: " + c.message + "\nTry 'tool --help'.\n");
        EXPECT_EQ(p.out, "");
    }
}

// Only a file or a folder cannot be empty; any other value is the tool's to
// read, as a time or a word of --loop.
TEST(ToolParser, AnEmptyValueIsKeptWhereItNamesNoFile) {
    const Parse p = parse({"--from=", "--loop", "", "2"});
    ASSERT_FALSE(p.stop) << p.err;
    EXPECT_TRUE(p.line.has("from"));
    EXPECT_EQ(p.line.value("from"), "");
    EXPECT_EQ(p.line.valueWords("loop"), (Words{"", "2"}));
}

TEST(ToolParser, HelpAndVersionAnswerWhereverTheyComeFirst) {
    for (const Words& words : {Words{"-h"}, Words{"--help"}, Words{"--he"}, Words{"-hx"},
                               Words{"--from", "1", "--help"}, Words{"--from", "--help"}, Words{"--help", "--bogus"}}) {
        SCOPED_TRACE(testing::PrintToString(words));
        const Parse p = parse(words);
        // "--from --help" gives --from the value "--help": no help.
        if (words.size() == 2 && words[0] == "--from") {
            EXPECT_FALSE(p.stop);
            EXPECT_EQ(p.line.value("from"), "--help");
            continue;
        }
        EXPECT_EQ(p.stop, std::optional<int>(toolDone));
        EXPECT_EQ(p.out, "Usage: tool\n");
        EXPECT_EQ(p.err, "");
    }
    const Parse version = parse({"--vers"});
    EXPECT_EQ(version.stop, std::optional<int>(toolDone));
    EXPECT_EQ(version.out, toolVersionText("tool") + "\n");
}

TEST(ToolParser, OperandsKeepTheirOrderAndAfterDashDashNothingIsAnOption) {
    const Parse p = parse({"a", "-", "", "--from", "1", "b", "--", "--paused", "-h"});
    ASSERT_FALSE(p.stop) << p.err;
    EXPECT_EQ(p.line.operands, (Words{"a", "-", "", "b", "--paused", "-h"}));
    EXPECT_FALSE(p.line.has("paused"));
}

// ---- seconds -------------------------------------------------------------------

// The help's option lines made from the table: each form beside its first
// line, or above it when the form leaves no room; a form within the lines;
// one placing that tells of several options; and every way a help and its
// table can disagree, each told by the option's name.
TEST(ToolHelp, TheOptionLinesComeFromTheTableAndADisagreementIsToldByName) {
    const ToolOption table[] = {
        {.name = "fps", .value = "N", .help = "frames per second"},
        {.name = "from", .value = "S", .help = "the first frame\nin seconds", .shown = "--from S, --to E"},
        {"to", "E"},
        {.name = "contact-sheet", .value = "FILE.png", .help = "thumbnails"},
        {.name = "out",
         .value = "FILE|DIR/",
         .help = "a video\n--out DIR/\tframes\nnamed by number",
         .shown = "--out FILE"},
        {.name = "quiet", .help = "say less"},
    };
    const struct {
        std::string text;
        std::string help;
        std::vector<std::string> faults;
    } cases[] = {
        {"Options:\n@12 fps\n@12 from,to\n@12 contact-sheet\n@12 out\n@12 quiet\n@12 help\nThe end.\n",
         "Options:\n"
         "  --fps N   frames per second\n"
         "  --from S, --to E\n"
         "            the first frame\n"
         "            in seconds\n"
         "  --contact-sheet FILE.png\n"
         "            thumbnails\n"
         "  --out FILE\n"
         "            a video\n"
         "  --out DIR/\n"
         "            frames\n"
         "            named by number\n"
         "  --quiet   say less\n"
         "  -h, --help\n"
         "            print this text and stop\n"
         "The end.\n",
         {}},
        {"@23 fps\n@23 from,to\n@23 version\n@23 contact-sheet\n@23 out\n@23 quiet",
         "  --fps N              frames per second\n"
         "  --from S, --to E     the first frame\n"
         "                       in seconds\n"
         "  --version            print the version and stop\n"
         "  --contact-sheet FILE.png\n"
         "                       thumbnails\n"
         "  --out FILE           a video\n"
         "  --out DIR/           frames\n"
         "                       named by number\n"
         "  --quiet              say less\n",
         {}},
        // Without a placing the text is as written, to the byte.
        {"Usage: x [--fps N]\n\n  --from S   the first frame", "", {}},
        {"@9 fps\n@9 fps\n@9 from,to,speed\n@9 to\n@9 to,quiet\n@x out\n@9 from\n",
         "",
         {"--fps: placed in the help twice", "--speed: placed in the help, but not an option",
          "--to: placed in the help twice", "--to: placed in the help twice",
          "--quiet: told with --to, but it has lines of its own", "--from: placed in the help twice",
          "--contact-sheet: placed nowhere in the help", "--out: placed nowhere in the help",
          "--quiet: placed nowhere in the help"}},
        {"@9 fps\n@9 contact-sheet,from\n@9 out\n@9 to\n@9 quiet\n",
         "",
         {"--from: told with --contact-sheet, but it has lines of its own",
          "--to: placed in the help with no lines of its own", "--from: placed nowhere in the help",
          "--to: placed nowhere in the help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> faults;
        const std::string help = toolHelpText(c.text, table, faults);
        EXPECT_EQ(faults, c.faults);
        if (c.faults.empty()) {
            EXPECT_EQ(help, c.help.empty() ? c.text : c.help);
        }
    }
}

TEST(ToolSeconds, ReadExactlyInWholeMicrosecondsWithOrWithoutAnS) {
    struct Case {
        const char* text;
        int64_t microseconds;
    };
    for (const Case& c : {Case{"0", 0}, Case{"90", 90'000'000}, Case{"1.5", 1'500'000}, Case{".25", 250'000},
                          Case{"1.", 1'000'000}, Case{"12.5s", 12'500'000}, Case{"0.000001", 1}, Case{"1.1", 1'100'000},
                          Case{"999999999.999999", 999'999'999'999'999}}) {
        Seconds s{-1};
        EXPECT_TRUE(parseSeconds(c.text, s)) << c.text;
        EXPECT_EQ(s.microseconds, c.microseconds) << c.text;
    }
    for (const char* bad : {"", ".", "s", ".s", "-1", "+1", "1e3", "1.2345678", "1,5", "nan", "inf", "0x10", " 1", "1 ",
                            "1ss", "1S", "s1", "1234567890"}) {
        Seconds s;
        EXPECT_FALSE(parseSeconds(bad, s)) << "'" << bad << "'";
    }
    EXPECT_EQ(formatSeconds(Seconds{90'000'000}), "90");
    EXPECT_EQ(formatSeconds(Seconds{16'667}), "0.016667");
    EXPECT_EQ(formatSeconds(Seconds{1'500'000}), "1.5");
}

// ceil(t * fps), worked out by hand: a frame k is shown from k / fps on.
TEST(ToolSeconds, ATimeFallsOnTheFirstFrameAtOrAfterIt) {
    struct Case {
        const char* text;
        int fps;
        int64_t frame;
    };
    for (const Case& c : {Case{"0", 60, 0}, Case{"1.1", 60, 66}, Case{"1.15", 60, 69}, Case{"0.005", 60, 1},
                          Case{"0.016666", 60, 1}, Case{"0.016667", 60, 2}, Case{"5.001", 60, 301},
                          Case{"102.983", 60, 6179}, Case{"1.1", 30, 33}, Case{"2.5s", 24, 60}}) {
        Seconds s;
        ASSERT_TRUE(parseSeconds(c.text, s)) << c.text;
        EXPECT_EQ(firstFrameAt(s, c.fps), c.frame) << c.text << " at " << c.fps;
    }
    EXPECT_EQ(formatSeconds(frameStart(61, 60)), "1.016666");
    EXPECT_EQ(frameStart(66, 60).microseconds, 1'100'000);
    // A frame's own start falls on it.
    for (int64_t k : {0, 1, 59, 61, 6179}) EXPECT_EQ(firstFrameAt(frameStart(k, 60), 60), k) << k;
}

// One frame must start before the end of the music: frame 6183 of a music
// of 103.047 s starts at 103.05 s, after it; frame 6182 at 103.033333 s.
TEST(ToolSeconds, AStillFrameMustStartBeforeTheEndOfTheMusic) {
    const Seconds length{103'047'000};
    EXPECT_EQ(stillFrameFault("--at", Seconds{103'020'000}, 60, length), ""); // frame 6182
    EXPECT_EQ(stillFrameFault("--at", Seconds{103'050'000}, 60, length),
              "--at 103.05 falls on frame 6183, not before the end of the music, at 103.047 s");
    EXPECT_EQ(stillFrameFault("?t=", Seconds{99'999'000'000}, 60, length),
              "?t=99999 falls on frame 5999940, not before the end of the music, at 103.047 s");
    // A music of unknown length refuses nothing.
    EXPECT_EQ(stillFrameFault("--at", Seconds{99'999'000'000}, 60, Seconds{}), "");
}

// The durations that the estimate, the progress line and the contact sheet
// show, each worked out by hand.
TEST(PieceTime, ADurationIsWrittenInEachFormAsTheToolsShowIt) {
    struct Case {
        int64_t hundredths;
        ClockForm form;
        const char* text;
    };
    for (const Case& c :
         {Case{0, ClockForm::minutes, "0:00"}, Case{500, ClockForm::minutes, "0:05"},
          Case{25'000, ClockForm::minutes, "4:10"}, Case{450'300, ClockForm::minutes, "75:03"},
          Case{359'900, ClockForm::hours, "59:59"}, Case{360'000, ClockForm::hours, "1:00:00"},
          Case{390'700, ClockForm::hours, "1:05:07"}, Case{3'600'000, ClockForm::hours, "10:00:00"},
          Case{0, ClockForm::hundredths, "0:00.00"}, Case{250, ClockForm::hundredths, "0:02.50"},
          Case{10'298, ClockForm::hundredths, "1:42.98"}, Case{360'001, ClockForm::hundredths, "60:00.01"}}) {
        EXPECT_EQ(clockText(c.hundredths, c.form), c.text) << c.hundredths;
    }
}

// Written out by hand: what each kind of byte becomes.
TEST(ToolText, ControlBytesAndMalformedUtf8AreShownEscapedAndTheRestAsItIs) {
    using namespace std::string_literals;
    const struct {
        std::string raw, shown;
    } cases[] = {
        {"plain text, a/b\\c ~", "plain text, a/b\\c ~"},
        {"\x1b]0;title\x07\x1b[2J", "\\e]0;title\\x07\\e[2J"},
        {"line\r\nnext\tcell", "line\\r\\nnext\\tcell"},
        {"cut\0here"s, "cut\\0here"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},                          // the C1 control CSI, in UTF-8
        {"-\xf0", "-\\xf0"},                       // a sequence cut short
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", // overlong, a surrogate, past U+10FFFF
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
        {"\xef\xbb\xbfkey", "\xef\xbb\xbfkey"}, // a byte-order mark is a printable character
    };
    for (const auto& c : cases) EXPECT_EQ(shownText(c.raw), c.shown) << c.shown;
}

// Each program as the name finds it on PATH: the first place that can run
// it, past one that cannot; the reason when none can; its last line, with
// control bytes escaped, when it fails.
TEST(ToolChildProcess, FindsItsProgramAsTheShellWouldAndSaysWhyItDidNotRun) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("childProcess." + std::to_string(getpid()));
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    const auto script = [&](const fs::path& path, const char* text, fs::perms perms) {
        std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
        fs::permissions(path, perms);
    };
    script(folder / "a/prog", "exit 5", fs::perms::owner_read | fs::perms::owner_write);
    script(folder / "b/prog", "printf 'half\\033[2J\\n' >&2; exit 3", fs::perms::owner_all);
    script(folder / "a/only", "exit 0", fs::perms::owner_read);
    const std::string path = getenv("PATH");
    setenv("PATH", ((folder / "a").string() + ":" + (folder / "b").string() + ":" + path).c_str(), 1);
    const struct {
        Words args;
        bool started;
        std::string error;
        int code = -1;
    } cases[] = {
        {{"prog"}, true, "prog failed (exit status 3): half\\e[2J", 3},
        {{"only"}, false, "cannot start only: Permission denied"},
        {{"no-such-program"}, false, "cannot start no-such-program: No such file or directory"},
        {{(folder / "b/none").string()},
         false,
         "cannot start " + (folder / "b/none").string() + ": No such file or directory"},
        {{"sh", "-c", "exit 0"}, true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ChildProcess child;
        std::string error;
        const bool started = child.start(c.args, false, error);
        EXPECT_EQ(started, c.started);
        if (started) {
            EXPECT_EQ(child.finish(error), c.code == 0);
            EXPECT_EQ(child.exitCode(), c.code);
        }
        EXPECT_EQ(error, c.error);
    }
    setenv("PATH", path.c_str(), 1);
    fs::remove_all(folder);
}

// The digests of the standard's own examples, and of bytes of every value
// given in pieces of odd sizes against what coreutils' sha256sum prints
// for the same bytes.
TEST(ToolHash, GivesTheStandardDigestWhateverThePiecesTheBytesComeIn) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += char((i * 7 + i / 256) & 255);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("toolHash." + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << bytes;
    ChildProcess sum;
    std::string error;
    ASSERT_TRUE(sum.start({"sha256sum", file.string()}, {.keepOutput = true}, error)) << error;
    ASSERT_TRUE(sum.finish(error)) << error;
    std::filesystem::remove(file);
    Sha256 hash;
    for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 3 + 1)
        hash.add(std::string_view(bytes).substr(at, size));
    EXPECT_EQ(hash.hexDigest(), sum.output().substr(0, 64));
}

} // namespace
