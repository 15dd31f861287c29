// The music on the preview's timeline and the loop rendered from it, in a
// real window driven by xdotool: the waveform's columns against peaks taken
// from the music as ffmpeg decodes it, 'w' hiding it; 'v' renders the loop
// through capture in the background into the very frames capture renders
// of that range; and Ctrl-C during a render of the whole piece stops it as
// capture's own does, the earlier video kept as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"
#include "previewWindow.h"
#include "testChild.h"
#include "testFiles.h"

namespace fs = std::filesystem;

namespace {
// The colours the timeline draws the curve area and the waveform in.
constexpr Rgb curveBack{14, 14, 16};
constexpr Rgb waveformColour{52, 72, 96};

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right, bottom: past the last pixel
};

// Where the curve area is: every pixel of its back colour lies in it, and
// the waveform leaves a pixel of it at its top and its foot.
Box curveArea(const Shot& shot) {
    Box box;
    for (int y = 720; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (same(shot.at(x, y), curveBack)) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

int waveformPixels(const Shot& shot) {
    int count = 0;
    for (int y = 720; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) count += same(shot.at(x, y), waveformColour);
    return count;
}

// The music's frames mixed to one (the mean of the channels rounded down),
// as ffmpeg decodes the MP3.
std::vector<int> decodedMusic() {
    const std::string bytes = commandOutput(
        {"ffmpeg", "-v", "error", "-i", PIECE_SOURCE_DIR "/bin/data/music.mp3", "-f", "s16le", "-ac", "2", "-"}, 120);
    std::vector<int> mono(bytes.size() / 4);
    for (size_t f = 0; f < mono.size(); ++f) {
        int16_t left, right;
        std::memcpy(&left, bytes.data() + f * 4, 2);
        std::memcpy(&right, bytes.data() + f * 4 + 2, 2);
        mono[f] = int(std::floor((left + right) / 2.0));
    }
    return mono;
}

// The share of columns that show the peaks of their part of the whole
// music to the pixel, of those where the music is louder than the flat
// curve drawn over its middle hides; the others are counted in considered.
double matchingColumns(const Shot& shot, const Box& area, const std::vector<int>& music, int& considered) {
    const long rate = 44100;
    // The timeline spans the music's length in whole milliseconds.
    const double length = double(int64_t(music.size()) * 1000 / rate) / 1000;
    const int count = area.right - area.left;
    const float middle = float(area.top + area.bottom) / 2, half = float(area.bottom - area.top) / 2 - 1;
    const auto row = [&](int sample) { return int(std::lround(middle - float(sample) / 32768.0f * half)); };
    int matching = 0;
    considered = 0;
    for (int i = 0; i < count; ++i) {
        const auto frameAt = [&](int k) { return int64_t(std::floor(length * k / count * rate)); };
        const int64_t first = frameAt(i), end = std::max(frameAt(i + 1), first + 1);
        int low = music[size_t(first)], high = low;
        for (int64_t f = first; f < end && f < int64_t(music.size()); ++f)
            low = std::min(low, music[size_t(f)]), high = std::max(high, music[size_t(f)]);
        int top = -1, bottom = -1;
        for (int y = area.top; y < area.bottom; ++y)
            if (same(shot.at(area.left + i, y), waveformColour)) top = top < 0 ? y : top, bottom = y;
        if (row(low) - row(high) < 4) continue;
        ++considered;
        matching += top == row(high) && bottom == row(low);
    }
    return double(matching) / std::max(considered, 1);
}

// The MD5 of each decoded picture of a video.
std::vector<std::string> frameDigests(const std::string& video) {
    std::vector<std::string> digests;
    for (const std::string& line :
         splitWords(commandOutput({"ffmpeg", "-v", "error", "-i", video, "-map", "0:v", "-f", "framemd5", "-"}, 120)))
        if (line.size() == 32 && line.find_first_not_of("0123456789abcdef") == std::string::npos)
            digests.push_back(line);
    return digests;
}

TEST(PreviewTimeline, ShowsTheMusicsWaveformAndRendersTheLoopThroughCapture) {
    TemporaryFolder folder("preview-music");
    fs::create_directories(folder.path / "tracks");
    fs::create_directories(folder.path / "tmp");
    fs::copy_file(PIECE_SOURCE_DIR "/tracks/sync.tracks", folder.path / "tracks/sync.tracks");
    PieceProcess preview(folder.string(), {"XDG_CACHE_HOME=" + folder / "cache", "TMPDIR=" + folder / "tmp"},
                         {PREVIEW_BINARY, "--tracks", "tracks/sync.tracks", "--loop", "20", "20.25", "--paused"});
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    // s4, a track with few keys, large: its curve hides little.
    press(window, "4");

    // 1. The waveform, once the music is read, against the music's peaks.
    Shot shot;
    ASSERT_TRUE(waitFor([&] { return waveformPixels(shot = shoot(window)) > 5000; }, 60)) << preview.log();
    ASSERT_TRUE(waitFor([&] { return has(preview.log(), "beats found in"); })) << preview.log();
    const Box area = curveArea(shot);
    ASSERT_GT(area.right - area.left, 1000);
    ASSERT_GT(area.bottom - area.top, 30);
    const std::vector<int> music = decodedMusic();
    ASSERT_GT(music.size(), size_t(44100) * 100);
    int considered = 0;
    EXPECT_GE(matchingColumns(shot, area, music, considered), 0.99);
    EXPECT_GT(considered, 1000);
    press(window, "w");
    EXPECT_TRUE(waitFor([&] { return waveformPixels(shoot(window)) == 0; })) << "w leaves the waveform";

    // 2. v renders the loop, in the background, as capture renders it.
    const std::string video = folder / "out/loop-20-20.25.mp4";
    press(window, "v");
    EXPECT_TRUE(waitFor([&] { return has(title(window), "rendering " + video); }, 10)) << title(window);
    ASSERT_TRUE(waitFor([&] { return has(preview.log(), "render: "); }, 150)) << preview.log();
    ASSERT_TRUE(fs::exists(video)) << preview.log();
    const std::string reference = folder / "capture.mp4";
    const ChildRun capture =
        runChild({CAPTURE_BINARY, "--headless", "--from", "20", "--to", "20.25", "--out", reference});
    ASSERT_EQ(capture.status(), 0) << capture.err;
    const std::vector<std::string> rendered = frameDigests(video);
    EXPECT_EQ(rendered.size(), 15u);
    EXPECT_EQ(rendered, frameDigests(reference));

    // 3. Without the loop, v renders the whole piece; Ctrl-C while it runs
    // stops it as capture's own Ctrl-C does: the frames so far kept beside
    // the earlier video, which stays, the very file.
    press(window, "l");
    const std::string whole = folder / "out/whole.mp4";
    std::ofstream(whole) << "an earlier video";
    const auto inode = [&] {
        struct stat status {};
        return ::stat(whole.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const ino_t kept = inode();
    press(window, "v");
    // Once capture has told of a frame done.
    ASSERT_TRUE(waitFor([&] { return has(title(window), "rendering " + whole) && !has(title(window), ": 0 of"); }, 60))
        << title(window) << preview.log();
    kill(preview.pid(), SIGINT);
    EXPECT_EQ(preview.waitForExit(60), 130) << preview.log();
    EXPECT_EQ(readFile(whole), "an earlier video");
    EXPECT_EQ(inode(), kept) << "the earlier video was replaced";
    EXPECT_TRUE(fs::exists(folder / "out/whole.partial.mp4")) << preview.log();
    EXPECT_TRUE(has(preview.log(), "stopping the render")) << preview.log();
    // Nothing of the render is left: its tracks' folder is gone.
    EXPECT_TRUE(folderNames(folder.path / "tmp").empty());
}
} // namespace

namespace {
constexpr Rgb keyColour{255, 140, 40};
// Beats far apart and off the rows' grid, so that a key that lands on one
// did not land there by chance.
constexpr double beatEvery = 2.03, firstBeat = 0.11;

std::vector<std::string> sourceLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The one line that differs; "" unless exactly one does.
std::string changedLine(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = sourceLines(before), b = sourceLines(after);
    if (a.size() != b.size()) return "";
    std::string changed;
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) changed = b[i], ++count;
    return count == 1 ? changed : "";
}

// The row of a key line's first word, rows or seconds ("20.5s").
long lineRow(const std::string& line) {
    const std::string word = splitWords(line)[0];
    return word.back() == 's' ? std::lround(std::atof(word.c_str()) * 16) : std::atol(word.c_str());
}

// A key held for a moment, as a hand presses it: the controls see a key
// only while it is down at the start of a frame.
void hold(unsigned long window, const std::string& key) {
    commandOutput({"xdotool", "keydown", "--window", std::to_string(window), key});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    commandOutput({"xdotool", "keyup", "--window", std::to_string(window), key});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void mouseAt(unsigned long window, int x, int y) {
    commandOutput({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}
} // namespace

// A key dragged with beat snapping on ('b') snaps to the row of the beat nearest to where
// it is let go (the beats from the cache, where the test wrote them); a
// double click on it opens its fields, and what is typed is written as
// typed, on that line alone; a box drawn with shift held selects three keys,
// which a drag moves together (one undo step), Ctrl+C copies, Delete
// removes, and Ctrl+V pastes into another track as exactly their lines.
TEST(PreviewTimeline, ADraggedKeySnapsToABeatATypedValueIsWrittenAsTypedAndSelectedKeysMoveCopyAndPaste) {
    TemporaryFolder folder("preview-snap");
    fs::create_directories(folder.path / "tracks");
    const std::string source = folder / "tracks/sync.tracks";
    fs::copy_file(PIECE_SOURCE_DIR "/tracks/sync.tracks", source);
    const std::string music = PIECE_SOURCE_DIR "/bin/data/music.mp3";
    const std::string digest = commandOutput({"sh", "-c", "sha256sum \"$0\" | cut -c1-64", music});
    fs::create_directories(folder.path / "cache/piece");
    std::vector<double> beats;
    {
        std::ofstream cache(folder / ("cache/piece/beats-" + digest + ".txt"));
        cache << "# onsets and beats of a piece of music, in seconds\n";
        for (double t = firstBeat; t < 103; t += beatEvery) cache << "beat " << t << "\n", beats.push_back(t);
    }
    PieceProcess preview(folder.string(), {"XDG_CACHE_HOME=" + folder / "cache"},
                         {PREVIEW_BINARY, "--tracks", "tracks/sync.tracks", "--from", "20", "--paused"});
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    ASSERT_TRUE(waitFor([&] { return has(preview.log(), "beats read from"); })) << preview.log();
    Shot shot;
    ASSERT_TRUE(waitFor([&] { return waveformPixels(shot = shoot(window)) > 5000; })) << preview.log();
    const Box area = curveArea(shot);
    const double length = 103.047; // the music's, in whole milliseconds
    const auto xAt = [&](double seconds) { return area.left + seconds / length * (area.right - area.left); };
    const auto secondsAt = [&](double x) { return (x - area.left) / (area.right - area.left) * length; };

    // s1's key at 15.2 s, dragged 25 pixels on with beat snapping on.
    const int keyX = int(std::lround(xAt(15.2)));
    int keyY = -1;
    for (int y = area.top; y < area.bottom && keyY < 0; ++y)
        if (same(shot.at(keyX, y), keyColour)) keyY = y + 4;
    ASSERT_GE(keyY, 0) << "no key at 15.2 s";
    const std::string original = readFile(source);
    mouseAt(window, keyX, keyY);
    press(window, "b");
    commandOutput({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 5; ++step) mouseAt(window, keyX + 5 * step, keyY);
    commandOutput({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return readFile(source) != original; })) << preview.log();
    const std::string moved = readFile(source);
    const std::string line = changedLine(original, moved);
    ASSERT_FALSE(line.empty()) << moved;
    const double dropped = secondsAt(keyX + 25);
    const double beat = *std::min_element(beats.begin(), beats.end(), [&](double a, double b) {
        return std::fabs(a - dropped) < std::fabs(b - dropped);
    });
    EXPECT_EQ(lineRow(line), std::lround(beat * 16)) << line << " dropped at " << dropped;

    // Its value and time typed: the line says them as typed. The key is
    // where it was let go, its value from where the cursor was.
    const int movedX = int(std::lround(xAt(double(lineRow(line)) / 16)));
    int movedY = -1;
    shot = shoot(window);
    for (int y = area.top; y < area.bottom && movedY < 0; ++y)
        if (same(shot.at(movedX, y), keyColour)) movedY = y + 4;
    ASSERT_GE(movedY, 0) << "no key where it was let go";
    mouseAt(window, movedX, movedY);
    commandOutput({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(waitFor([&] { return has(title(window), "typing"); })) << title(window);
    commandOutput({"xdotool", "type", "--delay", "50", "22.5 1234.5"});
    hold(window, "Return");
    ASSERT_TRUE(waitFor([&] { return readFile(source) != moved; })) << preview.log();
    const std::string typed = changedLine(moved, readFile(source));
    ASSERT_FALSE(typed.empty()) << readFile(source);
    const std::vector<std::string> words = splitWords(typed);
    EXPECT_EQ(words[0], "22.5s") << typed;
    EXPECT_EQ(words[1], "1234.5") << typed;
    // The typing took the keys: '2' chose no other track, '.' nothing.
    EXPECT_TRUE(has(title(window), "20.000 s")) << title(window);

    // s5: a box drawn with shift held over its keys at 15.2, 30.5 and 53.3 s
    // selects them; the one at 30.5 s dragged moves all three, their three
    // lines alone; one undo gives the file back; Delete removes the three.
    press(window, "5");
    const std::string beforeBox = readFile(source);
    commandOutput({"xdotool", "keydown", "--window", std::to_string(window), "shift"});
    mouseAt(window, int(xAt(14)), area.top + 1);
    commandOutput({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        mouseAt(window, int(xAt(14 + 41.0 * step / 4)), area.top + (area.bottom - 2 - area.top) * step / 4);
    commandOutput({"xdotool", "mouseup", "1"});
    commandOutput({"xdotool", "keyup", "--window", std::to_string(window), "shift"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot = shoot(window);
    const int groupX = int(std::lround(xAt(30.5)));
    int groupY = -1;
    for (int y = area.top; y < area.bottom && groupY < 0; ++y)
        if (same(shot.at(groupX, y), keyColour)) groupY = y + 4;
    ASSERT_GE(groupY, 0) << "no key of s5 at 30.5 s";
    mouseAt(window, groupX, groupY);
    commandOutput({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 4; ++step) mouseAt(window, groupX + 3 * step, groupY);
    commandOutput({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return readFile(source) != beforeBox; })) << preview.log();
    const std::vector<std::string> a = sourceLines(beforeBox), b = sourceLines(readFile(source));
    ASSERT_EQ(a.size(), b.size());
    std::vector<long> shifts;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) shifts.push_back(lineRow(b[i]) - lineRow(a[i]));
    ASSERT_EQ(shifts.size(), 3u) << readFile(source);
    EXPECT_NE(shifts[0], 0);
    EXPECT_EQ(shifts[1], shifts[0]);
    EXPECT_EQ(shifts[2], shifts[0]);
    press(window, "ctrl+z");
    EXPECT_TRUE(waitFor([&] { return readFile(source) == beforeBox; })) << "one undo is not the whole move";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    mouseAt(window, groupX, area.bottom + 2);
    press(window, "ctrl+c");
    ASSERT_TRUE(waitFor([&] { return has(preview.log(), "3 keys of s5 copied"); })) << preview.log();
    hold(window, "Delete");
    EXPECT_TRUE(waitFor([&] { return sourceLines(readFile(source)).size() == a.size() - 3; })) << readFile(source);

    // Pasted into s6 at the time shown (20 s): exactly three lines more, in
    // s6, at 20 s and the copied keys' distances after it.
    press(window, "6");
    const std::string beforePaste = readFile(source);
    press(window, "ctrl+v");
    ASSERT_TRUE(waitFor([&] { return readFile(source) != beforePaste; })) << preview.log();
    const std::vector<std::string> c = sourceLines(beforePaste), d = sourceLines(readFile(source));
    ASSERT_EQ(d.size(), c.size() + 3) << readFile(source);
    std::vector<long> pasted;
    std::string trackOfLine;
    for (size_t i = 0, j = 0; j < d.size(); ++j) {
        if (d[j].starts_with("track ")) trackOfLine = d[j];
        if (i < c.size() && c[i] == d[j]) {
            ++i;
            continue;
        }
        EXPECT_EQ(trackOfLine, "track s6") << d[j];
        pasted.push_back(lineRow(d[j]));
    }
    const std::vector<long> rows = {320, 320 + std::lround(30.5 * 16) - std::lround(15.2 * 16),
                                    320 + std::lround(53.3 * 16) - std::lround(15.2 * 16)};
    EXPECT_EQ(pasted, rows);
    kill(preview.pid(), SIGINT);
    EXPECT_EQ(preview.waitForExit(60), 130) << preview.log();
}
