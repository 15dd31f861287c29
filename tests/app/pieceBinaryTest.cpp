// The real piece binary in a real window: geometry, keys, closing, and what
// it does with bad data files or without a display or OpenGL 2.1.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pieceProcess.h"

namespace {
const std::string noisePng = readFile(PIECE_SOURCE_DIR "/bin/data/noise.png");
const std::string musicMp3 = readFile(PIECE_SOURCE_DIR "/tests/fixtures/sound/short.mp3");

std::string garbage(size_t n) {
    std::string bytes(n, '\0');
    unsigned x = 12345;
    for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 16);
    return bytes;
}

void pressEscape(unsigned long window) {
    shellOutput("xdotool windowactivate --sync " + std::to_string(window) + " key --clearmodifiers Escape");
}

size_t lineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

bool allBlack(const std::vector<unsigned char>& rgb) {
    for (unsigned char c : rgb)
        if (c != 0) return false;
    return !rgb.empty();
}
} // namespace

TEST(PieceBinary, OpensA1280By720WindowAndEndsWithZeroOnEscape) {
    ASSERT_FALSE(noisePng.empty());
    ASSERT_FALSE(musicMp3.empty());
    PieceFolder folder({{"noise.png", noisePng}, {"music.mp3", musicMp3}});
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();

    const WindowGeometry g = windowGeometry(window);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 720);
    EXPECT_FALSE(windowIsFullscreen(window));

    // The frame loop clears the window to opaque black every frame and, with
    // no passes drawing yet, nothing else shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int w = 0, h = 0;
    EXPECT_TRUE(allBlack(windowPixels(window, w, h)));

    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();
}

TEST(PieceBinary, EndsWithZeroWhenItsWindowIsClosed) {
    PieceFolder folder({{"noise.png", noisePng}, {"music.mp3", musicMp3}});
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    shellOutput("wmctrl -i -c " + std::to_string(window));
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();
}

TEST(PieceBinary, OtherKeysDoNotEndIt) {
    PieceFolder folder({{"noise.png", noisePng}});
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    shellOutput("xdotool windowactivate --sync " + std::to_string(window) + " key --clearmodifiers q space Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(piece.running());
    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0);
}

struct BadData {
    const char* name;
    std::map<std::string, std::string> files;
};

void PrintTo(const BadData& d, std::ostream* os) { *os << d.name; }

class PieceWithBadData : public testing::TestWithParam<BadData> {};

// Each bad file is reported in the log, and the piece opens, runs and ends
// as usual.
TEST_P(PieceWithBadData, LogsTheFailureAndRunsOn) {
    PieceFolder folder(GetParam().files);
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(piece.running()) << piece.log();
    int w = 0, h = 0;
    EXPECT_TRUE(allBlack(windowPixels(window, w, h)));
    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();

    const std::string log = piece.log();
    EXPECT_NE(log.find("[error] ofImage: "), std::string::npos) << log;
    EXPECT_NE(log.find("noise.png"), std::string::npos) << log;
    EXPECT_NE(log.find("[error] ofSoundPlayer: "), std::string::npos) << log;
    EXPECT_NE(log.find("music.mp3"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PieceWithBadData,
    testing::Values(BadData{"Missing", {}},
                    BadData{"Empty", {{"music.mp3", ""}, {"noise.png", ""}}},
                    BadData{"Truncated", {{"music.mp3", musicMp3.substr(0, 300)}, {"noise.png", noisePng.substr(0, 300)}}},
                    BadData{"Garbage", {{"music.mp3", garbage(20000)}, {"noise.png", garbage(20000)}}}),
    [](const testing::TestParamInfo<BadData>& info) { return info.param.name; });

struct PlatformFault {
    const char* name;
    std::string env;
    const char* missing; // what the one line on stderr must name
};

void PrintTo(const PlatformFault& f, std::ostream* os) { *os << f.name; }

class PieceWithoutPlatform : public testing::TestWithParam<PlatformFault> {};

TEST_P(PieceWithoutPlatform, SaysWhatIsMissingInOneLineAndExitsNonZero) {
    PieceFolder folder({{"noise.png", noisePng}, {"music.mp3", musicMp3}});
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
                                         PlatformFault{"NoOpenGL21", "MESA_GL_VERSION_OVERRIDE=1.4", "needs OpenGL 2.1"}),
                         [](const testing::TestParamInfo<PlatformFault>& info) { return info.param.name; });
