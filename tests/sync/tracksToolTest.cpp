// The tracks tool, run as a program on files in a temporary folder.
#include "trackFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sync.h"
#include "testFiles.h"
#include "toolRun.h"

namespace fs = std::filesystem;

namespace {

// Well-formed XML: one root, tags nested and closed, attributes quoted,
// no stray '<' or '&' in text.
class XmlChecker {
public:
    explicit XmlChecker(const std::string& text) : text(text) {}

    // Returns an empty string for well-formed text, otherwise the first fault met. It is good for
    // one call: the cursor is not rewound, so a second call would start at the end and answer "no
    // root element".
    std::string fault() {
        std::vector<std::string> open;
        int roots = 0;
        while (at < text.size()) {
            if (text[at] != '<') {
                if (!plainText()) return "bad character data at " + std::to_string(at);
                continue;
            }
            // Must come before the tag is read: word() stops at '?' and '!', so a declaration or
            // comment would otherwise be reported as a tag without a name.
            if (skipped("<?", "?>") || skipped("<!--", "-->")) continue;
            bool closing = text.compare(at, 2, "</") == 0;
            at += closing ? 2 : 1;
            std::string name = word();
            if (name.empty()) return "a tag without a name at " + std::to_string(at);
            if (closing) {
                spaces();
                // The order of the tests matters: back() on an empty vector is undefined, and
                // take('>') moves the cursor, so it comes last. Comparing with the innermost open
                // name is what catches crossed tags such as <a><b></a>.
                if (open.empty() || open.back() != name || !take('>')) return "bad closing tag " + name;
                open.pop_back();
                continue;
            }
            // An element met while nothing is open is a root. For <a/><b/> the stack is empty both
            // times, so the second one raises roots to 2 and is refused.
            if (open.empty()) {
                if (++roots > 1) return "more than one root element";
                rootName = name;
            }
            if (!attributes()) return "bad attributes in " + name;
            // attributes() stops on '>' or '/' without consuming it. A '>' leaves the element open
            // until its closing tag; "/>" is consumed in the next condition and pushes nothing,
            // because such an element has no closing tag to pop it.
            if (take('>')) {
                open.push_back(name);
            } else if (!(take('/') && take('>'))) {
                return "unclosed tag " + name;
            }
        }
        if (!open.empty()) return "unclosed element " + open.back();
        return roots == 1 ? "" : "no root element";
    }

    // Filled in by fault() when it meets the first element, and empty before that, so read it
    // after the call.
    std::string rootName;

private:
    // A reference and not a copy: the checked string has to outlive the checker, so give the
    // constructor a named string, not a temporary.
    const std::string& text;
    // The cursor shared by all the helpers. Each moves it past what it recognised, and the next
    // one goes on from there.
    std::size_t at = 0;

    // Consumes the character when it matches and otherwise leaves the cursor alone. That lets
    // callers chain calls with && and ||, as in take('/') && take('>').
    bool take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // bytes above 127 are where char is signed.
    void spaces() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    // Gives an empty string, with the cursor unmoved, when it does not stand on a name character;
    // callers take that as a missing name.
    std::string word() {
        std::size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                    text[at] == ':' || text[at] == '_')) {
            ++at;
        }
        return text.substr(start, at - start);
    }
    bool skipped(const std::string& start, const std::string& end) {
        if (text.compare(at, start.size(), start) != 0) return false;
        std::size_t stop = text.find(end, at);
        at = stop == std::string::npos ? text.size() : stop + end.size();
        return true;
    }
    // Accepts the five predefined entities and moves past the one found. A bare '&' or a numeric
    // reference such as &#38; gives false, and in character data that is a fault.
    bool entity() {
        for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            if (text.compare(at, std::strlen(name), name) == 0) {
                at += std::strlen(name);
                return true;
            }
        }
        return false;
    }
    // Takes one character or one whole entity. The caller has already ruled out '<' and the end of
    // the text, so reading text[at] is within bounds.
    bool plainText() {
        if (text[at] == '&') return entity();
        ++at;
        return true;
    }
    bool attributes() {
        while (true) {
            spaces();
            // The end of the tag is left for fault() to consume. Running out of text also ends the
            // loop, but with false, since the tag was not closed.
            if (at >= text.size() || text[at] == '>' || text[at] == '/') return at < text.size();
            if (word().empty() || !take('=') || !take('"')) return false;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '<' || (text[at] == '&' && !entity())) return false;
                if (text[at] != '&') ++at;
            }
            if (!take('"')) return false;
        }
    }
};

// The fixture of these tests: sources, built files and plots go into the folder that the base
// class provides, and the tool is run as a child process whose exit code, stdout and stderr are
// compared.
class TracksTool : public ToolFolderTest {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test's body. With an empty
        // folder, folder / name would be a relative path, and the tests would write into the
        // working directory.
        ASSERT_FALSE(folder.empty());
    }

    ToolRun run(const std::vector<std::string>& arguments) { return runTool(TRACKS_TOOL, arguments); }

    fs::path source(const std::string& name, const std::string& text) {
        fs::path path = folder / name;
        writeFile(path, text);
        return path;
    }

    // Maps file names to their bytes. A map sorts the names, so two folders compare equal whatever
    // order directory_iterator gives. A folder that does not exist gives an empty map, the same as
    // an empty one; where the difference matters, a test has to ask fs::exists.
    static std::map<std::string, std::string> filesIn(const fs::path& directory) {
        std::map<std::string, std::string> files;
        if (fs::exists(directory)) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                files[entry.path().filename().string()] = readFile(entry.path());
            }
        }
        return files;
    }

    // The paths come in name order, taken from the map's keys, so the tool gets its arguments in
    // the same order on every run.
    std::vector<std::string> trackPaths(const fs::path& directory) {
        std::vector<std::string> paths;
        for (const auto& [name, bytes] : filesIn(directory)) {
            paths.push_back((directory / name).string());
        }
        return paths;
    }

    // dump, then build what dump printed: the files come back unchanged.
    void expectRoundTrip(const fs::path& built) {
        // All the files go to one dump, because their base name becomes the one base of the source
        // it prints. The final comparison covers names as well as bytes, so a lost base or track
        // name shows as a difference too.
        std::vector<std::string> arguments = {"dump"};
        for (const std::string& path : trackPaths(built)) arguments.push_back(path);
        ToolRun dumped = run(arguments);
        // An ASSERT in a helper returns from the helper alone, not from the test that called it.
        // Here that is enough, because the callers do nothing after this call.
        ASSERT_EQ(dumped.code, 0) << dumped.err;
        fs::path again = folder / "again";
        ToolRun rebuilt = run({"build", source("dumped.tracks", dumped.out).string(), "--out", again.string()});
        ASSERT_EQ(rebuilt.code, 0) << rebuilt.err << dumped.out;
        EXPECT_EQ(filesIn(again), filesIn(built));
    }
};

// A time in seconds is 16 rows a second, so 0.5s is row 8 and 2s is row 32. The values sit at the
// edges of a float: a negative zero, 3e38 just under the largest, 1e-45 for the smallest above
// zero, and NaNs given by their bits. The numeric kinds reach both ends of a signed byte, -128 and
// 127. B_2 has an underscore of its own, so its file name demo_B_2 must still divide after demo.
const char everyKindSource[] = "# every kind, seconds, negative rows, odd values\n"
                               "base demo\n"
                               "\n"
                               "track a\n"
                               "-16      -0       linear\n"
                               "0.5s     1.5      smoothstep   # row 8\n"
                               "1s       0.1      quadratic\n"
                               "2s       3e38     hold\n"
                               "100      1e-45    7\n"
                               "200      -1       -1\n"
                               "track B_2\n"
                               "0 nan 0\n"
                               "1 inf -128\n"
                               "2 -inf 127\n"
                               "3 nan(0x7fa00001) hold\n"
                               "track empty\n";

TEST_F(TracksTool, BuildWritesOneFileATrackInTheTrackFileFormat) {
    fs::path out = folder / "out";
    ToolRun built = run({"build", source("every.tracks", everyKindSource).string(), "--out", out.string()});
    ASSERT_EQ(built.code, 0) << built.err;
    std::map<std::string, std::string> files = filesIn(out);
    ASSERT_EQ(files.size(), 3u);
    // The comparison is of bytes, not of floats, so -0.0f in the first record is told apart from
    // 0.0f, which would compare equal as a number.
    EXPECT_EQ(
        files["demo_a.track"],
        trackFile(6,
                  {{-16, -0.0f, 1}, {8, 1.5f, 2}, {16, 0.1f, 3}, {32, 3e38f, 0}, {100, 1e-45f, 7}, {200, -1.0f, -1}}));
    // A plain nan is the quiet NaN 0x7fc00000. The bits 0x7fa00001 have the quiet bit clear, and
    // floating-point arithmetic on such a value may turn it into 0x7fe00001, so the payload has to
    // travel as bits.
    EXPECT_EQ(files["demo_B_2.track"], trackFile(4, {{0, std::bit_cast<float>(0x7fc00000u), 0},
                                                     {1, INFINITY, -128},
                                                     {2, -INFINITY, 127},
                                                     {3, std::bit_cast<float>(0x7fa00001u), 0}}));
    // A track without keys still gets its file, with a count of 0 and no records.
    EXPECT_EQ(files["demo_empty.track"], trackFile(0, {}));
}

TEST_F(TracksTool, DumpThenBuildGivesTheSameFilesByteForByte) {
    fs::path out = folder / "out";
    ASSERT_EQ(run({"build", source("every.tracks", everyKindSource).string(), "--out", out.string()}).code, 0);
    expectRoundTrip(out);
}

// Files not made by the tool: every kind byte and arbitrary value bits.
TEST_F(TracksTool, DumpThenBuildKeepsEveryKindByteAndEveryValueOfHandMadeFiles) {
    fs::path made = folder / "made";
    fs::create_directory(made);
    // The fixed seed gives the same bits on every run, as the standard defines this generator's
    // sequence, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<TrackRecord> records;
    for (int i = 0; i < 256; ++i) {
        // Rows climb by 3 from -300 to 465, which keeps them strictly ascending, while the kind
        // runs from -128 to 127. The cast to 32 bits is needed because the generator's result type
        // may be wider, and bit_cast demands equal sizes.
        records.push_back({i * 3 - 300, std::bit_cast<float>(static_cast<std::uint32_t>(random())),
                           static_cast<std::int8_t>(i - 128)});
    }
    writeFile(made / "odd_x.track", trackFile(256, records));
    // INT32_MAX is the last row there is: a source that names 2147483648, one more, is refused as
    // outside the rows. Both files share the base "odd", since one dump has one base.
    writeFile(made / "odd_y.track", trackFile(1, {{INT32_MAX, -0.0f, 3}}));
    expectRoundTrip(made);
}

// Lines count within the text; lines named in messages count in the whole
// file, the good track before the text included.
struct SourceFault {
    std::string text;
    int line; // 0: the fault is the whole file's
    // A part of what stderr must hold, not the whole message.
    std::string message;
    // False where the good track would cure the fault: a key before any track would belong to it,
    // and a source with no tracks would have one.
    bool afterAGoodTrack = true; // so that there would be something to write
};

std::vector<SourceFault> sourceFaults() {
    return {
        {"track s1\n0 1 linear\n16 2 sideways\n", 3, "unknown kind 'sideways'"},
        {"track s1\n0 1 128\n", 2, "unknown kind '128'"},
        {"track s1\n16 1 hold\n8 2 hold\n", 3, "rows must ascend"},
        {"track s1\n1s 1 hold\n16 2 hold\n", 3, "rows must ascend"},
        {"track s1\r\n0 1 hold\r\n0 2 hold\r\n", 3, "rows must ascend"},
        {"track s1\n0 1.5x hold\n", 2, "bad value '1.5x'"},
        {"track s1\n0 1e39 hold\n", 2, "out of range"},
        {"track s1\nabc 1 hold\n", 2, "bad row 'abc'"},
        {"track s1\n1.5 1 hold\n", 2, "bad row '1.5'"},
        {"track s1\nxs 1 hold\n", 2, "bad row 'xs'"},
        // An 's' after something makes a row seconds; alone it is a row.
        {"track s1\n1.5xs 1 hold\n", 2, "bad row '1.5xs' (seconds are written like 12.5s)"},
        {"track s1\ns 1 hold\n", 2, "bad row 's' (a whole number of rows, or seconds like 12.5s)"},
        {"track s1\n2147483648 1 hold\n", 2, "outside the rows"},
        {"track s1\n200000000s 1 hold\n", 2, "outside the rows"},
        {"# first\n0 1 hold\ntrack s1\n", 2, "key before any track", false},
        {"track s1\ntrack s2\ntrack s1\n", 3, "already defined on line 3"},
        {"track s1\n0 1\n", 2, "ROW VALUE KIND"},
        {"track s1\n0 1 hold extra\n", 2, "unexpected 'extra'"},
        {"track s/1\n", 1, "bad track name 's/1'"},
        {"track\n", 1, "'track NAME'"},
        {"base a\nbase b\ntrack s1\n", 2, "already given on line 3"},
        {"base my_sync\ntrack s1\n", 1, "bad base name 'my_sync'"},
        {"track s1\n0 1 hold\n\n\ntrack " + std::string(250, 'n') + "\n", 5, "longer than 259 characters"},
        {"base sync\n", 0, "no tracks", false},
    };
}

TEST_F(TracksTool, EverySourceFaultIsReportedWithItsLineAndNothingIsWritten) {
    fs::path out = folder / "out";
    fs::create_directory(out);
    // The name is the one that track s1 of the faulty sources would be written to, so a build that
    // wrote before it had checked the whole source would overwrite it.
    writeFile(out / "sync_s1.track", "old"); // left as it was
    for (const SourceFault& fault : sourceFaults()) {
        SCOPED_TRACE(fault.text);
        int before = fault.afterAGoodTrack ? 2 : 0;
        fs::path path = source("faulty.tracks", (before > 0 ? "track good\n0 1 hold\n" : "") + fault.text);
        ToolRun built = run({"build", path.string(), "--out", out.string()});
        EXPECT_EQ(built.code, 1);
        std::string where = path.string() + (fault.line > 0 ? ":" + std::to_string(fault.line + before) : "") + ": ";
        EXPECT_NE(built.err.find(where), std::string::npos) << built.err;
        EXPECT_NE(built.err.find(fault.message), std::string::npos) << built.err;
        // Comparing the whole folder rules out both a changed sync_s1.track and a new
        // sync_good.track from the faultless part of the source.
        EXPECT_EQ(filesIn(out), (std::map<std::string, std::string>{{"sync_s1.track", "old"}}));
    }
}

TEST_F(TracksTool, AllFaultsOfASourceAreReportedAtOnce) {
    fs::path path = source("faulty.tracks", "track s1\n0 1 sideways\n1 x hold\n2 3 hold\n1 2 hold\n");
    ToolRun built = run({"build", path.string(), "--out", (folder / "out").string()});
    EXPECT_EQ(built.code, 1);
    for (int line : {2, 3, 5}) {
        EXPECT_NE(built.err.find(path.string() + ":" + std::to_string(line) + ": "), std::string::npos) << built.err;
    }
    // The output folder itself must not be made either, so the source has to be checked before
    // anything is created.
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// What a source holds is shown, never acted on: an escape sequence (a
// window title, a cleared screen) and a NUL come out escaped and whole, in
// the file's name too; a byte-order mark at the start is no part of the
// first line.
TEST_F(TracksTool, EvalShowsASourcesControlBytesEscapedAndTakesAByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string file;
        // A std::string and not a pointer, because one text holds a NUL: it is built with its
        // length, 21 bytes, where a plain literal would end at the NUL.
        std::string text;
        std::string track;
        int code;
        std::string out;
        std::string err; // "@" stands for the source's path
    } cases[] = {
        {"a window title", "a.tracks", "track s1\n0 1 hold\n1\x1b]0;title\a 2 hold\n", "s1", 1, "",
         "tracks eval: @:3: bad row '1\\e]0;title\\x07' (a whole number of rows, or seconds like 12.5s)\n"},
        {"a cleared screen", "a.tracks", "track s1\n0 x\x1b[2J hold\n", "s1", 1, "",
         "tracks eval: @:2: bad value 'x\\e[2J' (a number like 1.5 or -2e3)\n"},
        {"a NUL", "a.tracks", std::string("track s1\n0 3\0zz hold\n", 21), "s1", 1, "",
         "tracks eval: @:2: bad value '3\\0zz' (a number like 1.5 or -2e3)\n"},
        {"a track name", "a.tracks", "track s1\n0 1 hold\n", "\r\x1b[2K", 1, "",
         "tracks eval: @: no track '\\r\\e[2K' (its tracks: s1)\n"},
        {"a file name", "a\x1b[2J.tracks", "track s1\n0 1 blink\n", "s1", 1, "",
         "tracks eval: @:2: unknown kind 'blink' (hold, linear, smoothstep, quadratic, or a number from -128 to "
         "127)\n"},
        {"a byte-order mark", "a.tracks", bom + "track s1\n0 1 linear\n16 2 hold\n", "s1", 0, "0 1\n8 1.5\n16 2\n", ""},
        {"a byte-order mark before a fault", "a.tracks", bom + "track s1\n0 x hold\n", "s1", 1, "",
         "tracks eval: @:2: bad value 'x' (a number like 1.5 or -2e3)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = source(c.file, c.text);
        std::string shownPath = (folder / c.file).string();
        // The shown name is written out by hand, not computed, so that the test does not repeat
        // the tool's escaping. It fits the one other file name in the table; a further name needs
        // its own shown form here.
        if (c.file != "a.tracks") shownPath = (folder / "a\\e[2J.tracks").string();
        // The step matters to the case that succeeds: from row 0 to 16 by 8 gives three lines,
        // with 1.5 halfway along the line from 1 to 2.
        const ToolRun evaluated = run({"eval", path.string(), c.track, "--step", "8"});
        EXPECT_EQ(evaluated.code, c.code) << evaluated.err;
        EXPECT_EQ(evaluated.out, c.out);
        std::string err = c.err;
        if (const size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, shownPath);
        // The whole of stderr is compared, so a raw control byte or an extra line anywhere in it
        // fails the case.
        EXPECT_EQ(evaluated.err, err);
        fs::remove(path);
    }
}

TEST_F(TracksTool, EvalPrintsTheValuesOfTheKindsFormulasRowByRow) {
    fs::path out = folder / "out";
    ASSERT_EQ(run({"build", source("e.tracks", "track e\n0 0 linear\n16 4 quadratic\n2s 8 hold\n").string(), "--out",
                   out.string()})
                  .code,
              0);
    // The formulas written out again, independent of the tool. Row 4 is a quarter of the way from
    // 0 to 4 and gives 1; row 24 is halfway through the quadratic piece and gives 4 + 4 * 0.25 =
    // 5. Before the first key its value holds, and from row 32 on the last one.
    auto expected = [](double row) {
        if (row < 0) return 0.0;
        if (row < 16) return 4 * (row / 16);
        if (row < 32) return 4 + 4 * std::pow((row - 16) / 16, 2);
        return 8.0;
    };
    struct {
        std::vector<std::string> options;
        // The rows expected for the options. From 1s to 1.5s is 16 to 24, and by 2.5 the last row
        // is 23.5, as 26 would pass the end. Without --from and --to the range runs from the first
        // key to the last, here 0 to 32.
        std::vector<double> rows;
    } cases[] = {
        {{"--from", "-4", "--to", "40", "--step", "4"}, {-4, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
        {{"--from", "1s", "--to", "1.5s", "--step", "2.5"}, {16, 18.5, 21, 23.5}},
        {{"--step", "16"}, {0, 16, 32}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"eval", (out / "sync_e.track").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ToolRun evaluated = run(arguments);
        ASSERT_EQ(evaluated.code, 0) << evaluated.err;
        std::istringstream lines(evaluated.out);
        for (double row : c.rows) {
            double printedRow = NAN;
            double value = NAN;
            ASSERT_TRUE(lines >> printedRow >> value) << evaluated.out;
            EXPECT_DOUBLE_EQ(printedRow, row);
            EXPECT_NEAR(value, expected(row), 1e-12) << "row " << row;
        }
        std::string rest;
        // Reading as many pairs as there are rows would not notice extra output, so anything still
        // left in the stream is a failure.
        EXPECT_FALSE(lines >> rest) << "more lines than rows: " << evaluated.out;
    }
}

// The digits from the first to the last that is not 0, the exponent left
// out: "1000" has 1, "-0.00625" 3, "1.5e-05" 2.
int significantDigits(const std::string& number) {
    const std::string mantissa = number.substr(0, number.find_first_of("eE"));
    const std::size_t first = mantissa.find_first_of("123456789");
    // A number without a digit from 1 to 9, such as "0", counts as one digit, so expectShortestOf
    // looks for nothing shorter.
    if (first == std::string::npos) return 1;
    int digits = 0;
    // Zeros between the first and last nonzero digit count, the point does not: "10.5" has 3.
    for (std::size_t i = first; i <= mantissa.find_last_of("123456789"); ++i) digits += mantissa[i] != '.';
    return digits;
}

// Each printed number reads back to exactly the double it stands for, and no
// text with fewer significant digits would: printf's correctly rounded %.Ng
// is the nearest text of N digits.
void expectShortestOf(const std::string& printed, double exact, const std::string& what) {
    char* end = nullptr;
    const double read = std::strtod(printed.c_str(), &end);
    // The test for an empty string is needed beside *end: strtod on "" leaves end at the
    // terminating NUL, which would pass for a number read to its end.
    ASSERT_TRUE(*end == '\0' && !printed.empty()) << what << ": '" << printed << "' is not a number";
    // Compared as bits, since == would take -0 for 0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(exact))
        << what << ": '" << printed << "' reads back as another double than " << std::hexfloat << exact;
    // Tries each smaller count of digits. "0.3" has one, so the loop does not run;
    // "0.10000000149011612" has 17, so 1 to 16 are tried, and none may read back to the same
    // double.
    for (int digits = 1; digits < significantDigits(printed); ++digits) {
        char shorter[512]; // %g of any double fits
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, exact);
        EXPECT_NE(std::strtod(shorter, nullptr), exact)
            << what << ": '" << printed << "' is longer than '" << shorter << "', which reads back the same";
    }
}

TEST_F(TracksTool, EvalPrintsEachNumberInTheShortestTextThatReadsBackToTheSameDouble) {
    struct {
        std::string keys;
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        // 0.1 / 16 is the double nearest 0.00625: dividing by a power of two
        // moves the nearest double with the number.
        {"0 2.5 hold\n", {"--from", "0.1", "--to", "0.1", "--seconds"}, "0.1 0.00625 2.5\n"},
        {"0 -4 hold\n", {"--from", "-1s", "--to", "-1s", "--seconds"}, "-16 -1 -4\n"},
        // 3 / 10 rounds to the double nearest 0.3.
        {"0 0 linear\n10 1 hold\n", {"--from", "3", "--to", "3"}, "3 0.3\n"},
        // A key holds a float: 0.1f is 0.100000001490116119384765625, and
        // 0.1000000014901161 is 1.9e-17 from it, beyond half its step of
        // 1.4e-17: 17 digits are the fewest.
        {"0 0.1 hold\n", {}, "0 0.10000000149011612\n"},
        // 1500 + 1500 (3 - 2t) t^2 at t = 16/243 is
        // 1518.65284930761617943..., and 1518.652849307616 is 1.8e-13 from
        // it, beyond half its step of 2.3e-13: 17 digits again.
        {"0 1500 smoothstep\n243 3000 hold\n", {"--from", "16", "--to", "16"}, "16 1518.6528493076162\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"eval", source("short.tracks", "track v\n" + c.keys).string(), "v"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ToolRun evaluated = run(arguments);
        EXPECT_EQ(evaluated.code, 0) << evaluated.err;
        EXPECT_EQ(evaluated.out, c.expected) << c.keys;
    }

    // Every kind, values that are short and long as doubles, rows that step
    // by 0.7 (from -1.3: 2.0999999999999996 among them), and the piece's own
    // value at each row from the track reader.
    SyncKey keys[] = {{0, 500, SyncInterpolation::Smoothstep},      {243, 0.1f, SyncInterpolation::Quadratic},
                      {300, -3e7f, SyncInterpolation::Linear},      {361, 1e-3f, SyncInterpolation::Smoothstep},
                      {400, 1518.65f, SyncInterpolation::Hold},     {410, 7, SyncInterpolation::Linear},
                      {420, 1e-30f, SyncInterpolation::Smoothstep}, {433, 4e30f, SyncInterpolation::Hold}};
    // The same eight keys as the array above, as a source. The two must be changed together, as
    // the values that the tool prints are held against those computed from the array.
    const std::string text = "track v\n0 500 smoothstep\n243 0.1 quadratic\n300 -3e7 linear\n361 1e-3 smoothstep\n"
                             "400 1518.65 hold\n410 7 linear\n420 1e-30 smoothstep\n433 4e30 hold\n";
    // The const_cast is there because the track's name is a pointer to non-const char; the literal
    // behind it must not be written to.
    const SyncTrack track{const_cast<char*>("v"), keys, std::int32_t(std::size(keys))};
    const double from = -1.3, step = 0.7;
    ToolRun evaluated = run({"eval", source("every.tracks", text).string(), "v", "--from", "-1.3", "--to", "440",
                             "--step", "0.7", "--seconds"});
    ASSERT_EQ(evaluated.code, 0) << evaluated.err;
    std::istringstream lines(evaluated.out);
    std::string line;
    int count = 0;
    for (; std::getline(lines, line); ++count) {
        // The row is multiplied out from the start, not summed step by step. The two round
        // differently, and the comparison below is of bits, so this expression has to round as the
        // tool's own does.
        const double row = from + double(count) * step;
        std::istringstream words(line);
        std::string printedRow, printedSeconds, printedValue, rest;
        // Exactly three words a line: row, seconds and value. A fourth one fails.
        ASSERT_TRUE(words >> printedRow >> printedSeconds >> printedValue && !(words >> rest)) << line;
        expectShortestOf(printedRow, row, "row");
        expectShortestOf(printedSeconds, row / 16, "seconds at row " + printedRow);
        expectShortestOf(printedValue, trackValue(&track, row), "value at row " + printedRow);
        // Stops at the first bad line, so that one fault is not reported hundreds of times. It
        // also catches the ASSERT inside expectShortestOf, which leaves that helper but not this
        // loop.
        if (HasFailure()) break;
    }
    // 441.3 / 0.7 is a little over 630, so there are 630 steps after the first row: 631 lines.
    EXPECT_EQ(count, 631) << "rows from -1.3 to 440 by 0.7";
}

TEST_F(TracksTool, PlotWritesAWellFormedSvgWithAPanelForEveryTrack) {
    fs::path out = folder / "out";
    fs::path path = source("every.tracks", everyKindSource);
    ASSERT_EQ(run({"build", path.string(), "--out", out.string()}).code, 0);
    // The same tracks twice, once as a source and once as the files built from it; both must give
    // a complete picture.
    std::vector<std::vector<std::string>> inputs = {{path.string()}, trackPaths(out)};
    for (const auto& input : inputs) {
        fs::path svg = folder / "plot.svg";
        std::vector<std::string> arguments = {"plot"};
        arguments.insert(arguments.end(), input.begin(), input.end());
        arguments.insert(arguments.end(), {"--out", svg.string()});
        ToolRun plotted = run(arguments);
        ASSERT_EQ(plotted.code, 0) << plotted.err;
        std::string picture = readFile(svg);
        XmlChecker checker(picture);
        EXPECT_EQ(checker.fault(), "");
        EXPECT_EQ(checker.rootName, "svg");
        // With the angle brackets a name has to be the whole text of an element, so the short "a"
        // is not found inside some other word.
        for (const char* name : {">a<", ">B_2<", ">empty<", ">hold<", ">quadratic<"}) {
            EXPECT_NE(picture.find(name), std::string::npos) << name;
        }
        // Removed so that the second round cannot pass by reading the picture that the first one
        // wrote.
        fs::remove(svg);
    }
}

TEST_F(TracksTool, FaultyTrackFilesAreNamedWithTheReasonAndNothingIsPrinted) {
    fs::path made = folder / "made";
    fs::create_directory(made);
    // The count says three records, but one follows, so the file ends early.
    writeFile(made / "sync_cut.track", trackFile(3, {{0, 1.0f, 0}}));
    writeFile(made / "sync_good.track", trackFile(1, {{0, 1.0f, 0}}));
    writeFile(made / "other_good.track", trackFile(1, {{0, 1.0f, 0}}));
    writeFile(made / "nobase.track", trackFile(0, {}));
    fs::create_directory(made / "sync_folder.track");
    struct {
        // The last file is the one at fault and the one that the message must name; those before
        // it are good.
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{"sync_missing.track"},
         "cannot read " + (made / "sync_missing.track").string() + ": No such file or directory"},
        {{"missing"}, "cannot read " + (made / "missing").string() + ": No such file or directory"},
        {{"sync_folder.track"}, "cannot read " + (made / "sync_folder.track").string() + ": Is a directory"},
        {{"sync_cut.track"}, "not a complete track file"},
        {{"sync_good.track", "nobase.track"}, "not a track file name"},
        {{"sync_good.track", "other_good.track"}, "a source has one base name"},
        {{"sync_good.track", "sync_good.track"}, "already read from"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"dump", "eval"}) {
            // With a second argument eval would take the first for a source and the second for a
            // track's name, so lists of several files go to dump alone. The command is compared as
            // a std::string, as == on two char pointers compares addresses.
            if (command == std::string("eval") && c.files.size() > 1) continue;
            SCOPED_TRACE(command + (" " + c.files.back()));
            std::vector<std::string> arguments = {command};
            for (const std::string& file : c.files) arguments.push_back((made / file).string());
            ToolRun failed = run(arguments);
            EXPECT_EQ(failed.code, 1);
            EXPECT_NE(failed.err.find((made / c.files.back()).string()), std::string::npos) << failed.err;
            EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
            // Holds for the lists that begin with a good file too, so dump must have read all its
            // files before it prints the first track.
            EXPECT_EQ(failed.out, "");
        }
    }
}

// A track file needs no BASE_TRACK name where it is read on its own, and
// eval takes a source and a track name as well as a file.
TEST_F(TracksTool, OneTrackIsReadFromAFileOfAnyNameOrFromASource) {
    fs::path out = folder / "out";
    // The wanted track is the second one, so reading simply the first track of the source would
    // show as the value 5.
    fs::path path = source("e.tracks", "track d\n0 5 hold\ntrack e\n0 0 linear\n16 4 hold\n");
    ASSERT_EQ(run({"build", path.string(), "--out", out.string()}).code, 0);
    fs::copy_file(out / "sync_e.track", folder / "curve.bin");

    ToolRun dumped = run({"dump", (folder / "curve.bin").string()});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("track curve\n"), std::string::npos) << dumped.out;
    fs::path again = folder / "again";
    ASSERT_EQ(run({"build", source("dumped.tracks", dumped.out).string(), "--out", again.string()}).code, 0);
    // The rebuilt track is named curve and not e, yet the bytes agree: the track's name is in the
    // file's name, not in its contents.
    EXPECT_EQ(readFile(again / "sync_curve.track"), readFile(out / "sync_e.track"));

    const std::string expected = "0 0\n4 1\n8 2\n12 3\n16 4\n";
    for (std::vector<std::string> input : std::vector<std::vector<std::string>>{
             {(out / "sync_e.track").string()}, {(folder / "curve.bin").string()}, {path.string(), "e"}}) {
        // The command goes in front, which makes input[1] the file's path in the failure message
        // below.
        input.insert(input.begin(), "eval");
        input.insert(input.end(), {"--step", "4"});
        ToolRun evaluated = run(input);
        EXPECT_EQ(evaluated.code, 0) << evaluated.err;
        EXPECT_EQ(evaluated.out, expected) << input[1];
    }
    // Covers both spellings of an option, "--from 0.5s" and "--to=1s". Row 8 is 0.5 s and halfway
    // from 0 to 4, hence "8 0.5 2".
    ToolRun withSeconds = run({"eval", path.string(), "e", "--from", "0.5s", "--to=1s", "--seconds", "--step", "4"});
    EXPECT_EQ(withSeconds.code, 0) << withSeconds.err;
    EXPECT_EQ(withSeconds.out, "8 0.5 2\n12 0.75 3\n16 1 4\n");

    ToolRun noSuchTrack = run({"eval", path.string(), "s7"});
    EXPECT_EQ(noSuchTrack.code, 1);
    EXPECT_NE(noSuchTrack.err.find("no track 's7' (its tracks: d, e)"), std::string::npos) << noSuchTrack.err;
    ToolRun sourceAlone = run({"eval", path.string()});
    EXPECT_EQ(sourceAlone.code, 1);
    EXPECT_NE(sourceAlone.err.find("tracks eval SOURCE TRACK"), std::string::npos) << sourceAlone.err;
}

TEST_F(TracksTool, HelpIsOnTheToolAndEveryCommand) {
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"help"}, {"build", "--help"}, {"dump", "--help"}, {"eval", "-h"}, {"plot", "--help"}}) {
        ToolRun helped = run(arguments);
        EXPECT_EQ(helped.code, 0) << arguments[0];
        // Help that was asked for goes to stdout with code 0; the same word after a call without
        // arguments is expected on stderr with code 2.
        EXPECT_NE(helped.out.find("Usage"), std::string::npos) << arguments[0];
    }
}

TEST_F(TracksTool, UsageErrorsExitWith2AndSayWhatIsWrong) {
    fs::path track = folder / "sync_s.track";
    // A valid file, so that in the eval cases that use it the option is the one thing wrong. The
    // test makes no a.tracks: the cases that name it must end with 2 for the command line, not
    // with 1 for a file that cannot be read.
    writeFile(track, trackFile(1, {{0, 1.0f, 0}}));
    struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "Usage"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"build"}, "one source file"},
        {{"build", "a.tracks"}, "--out"},
        {{"build", "a.tracks", "--out"}, "needs a value"},
        {{"build", "a.tracks", "--bogus", "x"}, "unknown option '--bogus'"},
        {{"dump"}, "track files"},
        {{"eval"}, "one track file, or a track source and a track name"},
        {{"eval", "a.tracks", "s1", "s2"}, "one track file, or a track source and a track name"},
        {{"eval", track.string(), "--step", "0"}, "--step"},
        {{"eval", track.string(), "--from", "abc"}, "bad row 'abc' for --from"},
        {{"eval", track.string(), "--from", "10", "--to", "5"}, "--to"},
        {{"eval", track.string(), "--to", "1e12", "--step", "1"}, "larger --step"},
        {{"plot", "a.tracks"}, "--out"},
        {{"eval", track.string(), "--step", "1", "--step", "2"}, "option '--step' is given twice"},
        {{"eval", track.string(), "--seconds=yes"}, "option '--seconds' takes no value"},
        {{"eval", track.string(), "--s", "1"}, "option '--s' is ambiguous: it could be --step, --seconds"},
        {{"eval", track.string(), "-q"}, "unknown option '-q'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const auto& c : cases) {
        ToolRun failed = run(c.arguments);
        EXPECT_EQ(failed.code, 2) << c.message;
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    }
}

} // namespace
