// The real piece binary in a real window: geometry, keys, closing, and what
// it does with bad data files or without a display or OpenGL 2.1.
// Screenshots are taken by ImageMagick's import, not by the piece.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pieceProcess.h"

namespace {
const std::string noisePng = readFile(PIECE_SOURCE_DIR "/bin/data/noise.png");
const std::string musicMp3 = readFile(PIECE_SOURCE_DIR "/tests/fixtures/sound/short.mp3");
const std::string pieceMusic = readFile(PIECE_SOURCE_DIR "/bin/data/music.mp3");

std::string garbage(size_t n) {
    std::string bytes(n, '\0');
    unsigned x = 12345;
    for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 16);
    return bytes;
}

void xdotool(unsigned long window, const std::string& actions) {
    std::vector<std::string> words{"xdotool", "windowactivate", "--sync", std::to_string(window)};
    for (const std::string& word : splitWords(actions)) words.push_back(word);
    commandOutput(words);
}

size_t lineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// A screenshot of the window with its size.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool blackAt(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
    }
    // Black pixels in [x0, x1) by [y0, y1).
    long blackIn(int x0, int x1, int y0, int y1) const {
        long black = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) black += blackAt(x, y);
        return black;
    }
    double mean() const {
        double sum = 0;
        for (unsigned char c : rgb) sum += c;
        return rgb.empty() ? 0 : sum / double(rgb.size());
    }
    // The top-left w by h pixels, row after row.
    std::vector<unsigned char> topLeft(int w, int h) const {
        std::vector<unsigned char> part;
        for (int y = 0; y < h; ++y) {
            const auto row = rgb.begin() + std::ptrdiff_t((size_t(y) * size_t(width)) * 3);
            part.insert(part.end(), row, row + w * 3);
        }
        return part;
    }
};

Shot screenshot(unsigned long window) {
    Shot shot;
    shot.rgb = windowPixels(window, shot.width, shot.height);
    return shot;
}

// The first screenshot that satisfies wanted, taken every 200 ms for up to
// 40 s; empty when none does.
template <class Wanted>
Shot waitForShot(unsigned long window, Wanted wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        Shot shot = screenshot(window);
        if (!shot.rgb.empty() && wanted(shot)) return shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

// Without music the picture stops changing once the chain has filled: two
// screenshots in a row that are the same and bright. Frames 2 to 5 are the
// same too, but they show the overlay (5% of its shading) over the black of
// allocation, which is dark. Empty when no such picture comes in time.
Shot waitForStillPicture(unsigned long window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    Shot last = screenshot(window);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Shot next = screenshot(window);
        if (!next.rgb.empty() && next.rgb == last.rgb && next.mean() > 64) return next;
        last = std::move(next);
    }
    return {};
}

int largestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

bool waitForGeometry(unsigned long window, int width, int height) {
    for (int i = 0; i < 100; ++i) {
        const WindowGeometry g = windowGeometry(window);
        if (g.width == width && g.height == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
} // namespace

TEST(PieceBinary, ShowsTheMovingPieceOverTheWholeWindowAndEndsWithZeroOnEscape) {
    ASSERT_FALSE(noisePng.empty());
    ASSERT_FALSE(pieceMusic.empty());
    TestPieceFolder folder({{"noise.png", noisePng}, {"music.mp3", pieceMusic}});
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();

    const WindowGeometry g = windowGeometry(window);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 720);
    EXPECT_FALSE(windowIsFullscreen(window));

    // A few seconds in on an idle machine; compiling the programs and the
    // first frames take longer on a busy one.
    const Shot first = waitForShot(window, [](const Shot& shot) { return shot.mean() > 64; });
    ASSERT_EQ(first.rgb.size(), size_t(1280) * 720 * 3) << "the chain never showed";
    // Mostly not black, to every edge of the window, and moving.
    EXPECT_LT(first.blackIn(0, 1280, 0, 720), 1280L * 720 / 10);
    EXPECT_LT(first.blackIn(0, 1280, 0, 1), 1280) << "top row";
    EXPECT_LT(first.blackIn(0, 1280, 719, 720), 1280) << "bottom row";
    EXPECT_LT(first.blackIn(0, 1, 0, 720), 720) << "left column";
    EXPECT_LT(first.blackIn(1279, 1280, 0, 720), 720) << "right column";
    const Shot later = waitForShot(window, [&](const Shot& shot) { return shot.rgb != first.rgb; });
    EXPECT_FALSE(later.rgb.empty()) << "the picture does not follow the music";

    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();
}

// Without music the piece holds the picture of time 0, so anything that
// changed the picture would show.
TEST(PieceBinary, KeysTheMouseAndDroppedFilesChangeNothingAndAResizeOnlyAddsBlack) {
    TestPieceFolder folder({{"noise.png", noisePng}});
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    const Shot still = waitForStillPicture(window);
    ASSERT_FALSE(still.rgb.empty()) << "no still picture of time 0";
    ASSERT_EQ(still.width, 1280);

    xdotool(window, "key --clearmodifiers q space Return Left Up F1 BackSpace a");
    xdotool(window, "mousemove --window " + std::to_string(window) +
                        " 200 150 click 1 click 3 click 4 click 5 mousedown 1 mousemove_relative 300 200 mouseup 1");
    EXPECT_TRUE(dropFiles(window, {folder.path() + "/data/noise.png"})) << "the window took no drop";
    // Long enough for several frames to follow the input, also on a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(piece.running()) << piece.log();
    const Shot afterInput = screenshot(window);
    EXPECT_TRUE(afterInput.rgb == still.rgb) << "input changed the picture";

    // The area that a resize adds shows whatever the server put there until
    // the next frame draws: wait for a frame drawn at the new size.
    commandOutput({"xdotool", "windowsize", std::to_string(window), "1600", "900"});
    ASSERT_TRUE(waitForGeometry(window, 1600, 900));
    const auto redrawn = [](const Shot& shot) {
        return shot.width == 1600 && shot.height == 900 && shot.blackIn(1280, 1600, 0, 900) == 320L * 900 &&
               shot.blackIn(0, 1280, 720, 900) == 1280L * 180;
    };
    Shot larger = screenshot(window);
    for (int i = 0; i < 100 && !redrawn(larger); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        larger = screenshot(window);
    }
    ASSERT_TRUE(redrawn(larger)) << "no frame with black right of and below the picture";
    // And so it stays, frames later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    larger = screenshot(window);
    ASSERT_TRUE(redrawn(larger)) << "black right of and below the picture did not stay";
    // Same place and size; the projection of the larger window may round a
    // texel's filtering differently, by one level at most.
    EXPECT_LE(largestDifference(larger.topLeft(1280, 720), still.rgb), 1) << "the picture moved or was scaled";

    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();
}

TEST(PieceBinary, EndsWithZeroWhenItsWindowIsClosed) {
    TestPieceFolder folder({{"noise.png", noisePng}, {"music.mp3", musicMp3}});
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    commandOutput({"wmctrl", "-i", "-c", std::to_string(window)});
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();
}

struct BadData {
    const char* name;
    std::map<std::string, std::string> files;
    void (*prepare)(const std::string& folder) = nullptr; // makes what bytes cannot say
    std::string trackReason = "";                         // why sync_s1.track does not load; "" when it is missing
};

// Pipes that nobody writes to: opened for reading, each would hold the
// piece before its window, where Escape cannot reach it.
void makePipes(const std::string& folder) {
    for (const char* name : {"data/music.mp3", "data/noise.png", "sync_s1.track"})
        ASSERT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0) << name;
}

// A track file that claims two keys and holds one.
void makeCutTrackFile(const std::string& folder) {
    std::ofstream(folder + "/sync_s1.track", std::ios::binary) << std::string("\x02\0\0\0\0\0\0\0\0\0\x80?\0", 13);
}

// A gibibyte of nothing, as a disk holds a file that was never written.
void makeSparseMusic(const std::string& folder) {
    std::ofstream music(folder + "/data/music.mp3", std::ios::binary);
    music.seekp((std::streamoff(1) << 30) - 1);
    music.put('\0');
}

void PrintTo(const BadData& d, std::ostream* os) { *os << d.name; }

class PieceWithBadData : public testing::TestWithParam<BadData> {};

// Each bad file is reported in the log, and the piece opens, runs and ends
// as usual.
TEST_P(PieceWithBadData, LogsTheFailureAndRunsOn) {
    TestPieceFolder folder(GetParam().files);
    if (GetParam().prepare) GetParam().prepare(folder.path());
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    // No music: the still picture of time 0, as with good files.
    EXPECT_FALSE(waitForStillPicture(window).rgb.empty());
    ASSERT_TRUE(piece.running()) << piece.log();
    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();

    const std::string log = piece.log();
    EXPECT_NE(log.find("[error] ofImage: "), std::string::npos) << log;
    EXPECT_NE(log.find("noise.png"), std::string::npos) << log;
    EXPECT_NE(log.find("[error] ofSoundPlayer: "), std::string::npos) << log;
    EXPECT_NE(log.find("music.mp3"), std::string::npos) << log;
    // A missing track file is the piece's rule and goes untold; one that is
    // there but broken gives its track 0 with one line that says why.
    const std::string trackWarning = "[warning] tracks: cannot load \"sync_s1.track\": ";
    if (GetParam().trackReason.empty()) {
        EXPECT_EQ(log.find(".track"), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find(trackWarning + GetParam().trackReason + "; s1 gives 0\n"), std::string::npos) << log;
        EXPECT_EQ(countOf(log, ".track"), 1) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PieceWithBadData,
    testing::Values(BadData{"Missing", {}}, BadData{"Empty", {{"music.mp3", ""}, {"noise.png", ""}}},
                    BadData{"Truncated",
                            {{"music.mp3", musicMp3.substr(0, 300)}, {"noise.png", noisePng.substr(0, 300)}},
                            makeCutTrackFile,
                            "not a complete track file (its key count and its length do not agree)"},
                    BadData{"Garbage", {{"music.mp3", garbage(20000)}, {"noise.png", garbage(20000)}}},
                    BadData{"Pipes", {}, makePipes, "not a regular file"},
                    BadData{"SparseGibibyte", {{"noise.png", garbage(300)}}, makeSparseMusic}),
    [](const testing::TestParamInfo<BadData>& info) { return info.param.name; });

struct PlatformFault {
    const char* name;
    std::string env;
    const char* missing; // what the one line on stderr must name
};

void PrintTo(const PlatformFault& f, std::ostream* os) { *os << f.name; }

class PieceWithoutPlatform : public testing::TestWithParam<PlatformFault> {};

TEST_P(PieceWithoutPlatform, SaysWhatIsMissingInOneLineAndExitsNonZero) {
    TestPieceFolder folder({{"noise.png", noisePng}, {"music.mp3", musicMp3}});
    PieceProcess piece(folder.path(), {GetParam().env, "ALSOFT_DRIVERS=null"});
    const int code = piece.waitForExit();
    EXPECT_GT(code, 0);
    EXPECT_LT(code, 128) << "ended by a signal";
    const std::string log = piece.log();
    EXPECT_EQ(lineCount(log), 1u) << log;
    EXPECT_NE(log.find(GetParam().missing), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Faults, PieceWithoutPlatform,
                         testing::Values(PlatformFault{"NoDisplay", "DISPLAY=", "needs a display"},
                                         PlatformFault{"NoOpenGL21", "MESA_GL_VERSION_OVERRIDE=1.4",
                                                       "needs OpenGL 2.1"}),
                         [](const testing::TestParamInfo<PlatformFault>& info) { return info.param.name; });

namespace {
// Whether a sound card is there: then the default drivers open it.
bool soundCardPresent() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error))
        if (entry.path().filename().string().starts_with("pcm")) return true;
    return false;
}

struct SilentSound {
    const char* name;
    std::vector<std::string> env;
    bool defaultDrivers;  // skipped where a sound card exists, which they would open
    bool libraryMessages; // the sound library's own lines come before the warning
};
void PrintTo(const SilentSound& s, std::ostream* os) { *os << s.name; }

class PieceWithoutSound : public testing::TestWithParam<SilentSound> {};

// No sound device opens: the piece says so once, plays on a silent clock of
// the music's length, so that the picture still follows the music, and ends
// as usual. The default drivers probe the system's sound library, whose own
// messages stay quiet unless the user's ALSOFT_LOGLEVEL asks for them.
TEST_P(PieceWithoutSound, MovesOnASilentClockWithOneWarning) {
    if (GetParam().defaultDrivers && soundCardPresent())
        GTEST_SKIP() << "a sound card is there (/dev/snd has pcm devices): the default drivers would open it";
    TestPieceFolder folder({{"noise.png", noisePng}, {"music.mp3", pieceMusic}});
    PieceProcess piece(folder.path(), GetParam().env);
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    // Once the chain has filled (a bright picture: the first frames show
    // the black of allocation, and a loaded machine renders only a few a
    // second), the silent clock must move it on.
    const Shot first = waitForShot(window, [](const Shot& shot) { return shot.mean() > 64; });
    ASSERT_FALSE(first.rgb.empty()) << "no bright picture in time\n" << piece.log();
    EXPECT_FALSE(waitForShot(window, [&](const Shot& shot) { return shot.rgb != first.rgb; }).rgb.empty())
        << "the picture stands still";
    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();
    const std::string log = piece.log();
    const std::string warning =
        "[warning] ofSoundPlayer: no sound device could be opened; sounds play silently, keeping time\n";
    EXPECT_TRUE(log.ends_with(warning)) << log;
    if (GetParam().libraryMessages) {
        EXPECT_GT(lineCount(log), 1u) << log;
        EXPECT_TRUE(log.starts_with("AL lib") || log.starts_with("ALSA lib")) << log;
    } else {
        EXPECT_EQ(lineCount(log), 1u) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sound, PieceWithoutSound,
    testing::Values(SilentSound{"UnknownDriver", {"ALSOFT_DRIVERS=nosuchdriver", "ALSOFT_LOGLEVEL="}, false, false},
                    SilentSound{"DefaultDrivers", {"ALSOFT_DRIVERS=", "ALSOFT_LOGLEVEL="}, true, false},
                    SilentSound{
                        "DefaultDriversAndTheUsersLogLevel", {"ALSOFT_DRIVERS=", "ALSOFT_LOGLEVEL=1"}, true, true}),
    [](const testing::TestParamInfo<SilentSound>& info) { return info.param.name; });
} // namespace
