// The capture binary as a user runs it, in the piece's folder: the files it
// writes, read back with stb and ffprobe, and its answers to faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <thread>
#include <tuple>

#include "captureProcess.h"
#include "captureTestSupport.h"
#include "videoProbe.h"

namespace fs = std::filesystem;

namespace {
std::vector<std::string> frameFiles(int64_t first, int64_t end) {
    std::vector<std::string> names;
    for (int64_t k = first; k < end; ++k) names.push_back(frameFile(k));
    return names;
}

// A capture that must succeed.
void capture(const std::vector<std::string>& args, const CaptureSettings& settings = {}) {
    const CaptureRun run = runCapture(args, settings);
    ASSERT_EQ(run.status, 0) << run.log;
}

// ---- what it writes ---------------------------------------------------------------

// Frames 0 to 11 at 10 fps, rendered once for the tests that compare with it.
class CaptureFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        whole = new TemporaryFolder;
        capture({"--fps", "10", "--to", "1.2", "--out", whole->path.string() + "/"});
    }
    static void TearDownTestSuite() {
        delete whole;
        whole = nullptr;
    }
    static std::string wholeFrame(int64_t k) { return readFile(*whole / frameFile(k)); }
    static TemporaryFolder* whole;
};
TemporaryFolder* CaptureFiles::whole = nullptr;

TEST_F(CaptureFiles, FromAndToSelectTheFramesWithSNotAfterKOverFpsBeforeE) {
    EXPECT_EQ(whole->names(), frameFiles(0, 12));
    TemporaryFolder folder;
    // 1.1 * 30 = 33 and 1.2 * 30 = 36, exactly.
    capture({"--fps=30", "--from=1.1", "--to=1.2", "--out", folder.path.string() + "/frames/"});
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path / "frames")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, frameFiles(33, 36));
}

TEST_F(CaptureFiles, ACaptureFromOneSecondGivesTheFilesOfACaptureFromZeroAndSoAgain) {
    for (int run = 0; run < 2; ++run) {
        TemporaryFolder folder;
        capture({"--fps", "10", "--from", "1", "--to", "1.2", "--out", folder.path.string() + "/"});
        ASSERT_EQ(folder.names(), frameFiles(10, 12));
        for (int64_t k : {10, 11}) EXPECT_TRUE(readFile(folder / frameFile(k)) == wholeFrame(k)) << "frame " << k;
    }
    EXPECT_FALSE(wholeFrame(10) == wholeFrame(11));
}

TEST_F(CaptureFiles, TheFramesOfTwoChunksAreTheFramesOfTheWhole) {
    TemporaryFolder folder;
    for (const char* chunk : {"1/2", "2/2"})
        capture({"--fps", "10", "--to", "1.2", "--chunk", chunk, "--out", folder.path.string() + "/"});
    ASSERT_EQ(folder.names(), frameFiles(0, 12));
    for (int64_t k = 0; k < 12; ++k) EXPECT_TRUE(readFile(folder / frameFile(k)) == wholeFrame(k)) << "frame " << k;
}

// Without any display at all, and without the test session's settings for
// Mesa, as on a machine with no X server, against a capture that makes its
// context with a (tiny) window on the test's display.
TEST(CaptureHeadless, GivesTheFramesOfACaptureWithADisplay) {
    TemporaryFolder withDisplay, headless;
    const std::vector<std::string> range = {"--fps", "10", "--from", "4", "--to", "4.3", "--out"};
    std::vector<std::string> args = range;
    args.push_back(withDisplay.path.string() + "/");
    CaptureSettings display;
    display.withDisplay = true;
    capture(args, display);
    args = range;
    args.push_back(headless.path.string() + "/");
    capture(args, {{"DISPLAY=", "WAYLAND_DISPLAY=", "LIBGL_ALWAYS_SOFTWARE=", "MESA_GL_VERSION_OVERRIDE="}});
    ASSERT_EQ(withDisplay.names(), frameFiles(40, 43));
    ASSERT_EQ(headless.names(), withDisplay.names());
    for (int64_t k = 40; k < 43; ++k)
        EXPECT_TRUE(readFile(headless / frameFile(k)) == readFile(withDisplay / frameFile(k))) << "frame " << k;
}

TEST(CaptureVideo, IsH264WithTheMusicOfItsFrames) {
    TemporaryFolder folder;
    capture({"--fps", "30", "--from", "3", "--to", "3.5", "--out", folder / "part.mp4"});
    EXPECT_EQ(folder.names(), std::vector<std::string>{"part.mp4"}) << "no temporary file left";
    expectVideo(folder / "part.mp4", 15, 30);
}

TEST(CaptureContactSheet, HoldsAThumbnailOfEachCellWithItsTime) {
    TemporaryFolder folder;
    // Cells at 2, 2.5 and 3 s: frames 20, 25 and 30 at 10 fps, rendered
    // with the frames between them, which are kept as PNG files too.
    capture({"--fps", "10", "--from", "2", "--to", "3.5", "--out", folder.path.string() + "/frames/", "--contact-sheet",
             folder / "sheet.png", "--every", "0.5"});
    int width = 0, height = 0;
    const std::vector<unsigned char> sheet = readPng(folder / "sheet.png", width, height);
    // Three cells of 320 x 180 in one row, a 24-pixel strip under each for
    // its time, 8 pixels around and between them.
    const int thumbWidth = 320, thumbHeight = 180, margin = 8, label = 24;
    ASSERT_EQ(width, 3 * thumbWidth + 4 * margin);
    ASSERT_EQ(height, thumbHeight + label + 2 * margin);
    const auto sheetAt = [&](int x, int y, int c) { return int(sheet[(size_t(y) * size_t(width) + size_t(x)) * 3 + c]); };
    int cell = 0;
    for (int64_t frame : {20, 25, 30}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        int w = 0, h = 0;
        const std::vector<unsigned char> picture = readPng(folder / ("frames/" + frameFile(frame)), w, h);
        ASSERT_EQ(w * h, 1280 * 720);
        const int x0 = margin + cell * (thumbWidth + margin), y0 = margin;
        int worst = 0;
        for (int y = 0; y < thumbHeight; ++y)
            for (int x = 0; x < thumbWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int dy = 0; dy < 4; ++dy)
                        for (int dx = 0; dx < 4; ++dx) sum += picture[(size_t(4 * y + dy) * 1280 + size_t(4 * x + dx)) * 3 + c];
                    worst = std::max(worst, int(std::abs(sheetAt(x0 + x, y0 + y, c) - sum / 16)));
                }
        EXPECT_LE(worst, 1) << "the thumbnail is the mean of each 4 x 4 pixels";
        // The time is written in light grey on the dark strip under it.
        int lit = 0;
        for (int y = y0 + thumbHeight; y < y0 + thumbHeight + label; ++y)
            for (int x = x0; x < x0 + thumbWidth; ++x) lit += sheetAt(x, y, 0) > 200;
        EXPECT_GT(lit, 100) << "a label under the cell";
        ++cell;
    }
}

TEST(CaptureRenderFarm, ThreeLocalChunksGiveTheWholeRangesFrames) {
    TemporaryFolder folder;
    CaptureSettings farm;
    farm.program = RENDER_FARM;
    capture({"--chunks", "3", "--fps", "10", "--from", "2", "--to", "3.5", "--out", folder / "farm.mp4"}, farm);
    expectVideo(folder / "farm.mp4", 15, 10);
}

// ---- faults -----------------------------------------------------------------------

TEST(CaptureFaults, TheCommandLineIsCheckedBeforeAnythingIsRendered) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string log;
    };
    const Case cases[] = {
        {{"--frobnicate", "--out", "x.mp4"}, 2, "capture: unknown option '--frobnicate'\nTry 'capture --help'.\n"},
        {{"--fps"}, 2, "capture: option '--fps' needs a value (--fps N)\nTry 'capture --help'.\n"},
        // The music's length comes from decoding it.
        {{"--to", "500", "--out", "/nonexistent/x.mp4"}, 2, "capture: --to 500 is past the end of the music, at "},
    };
    for (const Case& c : cases) {
        const CaptureRun run = runCapture(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.log.substr(0, c.log.size()), c.log);
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), '\n'), std::count(c.log.begin(), c.log.end(), '\n') + (c.log.back() != '\n'));
    }
    const CaptureRun help = runCapture({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.log, "");
}

// The version as every tool prints it; the farm gives capture's under its
// own name.
TEST(CaptureFaults, VersionIsTheProjectsAndTheRevisionsOnStdout) {
    const std::regex version(R"(^(capture|render-farm) [0-9]+\.[0-9]+\.[0-9]+( \(git [0-9a-f]+(-dirty)?\))?\n$)");
    for (const std::string& program : {std::string(CAPTURE_BINARY), std::string(RENDER_FARM)}) {
        const std::string name = fs::path(program).filename().string();
        const std::string command = program + " --version 2>&1";
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
        EXPECT_EQ(::pclose(out), 0) << name;
        EXPECT_TRUE(std::regex_match(text, version)) << text;
        EXPECT_TRUE(text.starts_with(name + " ")) << text;
    }
}

// The text with its "@" replaced.
std::string replaceAt(std::string text, const std::string& with) {
    const size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, with);
    return text;
}

// Each fault: one line naming it, exit status 1, and no file that looks
// finished, neither under the name asked for nor a temporary one.
struct OutputFault {
    const char* what;
    std::vector<std::string> args; // "@" stands for the test's folder
    CaptureSettings settings;
    std::string message;           // the start of the line
};

void PrintTo(const OutputFault& fault, std::ostream* out) { *out << fault.what; }

class CaptureOutputFaults : public testing::TestWithParam<OutputFault> {};

TEST_P(CaptureOutputFaults, NameTheFaultAndLeaveNoFileThatLooksFinished) {
    TemporaryFolder folder;
    const auto inFolder = [&](const std::string& text) { return replaceAt(text, folder.path.string()); };
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) args.push_back(inFolder(a));
    const std::string message = inFolder(GetParam().message);
    const CaptureRun run = runCapture(args, GetParam().settings);
    EXPECT_EQ(run.status, 1) << run.log;
    const size_t line = run.log.rfind("capture: ");
    ASSERT_NE(line, std::string::npos) << run.log;
    EXPECT_EQ(run.log.substr(line, message.size()), message) << run.log;
    EXPECT_EQ(run.log.back(), '\n');
    EXPECT_EQ(std::count(run.log.begin() + long(line), run.log.end(), '\n'), 1) << "one line";
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path))
        if (!entry.is_directory()) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{}) << "files left behind";
}

const std::string emptyPath = "PATH=/nonexistent";

INSTANTIATE_TEST_SUITE_P(
    Each, CaptureOutputFaults,
    testing::Values(
        OutputFault{"noFfmpeg", {"--to", "0.1", "--out", "@/x.mp4"}, {{emptyPath}},
                    "capture: cannot start ffmpeg: No such file or directory (it comes with Debian's package ffmpeg)"},
        OutputFault{"failingEncoder", {"--to", "0.1", "--out", "@/x.mp4"},
                    {{std::string("PATH=") + BROKEN_ENCODER_DIR + ":" + getenv("PATH")}},
                    "capture: ffmpeg failed (exit status "},
        OutputFault{"encoderKilledMidStream", {"--fps", "10", "--to", "1", "--out", "@/x.mp4"},
                    {{std::string("PATH=") + DYING_ENCODER_DIR + ":" + getenv("PATH")}},
                    "capture: ffmpeg failed (killed by signal 9 (Killed))"},
        // A display that is named but not there: the window's context
        // cannot be made, and capture does not guess that headless is meant.
        OutputFault{"displayNotThere", {"--to", "0.1", "--out", "@/x.mp4"}, {{"DISPLAY=:4999"}},
                    "capture: needs a display to open its window (X11: Failed to open display :4999)"},
        OutputFault{"unwritableVideo", {"--to", "0.1", "--out", "/dev/null/x.mp4"}, {},
                    "capture: cannot write /dev/null/x.mp4: Not a directory"},
        OutputFault{"unwritableFolder", {"--to", "0.1", "--out", "/dev/null/frames/"}, {},
                    "capture: cannot write /dev/null/frames/: Not a directory"},
        OutputFault{"unwritableSheet", {"--to", "0.1", "--contact-sheet", "/dev/null/s.png"}, {},
                    "capture: cannot write /dev/null/s.png: Not a directory"},
        // A file-size limit: writes past it fail as on a full disk.
        OutputFault{"fullVideo", {"--fps", "10", "--from", "20", "--to", "22", "--out", "@/x.mp4"}, {{}, 20000},
                    "capture: ffmpeg failed ("},
        OutputFault{"fullFolder", {"--fps", "10", "--from", "20", "--to", "20.2", "--out", "@/frames/"}, {{}, 100000},
                    "capture: \"@/frames/000200.png\": cannot write: File too large"}),
    [](const testing::TestParamInfo<OutputFault>& info) { return std::string(info.param.what); });

// ---- no GL at start -----------------------------------------------------------

// Without a display, capture and the render farm over it make their context
// with EGL. Each way that it can be missing ("@" stands for a folder of
// fixtures): the library itself (an empty libEGL.so.1 first on the library
// path fails to load just as an absent one does), glvnd's EGL with no
// vendor, and Mesa's EGL without its GL driver.
struct MissingEGL {
    const char* what;
    std::string env;
    std::string reason; // after "capture: cannot render without a display: "
};

struct HeadlessTool {
    const char* what;
    std::string program;
    std::vector<std::string> args; // "@" stands for the output folder
    std::string lastLine;          // the start of the last line
    int captures = 1;              // captures run: each says the fault once
};

void PrintTo(const MissingEGL& m, std::ostream* out) { *out << m.what; }
void PrintTo(const HeadlessTool& t, std::ostream* out) { *out << t.what; }

class HeadlessWithoutEGL : public testing::TestWithParam<std::tuple<HeadlessTool, MissingEGL>> {};

TEST_P(HeadlessWithoutEGL, EndsWithOneMessageAndExitOneAndNoFile) {
    const auto& [tool, missing] = GetParam();
    TemporaryFolder out, fixtures;
    std::ofstream(fixtures / "libEGL.so.1").close();
    CaptureSettings settings;
    settings.program = tool.program;
    settings.env = {replaceAt(missing.env, fixtures.path.string())};
    std::vector<std::string> args;
    for (const std::string& a : tool.args) args.push_back(replaceAt(a, out.path.string()));
    const CaptureRun run = runCapture(args, settings);
    EXPECT_EQ(run.status, 1) << run.log;
    const std::string message =
        "capture: cannot render without a display: " + replaceAt(missing.reason, fixtures.path.string());
    // The farm's chunks run side by side, and whether the second has started
    // before the first one's failure stops the rest depends on the machine.
    const int said = countOf(run.log, message);
    EXPECT_GE(said, 1) << run.log;
    EXPECT_LE(said, tool.captures) << "said once by each capture\n" << run.log;
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), '\n');
    const size_t lastLine = run.log.rfind('\n', run.log.size() - 2) + 1;
    EXPECT_EQ(run.log.substr(lastLine, tool.lastLine.size()), tool.lastLine) << run.log;
    EXPECT_EQ(run.log.find("wrote"), std::string::npos) << run.log;
    EXPECT_EQ(out.names(), std::vector<std::string>{}) << "files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Each, HeadlessWithoutEGL,
    testing::Combine(
        testing::Values(
            HeadlessTool{"captureHeadless", CAPTURE_BINARY, {"--headless", "--to", "0.1", "--out", "@/x.mp4"},
                         "capture: cannot render without a display: "},
            HeadlessTool{"captureWithoutDisplay", CAPTURE_BINARY, {"--to", "0.1", "--out", "@/x.mp4"},
                         "capture: cannot render without a display: "},
            HeadlessTool{"renderFarm", RENDER_FARM, {"--chunks", "2", "--to", "0.1", "--out", "@/x.mp4"},
                         "render-farm: a chunk failed (parallel's status 1); nothing written", 2}),
        testing::Values(MissingEGL{"noLibrary", "LD_LIBRARY_PATH=@", "cannot load EGL (@/libEGL.so.1: file too short; "
                                                                     "it comes with Debian's package libegl1)"},
                        MissingEGL{"noVendor", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json",
                                   "EGL offers no surfaceless platform (Mesa's libegl-mesa0)"},
                        MissingEGL{"noDriver", "LIBGL_DRIVERS_PATH=/nonexistent",
                                   "starting EGL on the surfaceless platform failed (EGL error 0x3001)"})),
    [](const testing::TestParamInfo<std::tuple<HeadlessTool, MissingEGL>>& info) {
        return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
    });

TEST(CaptureInterrupted, KeepsAPlayableVideoOfWhatWasRenderedAndSaysSo) {
    TemporaryFolder folder;
    CaptureProcess process({"--fps", "10", "--from", "10", "--to", "40", "--out", folder / "x.mp4"});
    // Interrupted once frames are reaching the encoder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ignored;
    const auto encoding = [&] {
        const uintmax_t size = fs::file_size(folder / "x.mp4.video.part", ignored);
        return !ignored && size > 2000;
    };
    while (!encoding() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(encoding()) << process.log();
    process.signal(SIGINT);
    const CaptureRun run = process.wait();
    EXPECT_EQ(run.status, 130) << run.log;
    int frames = 0;
    ASSERT_EQ(std::sscanf(run.log.substr(run.log.rfind("capture: ")).c_str(), "capture: stopped after %d of 300 frames",
                          &frames),
              1)
        << run.log;
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 300);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"x.mp4"});
    expectVideo(folder / "x.mp4", frames, 10);
}
} // namespace
