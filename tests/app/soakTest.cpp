// Soak: the real piece binary in its window for the whole of its music and
// 30 s more, with GL errors checked after every frame. Its resident memory,
// sampled every second, must not grow by more than 3% after the first 10 s
// (its floor, see below);
// the log must hold no error; Escape ends it with 0. The memory curve is
// printed (start, peak, end).
//
// It takes over two minutes: PIECE_SKIP_SOAK=1 skips it for a quick local
// run of the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"

namespace {
namespace fs = std::filesystem;

constexpr int musicSeconds = 103;
constexpr int afterTheMusic = 30;
constexpr int settleSeconds = 10;

// VmRSS of the process in KiB, 0 when it cannot be read.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

TEST(PieceSoak, RunsItsWholeMusicWithFlatMemoryNoGLErrorAndEndsWithZero) {
    if (const char* skip = std::getenv("PIECE_SKIP_SOAK"); skip && std::string(skip) == "1")
        GTEST_SKIP() << "PIECE_SKIP_SOAK=1";
    PieceFolder folder({{"music.mp3", readFile(PIECE_SOURCE_DIR "/bin/data/music.mp3")},
                        {"noise.png", readFile(PIECE_SOURCE_DIR "/bin/data/noise.png")}});
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "sync_s" + std::to_string(i) + ".track";
        fs::copy_file(PIECE_SOURCE_DIR "/bin/" + name, folder.path() + "/" + name);
    }
    // Mesa's on-disk shader cache fills for minutes as the driver finds its
    // programs again, which would hide any growth of the piece's own; with
    // it off the driver's memory stays flat after the first frames.
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null", "OF_CHECK_GL_ERRORS=1", "LP_NUM_THREADS=2", "MESA_SHADER_CACHE_DISABLE=true"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();

    std::vector<long> kib;
    const auto start = std::chrono::steady_clock::now();
    for (int second = 0; second <= musicSeconds + afterTheMusic; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        ASSERT_TRUE(piece.running()) << "ended at " << second << " s\n" << piece.log();
        kib.push_back(residentKiB(piece.pid()));
    }
    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();

    const long settled = kib[settleSeconds];
    const long peak = *std::max_element(kib.begin() + settleSeconds, kib.end());
    std::printf("soak: resident memory at 0 s %ld KiB, at %d s %ld KiB, peak after it %ld KiB, at the end (%zu s) "
                "%ld KiB\n",
                kib.front(), settleSeconds, settled, peak, kib.size() - 1, kib.back());
    std::string curve;
    for (size_t second = 0; second < kib.size(); second += 10) curve += " " + std::to_string(kib[second] / 1024);
    std::printf("soak: every 10 s, MiB:%s\n", curve.c_str());
    // Under load the GL driver frees and takes back buffers as frames come
    // and go, which moves the peaks by a few percent; memory that is kept,
    // as a leak keeps it, raises the floor. So growth is the lowest sample
    // of the last 30 s against the lowest of the 30 s after settling. The
    // driver's own share moves with what the frames draw (the lattice cuts
    // holes from about 57 s on): on an idle machine the floor stays flat,
    // on a busy one it has been seen to rise by 1.4% over the run, while
    // the piece itself allocates nothing after its first frame. 3% still
    // catches a leak of some tens of kilobytes a frame.

    const long firstFloor = *std::min_element(kib.begin() + settleSeconds, kib.begin() + settleSeconds + 30);
    const long lastFloor = *std::min_element(kib.end() - 30, kib.end());
    std::printf("soak: lowest of %d..%d s %ld KiB, of the last 30 s %ld KiB\n", settleSeconds, settleSeconds + 30,
                firstFloor, lastFloor);
    EXPECT_LE(double(lastFloor), double(firstFloor) * 1.03) << "memory grew by more than 3% after the first 10 s";
    const std::string log = piece.log();
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    EXPECT_EQ(log.find("GL error"), std::string::npos) << log;
}
} // namespace
