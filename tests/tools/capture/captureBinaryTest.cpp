// The capture binary as a user runs it, in the piece's folder: the files it
// writes, read back with stb and ffprobe, and its answers to faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>
#include <tuple>

#include "captureProcess.h"
#include "captureTestSupport.h"
#include "toolRun.h"
#include "videoProbe.h"

namespace fs = std::filesystem;

namespace {
std::vector<std::string> frameFiles(int64_t first, int64_t end) {
    std::vector<std::string> names;
    for (int64_t k = first; k < end; ++k) names.push_back(frameFile(k));
    return names;
}

const std::string emptyPath = "PATH=/nonexistent";

// The text with its "@" replaced.
std::string replaceAt(std::string text, const std::string& with) {
    const size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, with);
    return text;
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

// A video from a late start, of capture or of a farm of three chunks: H.264
// of the frames k with from <= k / fps < to, each on its tick for exactly
// 1 / fps, and the music from the first frame's time on, to the sample. Each
// chunk lasts no whole number of milliseconds, and each case starts where
// the music has a sample at its own rate and at the one it is decoded to.
struct VideoCase {
    const char* name;
    int chunks; // 0: capture itself
    int fps;
    int64_t fromMs, toMs;
};

void PrintTo(const VideoCase& c, std::ostream* out) { *out << c.name; }

class CaptureVideo : public testing::TestWithParam<VideoCase> {};

TEST_P(CaptureVideo, IsH264WithEveryFrameOnItsTickAndTheMusicOfItsFrames) {
    const VideoCase& c = GetParam();
    const auto seconds = [](int64_t ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld.%03lld", (long long)(ms / 1000), (long long)(ms % 1000));
        return std::string(text);
    };
    TemporaryFolder folder;
    const std::string video = folder / "video.mp4";
    std::vector<std::string> args = {"--fps", std::to_string(c.fps), "--from", seconds(c.fromMs),
                                     "--to",  seconds(c.toMs),       "--out",  video};
    CaptureSettings settings;
    if (c.chunks > 0) {
        settings.program = RENDER_FARM;
        args.insert(args.begin(), {"--chunks", std::to_string(c.chunks)});
    }
    capture(args, settings);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"video.mp4"}) << "no temporary file left";
    // ceil(t * fps), in whole milliseconds.
    const int64_t first = (c.fromMs * c.fps + 999) / 1000, end = (c.toMs * c.fps + 999) / 1000;
    const int frames = int(end - first);
    expectVideo(video, frames, c.fps);
    expectFramesOnTheirTicks(video, frames, c.fps);
    expectMusicOfFrames(video, std::string(PIECE_BIN_DIR) + "/data/music.mp3", first, frames, c.fps);
}

INSTANTIATE_TEST_SUITE_P(
    Each, CaptureVideo,
    testing::Values(VideoCase{"capture60", 0, 60, 30010, 30120}, VideoCase{"capture24", 0, 24, 30050, 30250},
                    VideoCase{"farm60", 3, 60, 40010, 40210}, VideoCase{"farm24", 3, 24, 40050, 40550},
                    // Chunks too short for the encoder to reorder any frames,
                    // before and after ones that reorder two.
                    VideoCase{"farm10of2and3", 2, 10, 40000, 40500}, VideoCase{"farm10of3and3", 2, 10, 40000, 40600},
                    VideoCase{"farm24of2and3and3", 3, 24, 40000, 40320},
                    VideoCase{"farm60of1and2and2and2", 4, 60, 40010, 40130}),
    [](const testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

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
    const auto sheetAt = [&](int x, int y, int c) {
        return int(sheet[(size_t(y) * size_t(width) + size_t(x)) * 3 + c]);
    };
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
                        for (int dx = 0; dx < 4; ++dx)
                            sum += picture[(size_t(4 * y + dy) * 1280 + size_t(4 * x + dx)) * 3 + c];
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

// A copy of render-farm in a build tree of its own, beside a capture that
// notes each start (its process, folder and arguments, a line each) and
// then becomes the real one: the farm runs the capture beside it, so the
// test sees every chunk that starts. While the file hold() is there, the
// second of two chunks becomes a sleep instead, which stands for a chunk
// that takes minutes.
class FarmTree {
public:
    explicit FarmTree(const std::string& name = "tree", bool withCapture = true) : root(folder.path / name) {
        fs::create_directories(root / "render-farm");
        fs::create_directories(root / "capture");
        fs::copy_file(RENDER_FARM, farm());
        if (!withCapture) return;
        std::ofstream(capture()) << "#!/bin/sh\nprintf '%s\\n' \"$$ $PWD $*\" >>" << shellQuoted(startsLog())
                                 << "\ncase \"$* \" in *'--chunk 2/2 '*) [ -e " << shellQuoted(hold())
                                 << " ] && exec sleep 300;; esac\nexec " << shellQuoted(fs::canonical(CAPTURE_BINARY))
                                 << " \"$@\"\n";
        fs::permissions(capture(), fs::perms::owner_all);
    }
    std::string farm() const { return (root / "render-farm" / "render-farm").string(); }
    std::string capture() const { return (root / "capture" / "capture").string(); }
    std::string startsLog() const { return folder / "starts"; }
    std::string hold() const { return folder / "hold"; }
    std::vector<std::string> starts() const {
        std::vector<std::string> lines;
        std::istringstream log(readFile(startsLog()));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
    CaptureSettings settings(std::vector<std::string> env = {}) const {
        CaptureSettings run{std::move(env)};
        run.program = farm();
        run.firstArgs = {"--piece", PIECE_BIN_DIR};
        return run;
    }

    TemporaryFolder folder;
    fs::path root;
};

// The farm run to its end, which must come well within a minute.
CaptureRun runBriefly(const std::vector<std::string>& args, const CaptureSettings& settings) {
    CaptureProcess process(args, settings);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (process.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (process.running()) {
        ADD_FAILURE() << "still running after a minute";
        process.signal(SIGKILL);
    }
    return process.wait();
}

// Whatever it runs, the farm checks its command line, the capture beside it,
// its programs, its hosts, its range against the music and its video's
// folder before any chunk starts. A host that parallel would read as a
// command ("touch @/touched host") or ssh as an option runs nothing.
TEST(CaptureRenderFarm, ACommandLineOrPlaceAtFaultEndsItBeforeAnyChunkStarts) {
    struct Case {
        std::vector<std::string> args; // "@/" stands for the test's folder and a slash
        int status;
        std::string message; // "@/" as in args
        std::vector<std::string> env = {};
        bool withCapture = true;
        bool usage = true;       // a command-line fault, told with the help's name
        std::string folder = {}; // made first in the test's folder
    };
    const std::string seconds = ": give seconds, a decimal number of at least 0 with at most six decimals";
    const std::string hosts = "' for --sshlogin: give \":\" or [N/][user@]host[:port], a comma between each, e.g. "
                              "4/alpha,bob@beta:2222,:";
    const Case cases[] = {
        {{"--chunks", "0", "--out", "@/x.mp4"},
         2,
         "bad chunk count '0' for --chunks: give a whole number from 1 to 9999"},
        {{"--chunks", "10000", "--out", "@/x.mp4"},
         2,
         "bad chunk count '10000' for --chunks: give a whole number from 1 to 9999"},
        {{"--chunks=2.5", "--out", "@/x.mp4"},
         2,
         "bad chunk count '2.5' for --chunks: give a whole number from 1 to 9999"},
        {{"--fps", "241", "--out", "@/x.mp4"}, 2, "bad frame rate '241' for --fps: give a whole number from 1 to 240"},
        {{"--fps", "0", "--out", "@/x.mp4"}, 2, "bad frame rate '0' for --fps: give a whole number from 1 to 240"},
        {{"--from", "1.1234567", "--out", "@/x.mp4"}, 2, "bad time '1.1234567' for --from" + seconds},
        {{"--from=-1", "--out", "@/x.mp4"}, 2, "bad time '-1' for --from" + seconds},
        {{"--to", "2m", "--out", "@/x.mp4"}, 2, "bad time '2m' for --to" + seconds},
        {{"--to", "1e309", "--out", "@/x.mp4"}, 2, "bad time '1e309' for --to" + seconds},
        {{"--from", "3", "--to", "2.5", "--out", "@/x.mp4"}, 2, "--to 2.5 is not after --from 3"},
        {{"--jobs", "0", "--out", "@/x.mp4"}, 2, "bad job count '0' for --jobs: give a whole number of at least 1"},
        {{"--chunks", "3"}, 2, "give the video to write: --out FILE.mp4"},
        {{"--out", "@/x.mkv"},
         2,
         "--out '@/x.mkv': Matroska keeps times in whole milliseconds, so the chunks could not be joined on their "
         "exact ticks: write .mp4 or .mov"},
        {{"--out", "@/x.mp4", "--chunks", "2", "--chunks", "3"}, 2, "option '--chunks' is given twice"},
        {{"--out", "@/x.mp4", "piece"}, 2, "unexpected argument 'piece'"},
        {{"--sshlogin", "touch @/touched host", "--out", "@/x.mp4"}, 2, "bad host 'touch @/touched host" + hosts},
        {{"--sshlogin", "alpha,-oProxyCommand=touch @/touched", "--out", "@/x.mp4"},
         2,
         "bad host '-oProxyCommand=touch @/touched" + hosts},
        {{"--sshlogin", "", "--out", "@/x.mp4"}, 2, "bad host '" + hosts},
        {{"--sshlogin", "4/,:", "--out", "@/x.mp4"}, 2, "bad host '4/" + hosts},
        {{"--sshlogin", "bob:secret@alpha", "--out", "@/x.mp4"}, 2, "bad host 'bob:secret@alpha" + hosts},
        {{"--sshlogin", "alpha:70000", "--out", "@/x.mp4"}, 2, "bad host 'alpha:70000" + hosts},
        {{"--sshlogin", "..", "--out", "@/x.mp4"}, 2, "bad host '.." + hosts},
        // The music's length, read once as capture reads it.
        {{"--from", "200", "--out", "@/x.mp4"},
         2,
         "--from 200 is not before the end of the music, at 103.047 s",
         {},
         true,
         false},
        {{"--to", "500", "--out", "@/x.mp4"},
         2,
         "--to 500 is past the end of the music, at 103.047 s",
         {},
         true,
         false},
        {{"--chunks", "4", "--fps", "10", "--to", "0.3", "--out", "@/x.mp4"},
         2,
         "--chunks 4 is more than the 3 frames to render: give at most 3",
         {},
         true,
         false},
        {{"--out", "@/x.mp4"}, 1, "needs parallel (scripts/deps.sh installs it)", {emptyPath}},
        {{"--out", "@/x.mp4"},
         1,
         "no capture at @/tree/capture/capture: build the project first (scripts/build.sh)",
         {},
         false},
        {{"--out", "@/nowhere/x.mp4"}, 1, "cannot write @/nowhere/x.mp4: No such file or directory"},
        {{"--out", "@/x.mp4"},
         1,
         "cannot make a work folder in @/none (TMPDIR): No such file or directory",
         {"TMPDIR=@/none"}},
        {{"--out", "@/x.mp4"},
         1,
         "@/x.mp4.chunks is there but holds no chunks of render-farm's (no manifest in it): move it away",
         {},
         true,
         true,
         "x.mp4.chunks"},
    };
    for (const Case& c : cases) {
        FarmTree tree("tree", c.withCapture);
        const std::string folder = fs::canonical(tree.folder.path).string();
        const auto inFolder = [&](std::string text) {
            for (size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at + folder.size()))
                text.replace(at, 1, folder);
            return text;
        };
        if (!c.folder.empty()) fs::create_directory(tree.folder.path / c.folder);
        std::vector<std::string> args, env;
        for (const std::string& a : c.args) args.push_back(inFolder(a));
        for (const std::string& e : c.env) env.push_back(inFolder(e));
        SCOPED_TRACE(testing::PrintToString(args));
        const CaptureRun run = runBriefly(args, tree.settings(env));
        EXPECT_EQ(run.status, c.status);
        const std::string help = c.status == 2 && c.usage ? "Try 'render-farm --help'.\n" : "";
        EXPECT_EQ(run.log, "render-farm: " + inFolder(c.message) + "\n" + help);
        EXPECT_EQ(tree.starts(), std::vector<std::string>{}) << "no chunk starts";
        EXPECT_FALSE(fs::exists(tree.folder.path / "touched")) << "a host ran a command";
    }
}

// Every value in the chunks' job is quoted for the shell that runs it, and
// no path reaches ffmpeg's lists: here the farm's build tree, TMPDIR and the
// video have names with spaces, quotes and dollars. Each chunk runs once, in
// the piece's folder, as many at once as this machine holds, and the work
// folder is gone at the end.
TEST(CaptureRenderFarm, RunsItsChunksFromPlacesWhoseNamesAShellWouldSplit) {
    FarmTree tree("build 'tree' $HOME");
    const fs::path temporary = tree.folder.path / "tmp \"x\" it's $(false) \\";
    fs::create_directories(temporary);
    const std::string out = tree.folder / "farm 'a':b.mp4";
    const CaptureRun run = runCapture({"--chunks", "2", "--fps", "10", "--from", "2", "--to", "2.4", "--out", out},
                                      tree.settings({"TMPDIR=" + temporary.string()}));
    ASSERT_EQ(run.status, 0) << run.log;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(run.log, said,
                                  std::regex("render-farm: rendering 2 of 2 chunks, ([12]) at once \\(([0-9]+) cores; "
                                             "[0-9.]+ GB of memory free, a chunk taking about 0.7 GB\\)\n")))
        << run.log;
    EXPECT_LE(std::stoi(said[1]), std::stoi(said[2]));
    expectVideo(out, 4, 10);
    std::vector<std::string> starts = tree.starts();
    ASSERT_EQ(starts.size(), size_t(2)) << run.log;
    std::sort(starts.begin(), starts.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find("--chunk")) < b.substr(b.find("--chunk"));
    });
    for (int k = 1; k <= 2; ++k) {
        const std::string& start = starts[size_t(k - 1)];
        const std::string ran = start.substr(start.find(' ') + 1);
        const std::string args = std::string(PIECE_BIN_DIR) + " --fps 10 --from 2 --to 2.4 --piece " + PIECE_BIN_DIR +
                                 " --chunk " + std::to_string(k) + "/2 --out " + temporary.string() + "/render-farm.";
        EXPECT_EQ(ran.substr(0, args.size()), args);
        EXPECT_TRUE(ran.ends_with("/chunk-" + std::to_string(k) + ".mp4")) << ran;
    }
    EXPECT_TRUE(fs::is_empty(temporary)) << "the work folder is left";
}

// The farm's notes name the video as every tool names a file, its control
// bytes escaped, so that a name cannot act on the terminal: the chunks kept
// by a run whose join failed (an ffmpeg first on PATH that joins nothing),
// then reused by the next, which writes the video.
TEST(CaptureRenderFarm, SaysTheNamesOfItsVideoAndItsChunksWithTheirControlBytesEscaped) {
    FarmTree tree;
    const fs::path temporary = tree.folder.path / "tmp", fake = tree.folder.path / "fake";
    fs::create_directories(temporary);
    fs::create_directories(fake);
    std::ofstream(fake / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *'-f concat'*) exit 0;; esac\n"
                                      "PATH=${PATH#*:} exec ffmpeg \"$@\"\n";
    fs::permissions(fake / "ffmpeg", fs::perms::owner_all);
    const std::string out = (fs::canonical(tree.folder.path) / "red\x1b[31m.mp4").string();
    const std::string shown = (fs::canonical(tree.folder.path) / "red\\e[31m.mp4").string();
    const std::vector<std::string> args = {"--chunks", "2", "--fps", "10", "--to", "0.2", "--out", out};
    const CaptureRun failed = runBriefly(
        args, tree.settings({"TMPDIR=" + temporary.string(), "PATH=" + fake.string() + ":" + getenv("PATH")}));
    EXPECT_EQ(failed.status, 1) << failed.log;
    EXPECT_TRUE(failed.log.ends_with("\nrender-farm: ffmpeg ended without writing the joined video; no video "
                                     "written, the chunks kept in " +
                                     shown + ".chunks/\n"))
        << failed.log;
    const CaptureRun run = runBriefly(args, tree.settings({"TMPDIR=" + temporary.string()}));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log, "render-farm: reusing chunks 1, 2 of 2, kept in " + shown + ".chunks/\nrender-farm: wrote \"" +
                           shown + "\" (2 frames from 2 chunks)\n");
    expectVideo(out, 2, 10);
}

// Whether a process has ended: gone, or a zombie that nobody has reaped.
bool ended(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name == std::string::npos || stat.compare(name, 3, ") Z") == 0 || stat.compare(name, 3, ") X") == 0;
}

// Whether it has ended within a generous time.
bool endsWithin(pid_t pid, std::chrono::seconds time) {
    const auto given = std::chrono::steady_clock::now() + time;
    while (!ended(pid) && std::chrono::steady_clock::now() < given)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ended(pid);
}

// Ctrl-C, SIGTERM or SIGHUP, sent to the farm alone once its first chunk is
// finished and its second renders (a sleep that would take minutes): the
// farm ends within seconds with 130, every chunk ends, no video is written
// and the finished chunk is kept beside the video with its manifest. Then
// the same command again with --resume renders only the second chunk (after
// Ctrl-C); or, once the kept chunk's manifest names another capture, refuses
// with --resume and renders nothing, and without it says so and renders both
// again, and an ffmpeg that exits 0 without joining them is told and leaves
// both kept (after SIGTERM).
struct FarmStop {
    const char* what;
    int signal;
    enum { none, resume, changedCapture } then;
};

void PrintTo(const FarmStop& stop, std::ostream* out) { *out << stop.what; }

class CaptureRenderFarmStopped : public testing::TestWithParam<FarmStop> {};

TEST_P(CaptureRenderFarmStopped, EndsEveryChunkAtOnceAndKeepsTheFinishedOnes) {
    const FarmStop& stop = GetParam();
    FarmTree tree;
    const fs::path temporary = tree.folder.path / "tmp", outFolder = tree.folder.path / "out";
    fs::create_directories(temporary);
    fs::create_directories(outFolder);
    std::ofstream(tree.hold()).close();
    const std::string out = (fs::canonical(outFolder) / "x.mp4").string(), kept = out + ".chunks";
    const std::vector<std::string> args = {"--chunks", "2", "--fps", "10", "--to", "0.3", "--out", out};
    std::vector<std::string> firstArgs = args;
    firstArgs.insert(firstArgs.begin(), {"--jobs", "1"}); // the first chunk finished before the second starts
    CaptureProcess farm(firstArgs, tree.settings({"TMPDIR=" + temporary.string()}));
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (tree.starts().size() < 2 && farm.running() && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> starts = tree.starts();
    ASSERT_EQ(starts.size(), size_t(2)) << farm.log();
    const auto signalled = std::chrono::steady_clock::now();
    farm.signal(stop.signal);
    while (farm.running() && std::chrono::steady_clock::now() < signalled + std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_FALSE(farm.running()) << "still rendering 30 s after the signal\n" << farm.log();
    EXPECT_LT(took, 10) << "stops within 10 s";
    const CaptureRun run = farm.wait();
    EXPECT_EQ(run.status, 130) << run.log;
    EXPECT_TRUE(run.log.ends_with("\nrender-farm: stopped; no video written; chunk 1 of 2 kept in " + kept +
                                  "/, which the same command again reuses\n"))
        << run.log;
    EXPECT_EQ(readFile(kept + "/manifest").substr(0, 21), "render-farm chunks 2\n");
    EXPECT_EQ(folderNames(kept), (std::vector<std::string>{"chunk-1.mp4", "manifest"}));
    EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{"x.mp4.chunks"});
    EXPECT_TRUE(fs::is_empty(temporary)) << "the work folder is left";
    for (const std::string& start : starts) {
        const pid_t chunk = std::stoi(start);
        EXPECT_TRUE(endsWithin(chunk, std::chrono::seconds(30))) << "chunk " << chunk << " still runs";
    }
    fs::remove(tree.hold());

    if (stop.then == FarmStop::resume) {
        // --resume reuses what the same command without it reuses.
        std::vector<std::string> resumed = args;
        resumed.push_back("--resume");
        const CaptureRun again = runBriefly(resumed, tree.settings({"TMPDIR=" + temporary.string()}));
        ASSERT_EQ(again.status, 0) << again.log;
        EXPECT_NE(again.log.find("render-farm: reusing chunk 1 of 2, kept in " + kept + "/\n"), std::string::npos)
            << again.log;
        const std::vector<std::string> all = tree.starts();
        ASSERT_EQ(all.size(), size_t(3)) << again.log;
        EXPECT_NE(all[2].find(" --chunk 2/2 "), std::string::npos) << all[2];
        expectVideo(out, 3, 10);
        expectFramesOnTheirTicks(out, 3, 10);
        EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{"x.mp4"});
    }
    if (stop.then == FarmStop::changedCapture) {
        std::string manifest = readFile(kept + "/manifest");
        manifest.replace(manifest.rfind(' ') + 1, 16, "0000000000000000");
        std::ofstream(kept + "/manifest", std::ios::binary) << manifest;
        // An ffmpeg first on PATH that joins nothing and says nothing.
        const fs::path fake = tree.folder.path / "fake";
        fs::create_directories(fake);
        std::ofstream(fake / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *'-f concat'*) exit 0;; esac\n"
                                          "PATH=${PATH#*:} exec ffmpeg \"$@\"\n";
        fs::permissions(fake / "ffmpeg", fs::perms::owner_all);
        // With --resume the change refuses the run: no chunk starts, and
        // what is kept stays.
        std::vector<std::string> resumed = args;
        resumed.push_back("--resume");
        const CaptureRun refused = runBriefly(resumed, tree.settings({"TMPDIR=" + temporary.string()}));
        EXPECT_EQ(refused.status, 1) << refused.log;
        EXPECT_EQ(refused.log, "render-farm: cannot resume from " + kept +
                                   "/: capture has changed since the kept chunks were rendered; nothing rendered "
                                   "(without --resume the farm renders every chunk afresh)\n");
        EXPECT_EQ(tree.starts().size(), size_t(2)) << refused.log;
        EXPECT_EQ(folderNames(kept), (std::vector<std::string>{"chunk-1.mp4", "manifest"}));
        const CaptureRun again = runBriefly(
            args, tree.settings({"TMPDIR=" + temporary.string(), "PATH=" + fake.string() + ":" + getenv("PATH")}));
        EXPECT_EQ(again.status, 1) << again.log;
        EXPECT_NE(again.log.find("render-farm: " + kept +
                                 "/: capture has changed since the kept chunks were rendered; rendering every chunk "
                                 "afresh\nrender-farm: rendering 2 of 2 chunks, "),
                  std::string::npos)
            << again.log;
        EXPECT_TRUE(again.log.ends_with("\nrender-farm: ffmpeg ended without writing the joined video; no video "
                                        "written, the chunks kept in " +
                                        kept + "/\n"))
            << again.log;
        EXPECT_EQ(tree.starts().size(), size_t(4)) << again.log;
        EXPECT_EQ(folderNames(kept),
                  (std::vector<std::string>{"chunk-1.mp4", "chunk-2.mp4", "chunks.txt", "manifest"}));
        EXPECT_TRUE(fs::is_empty(temporary)) << "the work folder is left";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, CaptureRenderFarmStopped,
                         testing::Values(FarmStop{"SIGINT", SIGINT, FarmStop::resume},
                                         FarmStop{"SIGTERM", SIGTERM, FarmStop::changedCapture},
                                         FarmStop{"SIGHUP", SIGHUP, FarmStop::none}),
                         [](const testing::TestParamInfo<FarmStop>& info) { return std::string(info.param.what); });

// A stop passed on to the farm's children and what they leave running
// ended: a stand-in first on PATH notes its start and every SIGINT it gets,
// and starts a job in a session of its own that would sleep for minutes,
// as a job that parallel was starting just as it stopped. Signalled once
// the stand-in runs, the farm ends with 130 saying what it kept, the
// stand-in got the SIGINT unless it ignores every stop (then it is killed
// at the deadline), and the job is ended too.
struct ChildStop {
    const char* what;
    const char* program;           // the stand-in's name: parallel, or ffmpeg, which only joins so
    const char* onStop;            // the stand-in's trap for INT, TERM and HUP
    const char* lastLine;          // what the farm says last
    bool passed;                   // the stand-in notes the SIGINT
    std::vector<std::string> kept; // the kept folder's names afterwards
};

void PrintTo(const ChildStop& stop, std::ostream* out) { *out << stop.what; }

class CaptureRenderFarmChildStopped : public testing::TestWithParam<ChildStop> {};

TEST_P(CaptureRenderFarmChildStopped, PassesTheStopOnAndEndsWhatTheChildLeaves) {
    const ChildStop& stop = GetParam();
    FarmTree tree;
    const fs::path temporary = tree.folder.path / "tmp", outFolder = tree.folder.path / "out";
    const fs::path fake = tree.folder.path / "fake", notes = tree.folder.path / "notes";
    for (const fs::path& folder : {temporary, outFolder, fake, notes}) fs::create_directories(folder);
    const std::string job = (notes / "job").string(), started = (notes / "started").string();
    const std::string signals = (notes / "signals").string();
    const std::string standIn = "cat >/dev/null\n"
                                "setsid sh -c 'echo $$ >" +
                                shellQuoted(job + ".part") + " && mv " + shellQuoted(job + ".part") + " " +
                                shellQuoted(job) +
                                " && exec sleep 300' &\n"
                                "trap " +
                                shellQuoted(stop.onStop) +
                                " INT TERM HUP\n"
                                "echo $$ >" +
                                shellQuoted(started) +
                                "\n"
                                "sleep 300 & wait $!\n"
                                "exit 1\n";
    const std::string program = stop.program;
    std::ofstream(fake / program) << "#!/bin/sh\n"
                                  << (program == "ffmpeg" ? "case \"$*\" in *'-f concat'*) ;; *) PATH=${PATH#*:} "
                                                            "exec ffmpeg \"$@\";; esac\n"
                                                          : "")
                                  << "note() { echo \"$1\" >>" << shellQuoted(signals) << "; }\n"
                                  << standIn;
    fs::permissions(fake / program, fs::perms::owner_all);
    const std::string out = (fs::canonical(outFolder) / "x.mp4").string(), kept = out + ".chunks";
    CaptureProcess farm(
        {"--chunks", "2", "--fps", "10", "--to", "0.2", "--out", out},
        tree.settings({"TMPDIR=" + temporary.string(), "PATH=" + fake.string() + ":" + std::string(getenv("PATH"))}));
    const auto given = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(fs::exists(started) && fs::exists(job)) && farm.running() && std::chrono::steady_clock::now() < given)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(started) && fs::exists(job)) << farm.log();
    const pid_t standInPid = std::stoi(readFile(started)), jobPid = std::stoi(readFile(job));
    farm.signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    while (farm.running() && std::chrono::steady_clock::now() < signalled + std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(farm.running()) << "still running 30 s after the signal\n" << farm.log();
    const CaptureRun run = farm.wait();
    EXPECT_EQ(run.status, 130) << run.log;
    EXPECT_TRUE(run.log.ends_with(std::string("\nrender-farm: ") + stop.lastLine + "\n")) << run.log;
    EXPECT_EQ(fs::exists(signals) ? readFile(signals) : "", stop.passed ? "INT\n" : "") << run.log;
    for (const pid_t pid : {standInPid, jobPid}) {
        EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(30)))
            << (pid == jobPid ? "the job " : "the stand-in ") << pid << " still runs";
        if (!ended(pid)) kill(pid, SIGKILL);
    }
    EXPECT_EQ(fs::exists(kept) ? folderNames(kept) : std::vector<std::string>{}, stop.kept);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the work folder is left";
}

INSTANTIATE_TEST_SUITE_P(Each, CaptureRenderFarmChildStopped,
                         testing::Values(ChildStop{"parallelEndingAtOnce",
                                                   "parallel",
                                                   "note INT; exit 130",
                                                   "stopped; no chunk was finished; nothing written",
                                                   true,
                                                   {}},
                                         ChildStop{"parallelIgnoringTheStop",
                                                   "parallel",
                                                   "",
                                                   "stopped; no chunk was finished; nothing written",
                                                   false,
                                                   {}},
                                         ChildStop{"ffmpegJoining",
                                                   "ffmpeg",
                                                   "note INT; exit 255",
                                                   "stopped; no video written",
                                                   true,
                                                   {"chunk-1.mp4", "chunk-2.mp4", "chunks.txt", "manifest"}}),
                         [](const testing::TestParamInfo<ChildStop>& info) { return std::string(info.param.what); });

// The command line that parallel gets, as a parallel first on PATH notes
// it, a word a line, with its input; the farm then finds that no chunk was
// rendered. A port becomes ssh's own option, the only command parallel is
// ever given for a host; the hosts pass their checks through an ssh first
// on PATH that runs every command here.
struct ParallelRun {
    const char* what;
    int chunks;
    std::vector<std::string> args; // beside --chunks
    std::vector<std::string> env;
    std::vector<std::string> options; // after the tag, before the job; a leading "@" stands for the work folder
    std::string range;                // capture's options in the job
};

void PrintTo(const ParallelRun& run, std::ostream* out) { *out << run.what; }

// ssh with the options the farm gives it for every host: no password
// asked, and a link that stops answering given up on within about 20 s.
const std::string sshWords =
    "ssh -o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=5 -o ServerAliveCountMax=3";

class CaptureRenderFarmParallel : public testing::TestWithParam<ParallelRun> {};

TEST_P(CaptureRenderFarmParallel, GetsTheJobWithEachValueAndTheHostsOptions) {
    const ParallelRun& expected = GetParam();
    FarmTree tree;
    const fs::path fake = tree.folder.path / "fake", temporary = tree.folder.path / "tmp";
    fs::create_directories(fake);
    fs::create_directories(temporary);
    const std::string words = tree.folder / "words", input = tree.folder / "input";
    std::ofstream(fake / "parallel") << "#!/bin/sh\nfor word in \"$@\"; do printf '%s\\n' \"$word\"; done >"
                                     << shellQuoted(words) << "\ncat >" << shellQuoted(input) << "\n";
    fs::permissions(fake / "parallel", fs::perms::owner_all);
    // Every host this machine: the checks before the chunks run here.
    std::ofstream(fake / "ssh") << "#!/bin/sh\nfor last; do :; done\nexec sh -c \"$last\"\n";
    fs::permissions(fake / "ssh", fs::perms::owner_all);
    std::vector<std::string> env = expected.env;
    env.push_back("PATH=" + fake.string() + ":" + getenv("PATH"));
    env.push_back("TMPDIR=" + temporary.string());
    const std::string chunks = std::to_string(expected.chunks);
    std::vector<std::string> args = {"--chunks", chunks};
    args.insert(args.end(), expected.args.begin(), expected.args.end());
    args.insert(args.end(), {"--out", tree.folder / "x.mp4"});
    const CaptureRun run = runBriefly(args, tree.settings(env));
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_TRUE(run.log.ends_with(
        "\nrender-farm: chunk 1 ended without all its frames; no chunk was finished; nothing written\n"))
        << run.log;

    std::vector<std::string> given;
    std::istringstream lines(readFile(words));
    for (std::string line; std::getline(lines, line);) given.push_back(line);
    ASSERT_FALSE(given.empty()) << run.log;
    const std::string job = given.back();
    given.pop_back();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(job, match,
                                  std::regex("^mkdir -p (" + temporary.string() + "/render-farm\\.[A-Za-z0-9]{6}) ")))
        << job;
    const std::string work = match[1].str();
    // Here one chunk that fails ends the others; on other hosts they go on,
    // and the farm sends the failed ones elsewhere.
    const bool remote =
        std::find(expected.options.begin(), expected.options.end(), "--sshlogin") != expected.options.end();
    std::vector<std::string> options = {"--will-cite",   "--halt",      remote ? "never" : "now,fail=1",
                                        "--line-buffer", "--tagstring", "chunk {}/" + chunks};
    for (const std::string& option : expected.options)
        options.push_back(option.starts_with("@/") ? work + option.substr(1) : option);
    EXPECT_EQ(given, options);
    EXPECT_EQ(job, "mkdir -p " + work + " && cd " + PIECE_BIN_DIR + " && " + fs::canonical(tree.capture()).string() +
                       " " + expected.range + " --piece " + PIECE_BIN_DIR + " --chunk {}/" + chunks + " --out " + work +
                       "/chunk-{}.mp4");
    std::string numbers;
    for (int k = 1; k <= expected.chunks; ++k) numbers += std::to_string(k) + "\n";
    EXPECT_EQ(readFile(input), numbers) << "the chunk numbers, as seq writes them";
    EXPECT_TRUE(fs::is_empty(temporary)) << "the work folder is left";
}

INSTANTIATE_TEST_SUITE_P(
    Each, CaptureRenderFarmParallel,
    testing::Values(
        // Local jobs have the farm's environment, LP_NUM_THREADS with it.
        ParallelRun{"here",
                    3,
                    {"--fps", "30", "--from", "1.5", "--to", "3", "--jobs", "3"},
                    {"LP_NUM_THREADS=3"},
                    {"-j", "3"},
                    "--fps 30 --from 1.5 --to 3"},
        ParallelRun{"otherHosts",
                    4,
                    {"--jobs", "2", "--sshlogin", "2/alpha,beta,:"},
                    {"LP_NUM_THREADS=3"},
                    {"-j", "2", "--sshlogin", "2/" + sshWords + " alpha," + sshWords + " beta,:", "--return",
                     "@/chunk-{}.mp4", "--joblog", "@/joblog", "--env", "LP_NUM_THREADS"},
                    "--fps 60"},
        ParallelRun{
            "otherHostsWithoutThreads",
            1,
            {"--sshlogin", "alpha", "--from", "5"},
            {"LP_NUM_THREADS="},
            {"-j", "1", "--sshlogin", sshWords + " alpha", "--return", "@/chunk-{}.mp4", "--joblog", "@/joblog"},
            "--fps 60 --from 5"},
        ParallelRun{"otherHostsWithPortsAndUsers",
                    2,
                    {"--sshlogin", "3/bob@alpha:2222,beta.example-1:22,:"},
                    {"LP_NUM_THREADS="},
                    {"-j", "1", "--sshlogin",
                     "3/" + sshWords + " -p 2222 bob@alpha," + sshWords + " -p 22 beta.example-1,:", "--return",
                     "@/chunk-{}.mp4", "--joblog", "@/joblog"},
                    "--fps 60"}),
    [](const testing::TestParamInfo<ParallelRun>& info) { return std::string(info.param.what); });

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
        // Values and names quoted with their control bytes escaped.
        {{"--fps", "6\x1b]0;x\x07"},
         2,
         "capture: bad frame rate '6\\e]0;x\\x07' for --fps: give a whole number from 1 to 240\nTry 'capture "
         "--help'.\n"},
        {{"--out", "x\x1b[2J.avi"},
         2,
         "capture: --out 'x\\e[2J.avi': give a video file ending in .mp4, .mkv or .mov, or a folder ending in /\nTry "
         "'capture "
         "--help'.\n"},
        {{"--to", "1", "--out", "x.mp4", "\xc2\x9b"},
         2,
         "capture: unexpected argument '\\xc2\\x9b'\nTry 'capture --help'.\n"},
        {{"--stop-within", "0", "--out", "x.mp4"},
         2,
         "capture: bad time '0' for --stop-within: give a whole number of seconds from 1 to 3600\n"
         "Try 'capture --help'.\n"},
        // The music's length comes from decoding it.
        {{"--to", "500", "--out", "/nonexistent/x.mp4"}, 2, "capture: --to 500 is past the end of the music, at "},
        {{"--out", "x.mp4", "--resume"},
         2,
         "capture: --resume continues a folder of frames: give --out DIR/\nTry 'capture --help'.\n"},
        {{"--out", "x/", "--contact-sheet", "s.png", "--resume"},
         2,
         "capture: --resume renders only the frames still missing, so it makes no contact sheet: leave out "
         "--contact-sheet\nTry 'capture --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CaptureRun run = runCapture(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.log.substr(0, c.log.size()), c.log);
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), '\n'),
                  std::count(c.log.begin(), c.log.end(), '\n') + (c.log.back() != '\n'));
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
        const ChildRun run = runChild({program, "--version"});
        const std::string text = run.out + run.err;
        EXPECT_EQ(run.status(), 0) << name;
        EXPECT_TRUE(std::regex_match(text, version)) << text;
        EXPECT_TRUE(text.starts_with(name + " ")) << text;
    }
}

// Each fault: one line naming it, exit status 1, and no file that looks
// finished, neither under the name asked for nor a temporary one.
struct OutputFault {
    const char* what;
    std::vector<std::string> args; // "@" stands for the test's folder
    CaptureSettings settings;
    std::string message; // the start of the line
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

INSTANTIATE_TEST_SUITE_P(
    Each, CaptureOutputFaults,
    testing::Values(
        OutputFault{"noFfmpeg",
                    {"--to", "0.1", "--out", "@/x.mp4"},
                    {{emptyPath}},
                    "capture: cannot start ffmpeg: No such file or directory (it comes with Debian's package ffmpeg)"},
        OutputFault{"failingEncoder",
                    {"--to", "0.1", "--out", "@/x.mp4"},
                    {{std::string("PATH=") + BROKEN_ENCODER_DIR + ":" + getenv("PATH")}},
                    "capture: ffmpeg failed (exit status "},
        OutputFault{"encoderKilledMidStream",
                    {"--fps", "10", "--to", "1", "--out", "@/x.mp4"},
                    {{std::string("PATH=") + DYING_ENCODER_DIR + ":" + getenv("PATH")}},
                    "capture: ffmpeg failed (killed by signal 9 (Killed))"},
        // ffmpeg's last line, quoted with its control bytes escaped.
        OutputFault{"encoderSaysControlBytes",
                    {"--to", "0.1", "--out", "@/x.mp4"},
                    {{std::string("PATH=") + STUCK_ENCODER_DIR + ":" + getenv("PATH"), "FAKE_FFMPEG=say"}},
                    "capture: ffmpeg failed (exit status 1): \\e]0;owned\\x07\\e[2Jgone\n"},
        // A display that is named but not there: the window's context
        // cannot be made, and capture does not guess that headless is meant,
        // but says that it is there.
        OutputFault{"displayNotThere",
                    {"--to", "0.1", "--out", "@/x.mp4"},
                    {{"DISPLAY=:4999"}},
                    "capture: needs a display to open its window (X11: Failed to open display :4999); "
                    "--headless renders without a display\n"},
        // Its name quoted with the control bytes escaped.
        OutputFault{"unwritableVideo",
                    {"--to", "0.1", "--out", "/dev/null/\x1b]0;x\x07.mp4"},
                    {},
                    "capture: cannot write /dev/null/\\e]0;x\\x07.mp4: Not a directory\n"},
        OutputFault{"unwritableFolder",
                    {"--to", "0.1", "--out", "/dev/null/frames/"},
                    {},
                    "capture: cannot write /dev/null/frames/: Not a directory"},
        OutputFault{"unwritableSheet",
                    {"--to", "0.1", "--contact-sheet", "/dev/null/s.png"},
                    {},
                    "capture: cannot write /dev/null/s.png: Not a directory"},
        // A file-size limit: writes past it fail as on a full disk.
        OutputFault{"fullVideo",
                    {"--fps", "10", "--from", "20", "--to", "22", "--out", "@/x.mp4"},
                    {{}, 20000},
                    "capture: ffmpeg failed ("},
        OutputFault{"fullFolder",
                    {"--fps", "10", "--from", "20", "--to", "20.2", "--out", "@/frames/"},
                    {{}, 100000},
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
    testing::Combine(testing::Values(HeadlessTool{"captureHeadless",
                                                  CAPTURE_BINARY,
                                                  {"--headless", "--to", "0.1", "--out", "@/x.mp4"},
                                                  "capture: cannot render without a display: "},
                                     HeadlessTool{"captureWithoutDisplay",
                                                  CAPTURE_BINARY,
                                                  {"--to", "0.1", "--out", "@/x.mp4"},
                                                  "capture: cannot render without a display: "},
                                     HeadlessTool{
                                         "renderFarm",
                                         RENDER_FARM,
                                         {"--chunks", "2", "--to", "0.1", "--out", "@/x.mp4"},
                                         "render-farm: a chunk failed (parallel's status 1); no chunk was finished; "
                                         "nothing written",
                                         2}),
                     testing::Values(MissingEGL{"noLibrary", "LD_LIBRARY_PATH=@",
                                                "cannot load EGL (@/libEGL.so.1: file too short; "
                                                "it comes with Debian's package libegl1)"},
                                     MissingEGL{"noVendor", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json",
                                                "EGL offers no surfaceless platform (Mesa's libegl-mesa0)"},
                                     MissingEGL{"noDriver", "LIBGL_DRIVERS_PATH=/nonexistent",
                                                "starting EGL on the surfaceless platform failed (EGL error 0x3001)"})),
    [](const testing::TestParamInfo<std::tuple<HeadlessTool, MissingEGL>>& info) {
        return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
    });

// The processes that a hanging ffmpeg (stuckEncoder) noted, by role:
// "encoder", "helper".
std::map<std::string, pid_t> notedProcesses(const fs::path& file) {
    std::map<std::string, pid_t> noted;
    std::istringstream lines(readFile(file));
    std::string role;
    for (pid_t pid = 0; lines >> role >> pid;) noted[role] = pid;
    return noted;
}

// Polls until done() or the deadline in seconds; whether done() came.
template <typename Done>
bool within(double seconds, const Done& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A stop while ffmpeg hangs, never reading its frames or never ending its
// mux: capture ends within the time --stop-within gives (1 s, and a second
// more), killing ffmpeg's whole process group, and says why it kept no
// video. Killed itself, capture leaves no ffmpeg behind either: the
// encoder dies with it (its helper, a grandchild, is the test's to end).
// The cases run side by side, each as a user would meet it.
TEST(CaptureStopped, EndsInTimeAndLeavesNoProcessWhateverFfmpegDoes) {
    struct Case {
        const char* what;
        const char* hangs; // FAKE_FFMPEG
        int signal;
        std::vector<std::string> range;
    };
    const std::vector<std::string> long_ = {"--fps", "10", "--to", "20"}, oneFrame = {"--fps", "10", "--to", "0.1"};
    const Case cases[] = {
        {"Ctrl-C while it never reads", "encode", SIGINT, long_},
        {"SIGTERM while it never reads", "encode", SIGTERM, long_},
        {"SIGHUP while it never reads", "encode", SIGHUP, long_},
        {"Ctrl-C while its mux never ends", "mux", SIGINT, oneFrame},
        {"SIGKILL while it never reads", "encode", SIGKILL, long_},
    };
    struct Running {
        TemporaryFolder folder;
        std::unique_ptr<CaptureProcess> process;
        std::chrono::steady_clock::time_point stopped, ended;
    };
    std::vector<std::unique_ptr<Running>> runs;
    for (const Case& c : cases) {
        auto run = std::make_unique<Running>();
        std::vector<std::string> args = c.range;
        args.insert(args.end(), {"--stop-within", "1", "--out", run->folder / "x.mp4"});
        CaptureSettings settings{{std::string("PATH=") + STUCK_ENCODER_DIR + ":" + getenv("PATH"),
                                  std::string("FAKE_FFMPEG=") + c.hangs, "FAKE_FFMPEG_PIDS=" + run->folder / "pids"}};
        run->process = std::make_unique<CaptureProcess>(args, settings);
        runs.push_back(std::move(run));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        Running& run = *runs[i];
        SCOPED_TRACE(cases[i].what);
        const bool hanging = within(120, [&] { return notedProcesses(run.folder / "pids").contains("encoder"); });
        EXPECT_TRUE(hanging) << run.process->log();
        run.process->signal(cases[i].signal);
        run.stopped = std::chrono::steady_clock::now();
    }
    // Stated: 1 s and a second more; a loaded machine may take more, but
    // not the 15 s of the default.
    within(10, [&] {
        bool all = true;
        for (const auto& run : runs)
            if (run->ended == std::chrono::steady_clock::time_point{}) {
                if (run->process->running())
                    all = false;
                else
                    run->ended = std::chrono::steady_clock::now();
            }
        return all;
    });
    for (size_t i = 0; i < runs.size(); ++i) {
        Running& run = *runs[i];
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const bool inTime = run.ended != std::chrono::steady_clock::time_point{};
        EXPECT_TRUE(inTime) << "still running 10 s after the stop\n" << run.process->log();
        if (!inTime) run.process->signal(SIGKILL);
        const CaptureRun result = run.process->wait();
        if (inTime)
            std::printf("%s: ended %.2f s after the stop\n", c.what,
                        std::chrono::duration<double>(run.ended - run.stopped).count());
        const std::map<std::string, pid_t> noted = notedProcesses(run.folder / "pids");
        for (const auto& [role, pid] : noted) {
            if (c.signal == SIGKILL && role == "helper") {
                kill(pid, SIGKILL);
                continue;
            }
            EXPECT_TRUE(within(10, [&] { return ended(pid); })) << "ffmpeg's " << role << " outlived capture";
            kill(pid, SIGKILL); // a survivor is not left to the machine
        }
        if (c.signal == SIGKILL) {
            EXPECT_EQ(result.status, 128 + SIGKILL);
            continue;
        }
        EXPECT_EQ(result.status, 130) << result.log;
        EXPECT_TRUE(result.log.ends_with("capture: stopped; ffmpeg had not finished the video in time, so it was "
                                         "killed and the video is not kept (--stop-within gives it longer)\n"))
            << result.log;
    }
}

// Frames reaching the encoder: capture's video, a file with no name in the
// folder that it holds (or any file there, for a capture that names its
// files while it writes them), has grown past its header.
bool encoding(const CaptureProcess& process, const fs::path& folder) {
    for (long long size : unnamedFilesHeld(process.pid(), folder))
        if (size > 2000) return true;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.is_regular_file(ignored) && entry.file_size(ignored) > 2000 && entry.path().filename() != "x.mp4")
            return true;
    return false;
}

void waitUntilEncoding(CaptureProcess& process, const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!encoding(process, folder) && process.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(encoding(process, folder)) << process.log();
}

// Ctrl-C on a re-render: the earlier video stays as it was, and what was
// rendered is a finished video of its own beside it, which the last line
// names.
TEST(CaptureInterrupted, KeepsAPlayableVideoOfWhatWasRenderedBesideTheEarlierOne) {
    TemporaryFolder folder;
    std::ofstream(folder / "x.mp4") << "an earlier render";
    CaptureProcess process({"--fps", "10", "--from", "10", "--to", "40", "--out", folder / "x.mp4"});
    waitUntilEncoding(process, folder.path);
    process.signal(SIGINT);
    const CaptureRun run = process.wait();
    EXPECT_EQ(run.status, 130) << run.log;
    const std::string last = run.log.substr(run.log.rfind("capture: "));
    int frames = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "capture: stopped after %d of 300 frames", &frames), 1) << run.log;
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 300);
    EXPECT_EQ(last, "capture: stopped after " + std::to_string(frames) + " of 300 frames; kept them in \"" +
                        folder / "x.partial.mp4" + "\" (" + std::to_string(frames) + " frames, with the music); \"" +
                        folder / "x.mp4" + "\" is as it was\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"x.mp4", "x.partial.mp4"}));
    EXPECT_EQ(readFile(folder / "x.mp4"), "an earlier render");
    expectVideo(folder / "x.partial.mp4", frames, 10);
}

// A kill gives capture no chance to tidy up: its video had no name, so the
// folder is left as it was.
TEST(CaptureInterrupted, AKillLeavesTheFolderAsItWas) {
    TemporaryFolder folder;
    std::ofstream(folder / "x.mp4") << "an earlier render";
    CaptureProcess process({"--fps", "10", "--from", "10", "--to", "40", "--out", folder / "x.mp4", "--contact-sheet",
                            folder / "s.png", "--every", "1"});
    waitUntilEncoding(process, folder.path);
    process.signal(SIGKILL);
    EXPECT_EQ(process.wait().status, 128 + SIGKILL);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"x.mp4"});
    EXPECT_EQ(readFile(folder / "x.mp4"), "an earlier render");
}

// Two captures (and two farms) of one output at once, of different frames,
// the second started while the first encodes: each writes a video of its
// own, checked whole before it takes the name, so whichever is placed last,
// the file is a whole video of one of them that decodes without an error.
TEST(CaptureTwoWriters, LeaveAWholeVideoWhicheverEndsLast) {
    for (const bool farm : {false, true}) {
        SCOPED_TRACE(farm ? "render-farm" : "capture");
        TemporaryFolder folder;
        CaptureSettings settings;
        const auto range = [&](const char* from, const char* to) {
            std::vector<std::string> args = {"--fps", "10", "--from", from, "--to", to, "--out", folder / "x.mp4"};
            if (farm) args.insert(args.begin(), {"--chunks", "2"});
            return args;
        };
        if (farm) settings.program = RENDER_FARM;
        // The first capture long enough to be still encoding when the
        // second starts; the farm's own output is written only at its end,
        // from chunks of its own, so the two farms start together.
        CaptureProcess first(farm ? range("5", "9") : range("5", "8"), settings);
        if (!farm) waitUntilEncoding(first, folder.path);
        CaptureProcess second(farm ? range("6", "8") : range("6", "6.5"), settings);
        const CaptureRun one = first.wait(), two = second.wait();
        EXPECT_EQ(one.status, 0) << one.log;
        EXPECT_EQ(two.status, 0) << two.log;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"x.mp4"});
        const auto streams = probeStreams(folder / "x.mp4");
        ASSERT_EQ(streams.size(), 2u);
        const std::string frames =
            streams[0].at("codec_type") == "video" ? streams[0].at("nb_read_frames") : streams[1].at("nb_read_frames");
        EXPECT_TRUE(farm ? frames == "40" || frames == "20" : frames == "30" || frames == "5") << frames << " frames";
        const ChildRun decoded =
            runChild({"ffmpeg", "-nostdin", "-v", "error", "-i", folder / "x.mp4", "-f", "null", "-"});
        EXPECT_EQ(decoded.status(), 0);
        EXPECT_EQ(decoded.err, "") << "no decoder error";
    }
}

// ---- outputs in folders whose names are taken --------------------------------

// What a folder holds, relative names, a line each: "=bytes" for a file
// (its size when long), "->target" for a link, "/" for a folder.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> seen;
    for (auto at = fs::recursive_directory_iterator(folder); at != fs::recursive_directory_iterator(); ++at) {
        // Lexically: relative() would follow a link to the file it names.
        const std::string name = at->path().lexically_relative(folder).string();
        if (at->is_symlink())
            seen[name] = "->" + fs::read_symlink(at->path()).string();
        else if (at->is_directory())
            seen[name] = "/";
        else {
            // A long file by its size, so that a failure stays readable.
            const std::string bytes = readFile(at->path().string());
            seen[name] = bytes.size() <= 64 ? "=" + bytes : "=(" + std::to_string(bytes.size()) + " bytes)";
        }
    }
    return seen;
}

// Planted before the run, as folderContents shows it.
struct Planted {
    std::string name;
    std::string as; // "=bytes", "->target" or "/"
};

// What the run makes or changes: a video of so many frames with its sound,
// a PNG frame, a contact sheet, a folder, or nothing left at that name.
struct Made {
    std::string name;
    enum Kind { video, png, sheet, folder, gone } kind;
    int frames = 0;
};

// One row: the output folder ("@/" in every word) planted, capture (or the
// farm) run with a stand-in ffmpeg first on PATH when the row has one ("%"
// stands for a copy of the piece's folder), its exit status and last line,
// and the folder afterwards: what was planted as it was, but for what the
// run made.
struct KeepCase {
    const char* what;
    std::vector<Planted> planted;
    std::vector<std::string> args;
    int status;
    std::string message; // the start of the last line
    std::vector<Made> made;
    std::string fakeFfmpeg = {}; // a shell script's body
    bool farm = false;
    double seconds = 120;  // it must end within them: a refusal comes before any rendering
    bool inFolder = false; // run in the output folder, for names given without a folder
};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.what; }

class CaptureKeepsFiles : public testing::TestWithParam<KeepCase> {};

// Stand-ins for ffmpeg: the real one is next on PATH.
const std::string realFfmpeg = "PATH=${PATH#*:} exec ffmpeg \"$@\"\n";
// The encoder (the ffmpeg that reads frames on its input) reads them all,
// says it is done and writes nothing.
const std::string silentEncoder = "case \" $* \" in *\" pipe:0 \"*) cat >/dev/null; exit 0 ;; esac\n" + realFfmpeg;
// Runs a command when the encoder starts, or before the mux: the one ffmpeg
// that copies the encoded stream (the encoder, started before the other
// outputs are opened, names the container's options too).
std::string whenEncoding(const std::string& command) {
    return "case \" $* \" in *\" pipe:0 \"*) " + command + " ;; esac\n" + realFfmpeg;
}
std::string beforeTheMux(const std::string& command) {
    return "case \" $* \" in *\" -c:v copy \"*) " + command + " ;; esac\n" + realFfmpeg;
}

TEST_P(CaptureKeepsFiles, WritesWhatItSaysAndLeavesEveryOtherNameAsItWas) {
    const KeepCase& c = GetParam();
    TemporaryFolder folder, fakes, piece;
    const std::string at = fs::canonical(folder.path).string();
    const auto in = [&](std::string text) {
        for (const auto& [mark, with] : {std::pair<std::string, std::string>{"@/", at + "/"}, {"%", piece.string()}})
            for (size_t i = text.find(mark); i != std::string::npos; i = text.find(mark, i + with.size()))
                text.replace(i, mark.size(), with);
        return text;
    };
    for (const Planted& p : c.planted) {
        const fs::path place = folder.path / p.name;
        if (p.as == "/")
            fs::create_directories(place);
        else if (p.as.rfind("->", 0) == 0)
            fs::create_symlink(p.as.substr(2), place);
        else
            std::ofstream(place) << p.as.substr(1);
    }
    const auto before = folderContents(folder.path);
    CaptureSettings settings;
    if (c.farm) settings.program = RENDER_FARM;
    if (c.inFolder) settings.folder = at;
    if (!c.fakeFfmpeg.empty()) {
        std::ofstream(fakes / "ffmpeg") << "#!/bin/sh\n" << in(c.fakeFfmpeg);
        fs::permissions(fakes / "ffmpeg", fs::perms::owner_all);
        settings.env.push_back("PATH=" + fakes.string() + ":" + getenv("PATH"));
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(in(a));
    if (std::find(c.args.begin(), c.args.end(), "%") != c.args.end())
        fs::copy(PIECE_BIN_DIR, piece.path, fs::copy_options::recursive);
    const auto start = std::chrono::steady_clock::now();
    const CaptureRun run = runCapture(args, settings);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, c.status) << run.log;
    EXPECT_LT(took, c.seconds) << run.log;
    ASSERT_FALSE(run.log.empty());
    const size_t last = run.log.rfind('\n', run.log.size() - 2) + 1;
    EXPECT_EQ(run.log.substr(last == std::string::npos ? 0 : last, in(c.message).size()), in(c.message)) << run.log;

    auto after = folderContents(folder.path);
    for (const Made& m : c.made) {
        SCOPED_TRACE(m.name.substr(0, 40));
        const std::string path = in("@/" + m.name);
        switch (m.kind) {
        case Made::video: expectVideo(path, m.frames, 10); break;
        case Made::png:
        case Made::sheet: {
            int width = 0, height = 0;
            EXPECT_FALSE(readPng(path, width, height).empty());
            if (m.kind == Made::png) {
                EXPECT_EQ(width * height, 1280 * 720);
            }
            break;
        }
        case Made::folder: EXPECT_TRUE(fs::is_directory(path)); break;
        case Made::gone: EXPECT_FALSE(fs::exists(fs::symlink_status(path))); break;
        }
        for (auto it = after.begin(); it != after.end();)
            it = it->first == m.name || it->first.rfind(m.name + "/", 0) == 0 ? after.erase(it) : std::next(it);
    }
    auto kept = before;
    for (const Made& m : c.made)
        for (auto it = kept.begin(); it != kept.end();)
            it = it->first == m.name || it->first.rfind(m.name + "/", 0) == 0 ? kept.erase(it) : std::next(it);
    EXPECT_EQ(after, kept) << "what was there is as it was, and nothing else is left";
}

const std::string name250 = std::string(246, 'n') + ".mp4", name255 = std::string(251, 'n') + ".mp4";
const std::vector<std::string> brief = {"--fps", "10", "--to", "0.3"};
std::vector<std::string> with(std::vector<std::string> words) {
    words.insert(words.begin(), brief.begin(), brief.end());
    return words;
}

// A video written under a name given as it is, in the folder.
KeepCase named(const char* what, const std::string& name, bool farm = false) {
    std::vector<std::string> args = {"--fps", "10", "--to", "0.3", "--out", name};
    if (farm) args.insert(args.begin(), {"--chunks", "2"});
    const std::string file = name.rfind("@/", 0) == 0 ? name.substr(2) : name;
    KeepCase c{what, {}, args, 0, farm ? "render-farm: wrote" : "capture: wrote", {{file, Made::video, 3}}};
    c.farm = farm;
    c.inFolder = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Each, CaptureKeepsFiles,
    testing::Values(
        // Links at every aside name capture and the farm once used, to a file
        // of the user's; the user's own files of such names.
        KeepCase{"linksAtOldAsideNames",
                 {{"precious", "=the user's"}, {"x.mp4.part", "->precious"}, {"x.mp4.video.part", "->precious"}},
                 with({"--out", "@/x.mp4"}),
                 0,
                 "capture: wrote \"@/x.mp4\" (3 frames, with the music)",
                 {{"x.mp4", Made::video, 3}}},
        KeepCase{"usersOwnPartFiles",
                 {{"x.mp4.part", "=mine"}, {"x.mp4.video.part", "=mine too"}},
                 with({"--out", "@/x.mp4"}),
                 0,
                 "capture: wrote",
                 {{"x.mp4", Made::video, 3}}},
        KeepCase{
            "linksInAFolderOfFrames",
            {{"precious", "=the user's"},
             {"frames", "/"},
             {"frames/000000.png.part", "->../precious"},
             {"frames/.capture.part", "->../precious"}},
            with({"--out", "@/frames/"}),
            0,
            "capture: wrote \"@/frames/\" (3 frames, 000000.png to 000002.png)",
            {{"frames/000000.png", Made::png}, {"frames/000001.png", Made::png}, {"frames/000002.png", Made::png}}},
        KeepCase{"linkAtASheetsAsideName",
                 {{"precious", "=the user's"}, {"s.png.part", "->precious"}},
                 with({"--contact-sheet", "@/s.png", "--every", "0.1"}),
                 0,
                 "capture: wrote \"@/s.png\" (3 of 3 cells, 992x220)",
                 {{"s.png", Made::sheet}}},
        KeepCase{"farmLinksAtOldAsideNames",
                 {{"precious", "=the user's"}, {"f.mp4.part", "->precious"}},
                 {"--chunks", "2", "--fps", "10", "--to", "0.3", "--out", "@/f.mp4"},
                 0,
                 "render-farm: wrote \"@/f.mp4\" (3 frames from 2 chunks)",
                 {{"f.mp4", Made::video, 3}},
                 "",
                 true},
        // An encoder that reads every frame, exits with 0 and writes nothing.
        KeepCase{"anEncoderThatWritesNothing",
                 {{"x.mp4", "=an earlier video"}},
                 with({"--out", "@/x.mp4"}),
                 1,
                 "capture: cannot write @/x.mp4: the video that ffmpeg encoded cannot be read back (ffprobe failed",
                 {},
                 silentEncoder},
        // The sheet fails after the video is whole: the earlier video stays.
        KeepCase{"aSheetWhoseNameBecomesAFolder",
                 {{"x.mp4", "=an earlier video"}},
                 with({"--out", "@/x.mp4", "--contact-sheet", "@/s.png", "--every", "0.1"}),
                 1,
                 "capture: cannot write @/s.png: Is a directory",
                 {{"s.png", Made::folder}},
                 beforeTheMux("mkdir '@/s.png'")},
        KeepCase{"aSheetWhoseFolderIsRemoved",
                 {{"x.mp4", "=an earlier video"}, {"sheets", "/"}},
                 with({"--out", "@/x.mp4", "--contact-sheet", "@/sheets/s.png", "--every", "0.1"}),
                 1,
                 "capture: cannot write @/sheets/s.png: its folder was removed or moved away while it was written",
                 {{"sheets", Made::gone}},
                 beforeTheMux("rm -r '@/sheets'")},
        // Folders where files go are refused before anything is rendered
        // (30 s of frames would take a minute).
        KeepCase{"aFolderAtTheVideosName",
                 {{"x.mp4", "/"}},
                 {"--fps", "10", "--to", "30", "--out", "@/x.mp4"},
                 1,
                 "capture: cannot write @/x.mp4: Is a directory",
                 {},
                 "",
                 false,
                 15},
        KeepCase{"aFolderAtTheSheetsName",
                 {{"s.png", "/"}},
                 {"--fps", "10", "--to", "30", "--out", "@/x.mp4", "--contact-sheet", "@/s.png"},
                 1,
                 "capture: cannot write @/s.png: Is a directory",
                 {},
                 "",
                 false,
                 15},
        KeepCase{"aFolderAtAFramesName",
                 {{"frames", "/"}, {"frames/000250.png", "/"}},
                 {"--fps", "10", "--to", "30", "--out", "@/frames/"},
                 1,
                 "capture: cannot write @/frames/000250.png: Is a directory",
                 {},
                 "",
                 false,
                 15},
        KeepCase{"farmAFolderAtTheVideosName",
                 {{"d.mp4", "/"}},
                 {"--chunks", "2", "--fps", "10", "--to", "30", "--out", "@/d.mp4"},
                 1,
                 "render-farm: cannot write @/d.mp4: Is a directory",
                 {},
                 "",
                 true,
                 15},
        KeepCase{"aSheetOfTooManyCells",
                 {},
                 {"--fps", "240", "--every", "0.000001", "--contact-sheet", "@/s.png"},
                 2,
                 "capture: the contact sheet would have 24732 cells, more than it holds (1000 cells, 256 MiB)",
                 {},
                 "",
                 false,
                 15},
        // The music is read before the first frame: removed while the
        // frames are encoded, it is in the video all the same.
        KeepCase{"theMusicRemovedMidRender",
                 {},
                 with({"--piece", "%", "--out", "@/x.mp4"}),
                 0,
                 "capture: wrote \"@/x.mp4\" (3 frames, with the music)",
                 {{"x.mp4", Made::video, 3}},
                 whenEncoding("rm '%/data/music.mp3'")},
        // Legal names that ffmpeg would take for options or protocols, given
        // without a folder as a user in that folder gives them, and names at
        // the system's limit.
        named("aNameLikeAnOption", "-y.mp4"), named("aNameLikeAnotherOption", "-f.mp4"),
        named("aNameLikeAProtocol", "10:30.mp4"), named("anotherNameLikeAProtocol", "take:1.mp4"),
        named("aNameOf250Bytes", name250), named("aNameOf255Bytes", name255),
        named("aNameOf255BytesInAFolder", "@/" + name255), named("farmANameLikeAnOption", "-y.mp4", true),
        named("farmANameLikeAProtocol", "10:30.mp4", true), named("farmANameOf255Bytes", name255, true)),
    [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.what); });
} // namespace
