// The preview's timeline in a real window, driven by xdotool as an author
// drives it: a click seeks (and the window then shows capture's frame of
// that time), a key dragged changes its one line of the source and the
// picture, undo gives the file back byte for byte, a save from outside
// drops a drag, a fault shows in the
// window until it is mended, and the picture fitted to a smaller window is
// the 1:1 picture scaled; full screen, on its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"
#include "previewWindow.h"
#include "testChild.h"
#include "testFiles.h"

namespace fs = std::filesystem;

namespace {
// The colours the timeline draws its keys and its faults in.
constexpr Rgb keyColour{255, 140, 40};
constexpr Rgb faultColour{255, 90, 80};
constexpr Rgb sectionColour{45, 70, 70};

int countColour(const Shot& shot, const Rgb& colour, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom && y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) count += same(shot.at(x, y), colour);
    return count;
}

// The time at the start of the title, "53.300 s ...".
double titleSeconds(const std::string& text) { return std::atof(text.c_str()); }

// The value the title gives for a track, "s3 -13871.2".
double titleTrack(const std::string& text, const std::string& track) {
    const size_t at = text.find(" " + track + " ");
    return at == std::string::npos ? NAN : std::atof(text.c_str() + at + track.size() + 2);
}

// The pointer's buttons: xdotool sends them to where the pointer is.
void mouse(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    commandOutput(argv);
}

void moveTo(unsigned long window, int x, int y) {
    mouse({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The picture of a frame as capture renders it, RGB rows top first.
std::vector<unsigned char> capturedFrame(const std::string& folder, double seconds) {
    const std::string out = folder + "/capture/";
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.3f", seconds);
    std::snprintf(to, sizeof to, "%.3f", seconds + 0.01);
    const ChildRun run = runChild({CAPTURE_BINARY, "--headless", "--from", from, "--to", to, "--out", out});
    EXPECT_EQ(run.status(), 0) << run.err;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string rgb = folder + "/frame.rgb";
        commandOutput({"convert", entry.path().string(), "-depth", "8", "rgb:" + rgb});
        const std::string bytes = readFile(rgb);
        return {bytes.begin(), bytes.end()};
    }
    return {};
}

// The largest difference of a channel between the top-left 1280x720 of a
// shot and a picture.
int largestDifference(const Shot& shot, const std::vector<unsigned char>& picture) {
    int most = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * 1280 + size_t(x)) * 3 + size_t(c);
                most = std::max(
                    most, std::abs(int(shot.pixels[(size_t(y) * size_t(shot.width) + size_t(x)) * 3 + size_t(c)]) -
                                   int(picture[i])));
            }
    return most;
}

TEST(PreviewTimeline, ClickSeeksDragEditsUndoRestoresFaultsShowAndThePictureFits) {
    TemporaryFolder folder("preview-timeline");
    fs::create_directories(folder.path / "tracks");
    const std::string source = (folder.path / "tracks/sync.tracks").string();
    fs::copy_file(PIECE_SOURCE_DIR "/tracks/sync.tracks", source);
    const std::string original = readFile(source);
    PieceProcess preview(folder.string(), {},
                         {PREVIEW_BINARY, "--tracks", "tracks/sync.tracks", "--from", "20", "--paused"});
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    ASSERT_TRUE(waitFor([&] { return title(window).starts_with("20.000 s"); })) << title(window);
    // The sections' band: the first row under the picture where the
    // intro's colour is.
    Shot shot;
    int band = 720;
    const bool drawn = waitFor([&] {
        shot = shoot(window);
        for (band = 720; band < shot.height; ++band)
            if (same(shot.at(20, band), sectionColour)) return true;
        return false;
    });
    ASSERT_TRUE(drawn) << "no sections drawn";
    ASSERT_EQ(shot.width, 1280);

    // 1. A click on the timeline, halfway along, seeks to about half the
    // music (103 s), and the window shows capture's frame of that time.
    moveTo(window, 640, band + 30);
    mouse({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return !title(window).starts_with("20.000 s"); })) << title(window);
    pause();
    const double seekSeconds = titleSeconds(title(window));
    EXPECT_NEAR(seekSeconds, 103.0 / 2, 2.0) << title(window);
    shot = shoot(window);
    const std::vector<unsigned char> captured = capturedFrame(folder.string(), seekSeconds);
    ASSERT_EQ(captured.size(), size_t(1280) * 720 * 3);
    // The window's 8-bit picture and capture's are made from one buffer.
    EXPECT_LE(largestDifference(shot, captured), 1);
    const Shot seeked = shot;

    // 2. A key of s3 dragged: exactly its line changes, and the picture.
    press(window, "3");
    pause();
    shot = shoot(window);
    // The key nearest the time shown: the first of its colour from the
    // middle of the curve area outwards, found row by row.
    int keyX = -1, keyY = -1;
    for (int dx = 0; dx < 640 && keyX < 0; ++dx)
        for (int y = band + 60; y < shot.height && keyX < 0; ++y)
            for (int x : {640 - dx, 640 + dx})
                if (x >= 0 && x < shot.width && same(shot.at(x, y), keyColour)) keyX = x, keyY = y + 2;
    ASSERT_GE(keyX, 0) << "no key drawn";
    const double before = titleTrack(title(window), "s3");
    moveTo(window, keyX, keyY);
    pause();
    mouse({"mousedown", "1"});
    pause();
    for (int step = 1; step <= 4; ++step) {
        moveTo(window, keyX + 5 * step, keyY - 4 * step);
        pause();
    }
    mouse({"mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return readFile(source) != original; })) << preview.log();
    const std::string edited = readFile(source);
    const std::vector<std::string> a = lines(original), b = lines(edited);
    ASSERT_EQ(a.size(), b.size());
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    EXPECT_EQ(changed, 1) << edited;
    EXPECT_TRUE(waitFor([&] { return titleTrack(title(window), "s3") != before; })) << title(window);
    pause();
    EXPECT_GT(largestDifference(shoot(window), seeked.pixels), 1) << "the picture did not follow the edit";

    // 3. Undo gives the file back, byte for byte; the watcher took neither
    // write for an outside change.
    press(window, "ctrl+z");
    EXPECT_TRUE(waitFor([&] { return readFile(source) == original; })) << readFile(source);
    EXPECT_TRUE(waitFor([&] { return titleTrack(title(window), "s3") == before; })) << title(window);
    pause();
    EXPECT_EQ(countOf(preview.log(), "tracks loaded"), 1) << preview.log();

    // 4. A save from outside while a key is held wins: the drag is dropped,
    // and letting the key go writes nothing.
    moveTo(window, keyX, keyY);
    pause();
    mouse({"mousedown", "1"});
    pause();
    moveTo(window, keyX + 10, keyY - 10);
    // The key is held once the frame shows it moved: s3 in the title.
    ASSERT_TRUE(waitFor([&] { return titleTrack(title(window), "s3") != before; })) << title(window);
    const std::string outside = original + "\n# saved from outside\n";
    saveAside(source, [&](const fs::path& aside) { std::ofstream(aside) << outside; });
    EXPECT_TRUE(waitFor([&] { return has(preview.log(), "the drag is dropped"); })) << preview.log();
    moveTo(window, keyX + 20, keyY - 20);
    pause();
    mouse({"mouseup", "1"});
    // Time for a write that should not come.
    EXPECT_FALSE(waitFor([&] { return readFile(source) != outside; }, 3)) << readFile(source);

    // 5. A fault shows in the window until it is mended.
    const std::string faulty = original + "\ntrack s1\n12 nonsense hold\n";
    saveAside(source, [&](const fs::path& aside) { std::ofstream(aside) << faulty; });
    EXPECT_TRUE(waitFor([&] { return countColour(shoot(window), faultColour, 720, band) > 20; })) << preview.log();
    saveAside(source, [&](const fs::path& aside) { std::ofstream(aside) << original; });
    EXPECT_TRUE(waitFor([&] { return countColour(shoot(window), faultColour, 720, band) == 0; })) << preview.log();
    EXPECT_EQ(countOf(preview.log(), "mended"), 1) << preview.log();

    // 6. In a window half as wide, the picture fills the half-size area above
    // the timeline: each of its pixels is about the mean of the 2x2 pixels
    // of the 1:1 picture it covers, as linear filtering at half size samples
    // exactly between them. About: the filter averages the picture's float
    // values, before the window clamps them to 8 bits, so beside thin
    // saturated lines a pixel may differ much; over the picture the mean
    // difference stays small (about 3.4 of 255 here) and most pixels agree
    // to within 1.
    const Shot full = shoot(window);
    commandOutput({"xdotool", "windowsize", std::to_string(window), "640", std::to_string(360 + (full.height - 720))});
    ASSERT_TRUE(waitFor([&] { return shoot(window).width == 640; })) << "the window kept its size";
    pause();
    const Shot half = shoot(window);
    std::vector<double> differences;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const Rgb p = half.at(x, y), q[] = {full.at(2 * x, 2 * y), full.at(2 * x + 1, 2 * y),
                                                full.at(2 * x, 2 * y + 1), full.at(2 * x + 1, 2 * y + 1)};
            differences.push_back(std::fabs(p.r - (q[0].r + q[1].r + q[2].r + q[3].r) / 4.0));
            differences.push_back(std::fabs(p.g - (q[0].g + q[1].g + q[2].g + q[3].g) / 4.0));
            differences.push_back(std::fabs(p.b - (q[0].b + q[1].b + q[2].b + q[3].b) / 4.0));
        }
    double sum = 0;
    for (double d : differences) sum += d;
    std::nth_element(differences.begin(), differences.begin() + long(differences.size() / 2), differences.end());
    EXPECT_LE(sum / double(differences.size()), 6.0);
    EXPECT_LE(differences[differences.size() / 2], 1.0);

    // 7. Full screen on its key, the timeline as wide as the screen; the
    // preview goes on drawing it.
    press(window, "f");
    EXPECT_TRUE(waitFor([&] { return windowIsFullscreen(window); })) << preview.log();
    EXPECT_TRUE(waitFor([&] { return shoot(window).width > 1280; })) << preview.log();
    pause();
    EXPECT_TRUE(preview.running()) << preview.log();

    pressEscape(window);
    EXPECT_EQ(preview.waitForExit(), 0) << preview.log();
}

// The piece links none of the controls: no symbol of the library in it,
// while the preview has them.
TEST(PreviewTimeline, ThePieceLinksNoneOfTheControls) {
    const auto symbols = [](const char* binary) { return countOf(runChild({"readelf", "-sW", binary}).out, "ImGui"); };
    EXPECT_GT(symbols(PREVIEW_BINARY), 0);
    EXPECT_EQ(symbols(PIECE_BINARY), 0);
}
} // namespace
