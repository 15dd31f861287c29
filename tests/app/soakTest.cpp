// Soak: the real piece binary in its window for the whole of its music and
// 30 s more, with GL errors checked after every frame. Its resident memory,
// sampled every second, must not grow by more than 3% after the first 10 s
// (its floor, see memorySoak.h); the log must hold no error; Escape ends it
// with 0. The memory curve is printed (start, peak, end).
//
// It takes over two minutes: PIECE_SKIP_SOAK=1 skips it for a quick local
// run of the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "memorySoak.h"
#include "pieceProcess.h"

namespace {
namespace fs = std::filesystem;

constexpr int musicSeconds = 103;
constexpr int afterTheMusic = 30;
constexpr int settleSeconds = 10;

TEST(PieceSoak, RunsItsWholeMusicWithFlatMemoryNoGLErrorAndEndsWithZero) {
    if (soakSkipped()) GTEST_SKIP() << "PIECE_SKIP_SOAK=1";
    TestPieceFolder folder({{"music.mp3", readFile(PIECE_SOURCE_DIR "/bin/data/music.mp3")},
                            {"noise.png", readFile(PIECE_SOURCE_DIR "/bin/data/noise.png")}});
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "sync_s" + std::to_string(i) + ".track";
        fs::copy_file(PIECE_BIN_DIR "/" + name, folder.path() + "/" + name);
    }
    // Mesa's on-disk shader cache fills for minutes as the driver finds its
    // programs again, which would hide any growth of the piece's own; with
    // it off the driver's memory stays flat after the first frames.
    PieceProcess piece(folder.path(), {"ALSOFT_DRIVERS=null", "OF_CHECK_GL_ERRORS=1", "LP_NUM_THREADS=2",
                                       "MESA_SHADER_CACHE_DISABLE=true"});
    const unsigned long window = piece.waitForWindow();
    ASSERT_NE(window, 0u) << piece.log();
    ASSERT_EQ(soakRefusal(piece.pid()), "");

    std::vector<long> kib;
    everySecond(
        musicSeconds + afterTheMusic, [&] { return piece.running(); },
        [&] { kib.push_back(residentKiB(piece.pid())); });
    ASSERT_EQ(kib.size(), size_t(musicSeconds + afterTheMusic + 1)) << "ended at " << kib.size() << " s\n"
                                                                    << piece.log();
    pressEscape(window);
    EXPECT_EQ(piece.waitForExit(), 0) << piece.log();

    // The GL driver's share moves with what the frames draw (the lattice
    // cuts holes from about 57 s on): on an idle machine the floor stays
    // flat, on a busy one it has been seen to rise by 1.4% over the run,
    // while the piece itself allocates nothing after its first frame. 3%
    // still catches a leak of some tens of kilobytes a frame.
    expectFlatMemory("soak", kib, settleSeconds, 30);
    const std::string log = piece.log();
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    EXPECT_EQ(log.find("GL error"), std::string::npos) << log;
}
} // namespace
