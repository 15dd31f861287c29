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
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"
#include "previewWindow.h"
#include "testChild.h"
#include "testFiles.h"
#include "timelineWindow.h"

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

// v renders the whole piece, over an earlier video at its name; stop(),
// once capture has told of a frame done, stops it as capture's own Ctrl-C
// does and ends the preview with exitCode: the frames so far kept beside
// the earlier video, which stays, the very file, and nothing of the render
// left (its tracks' folder in tmp/ gone).
void stopsAWholeRender(PieceProcess& preview, unsigned long window, const fs::path& folder,
                       const std::function<void()>& stop, int exitCode) {
    const std::string whole = folder / "out/whole.mp4";
    std::ofstream(whole) << "an earlier video";
    const auto inode = [&] {
        struct stat status {};
        return ::stat(whole.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const ino_t kept = inode();
    press(window, "v");
    ASSERT_TRUE(waitFor([&] { return has(title(window), "rendering " + whole) && !has(title(window), ": 0 of"); }, 60))
        << title(window) << preview.log();
    stop();
    EXPECT_EQ(preview.waitForExit(60), exitCode) << preview.log();
    EXPECT_EQ(readFile(whole), "an earlier video");
    EXPECT_EQ(inode(), kept) << "the earlier video was replaced";
    EXPECT_TRUE(fs::exists(folder / "out/whole.partial.mp4")) << preview.log();
    EXPECT_TRUE(has(preview.log(), "stopping the render")) << preview.log();
    EXPECT_TRUE(folderNames(folder / "tmp").empty());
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
    stopsAWholeRender(
        preview, window, folder.path, [&] { kill(preview.pid(), SIGINT); }, 130);
}
} // namespace

namespace {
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

// A row in seconds as a source writes one: the shortest decimal that reads
// back as row / 16, then 's'.
std::string rowWord(long row) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, double(row) / 16).ptr) + "s";
}

// What the title says of a key under the cursor.
std::string underCursor(const std::string& track, long row, const std::string& value) {
    return "under the cursor: " + track + " " + rowWord(row) + " " + value;
}

// The source without the key lines of a track whose rows are from first up
// to end.
std::string withoutKeys(const std::string& text, const std::string& track, long first, long end) {
    std::string kept, within;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = splitWords(line);
        if (!words.empty() && words[0] == "track") within = words.size() > 1 ? words[1] : "";
        const bool key = !words.empty() && words[0][0] != '#' && words[0] != "track";
        if (key && within == track && lineRow(line) >= first && lineRow(line) < end) continue;
        kept += line + "\n";
    }
    return kept;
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

// Where to press the key drawn at column x of the curve area: inside its
// mark, the first of the key colour down that column; -1 without one.
int markY(const Shot& shot, const Box& area, int x) {
    for (int y = area.top; y < area.bottom; ++y)
        if (same(shot.at(x, y), keyColour)) return y + 4;
    return -1;
}

bool titleSays(unsigned long window, const std::string& part, double seconds = 60) {
    return has(waitForTitle(
                   window, [&](const std::string& t) { return has(t, part); }, seconds),
               part);
}

bool titleLacks(unsigned long window, const std::string& part) {
    return !has(waitForTitle(
                    window, [&](const std::string& t) { return !has(t, part); }, 60),
                part);
}

// A key pressed once the title says it is under the cursor, moved by (dx,
// dy) in four steps and let go once the title's value of the track shows it
// held where it went, with modifier (as "ctrl") held throughout when one is
// named: on a busy machine a frame may take longer than the steps.
bool dragKey(unsigned long window, int x, int y, const std::string& under, const std::string& track, int dx, int dy,
             const std::string& modifier = "") {
    mouseAt(window, x, y);
    if (!titleSays(window, under)) return false;
    const double before = titleTrack(title(window), track);
    if (!modifier.empty()) commandOutput({"xdotool", "keydown", "--window", std::to_string(window), modifier});
    commandOutput({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 4; ++step) mouseAt(window, x + dx * step / 4, y + dy * step / 4);
    const bool held = waitFor([&] { return titleTrack(title(window), track) != before; }, 60);
    commandOutput({"xdotool", "mouseup", "1"});
    if (!modifier.empty()) commandOutput({"xdotool", "keyup", "--window", std::to_string(window), modifier});
    return held;
}

// The time and value typed into a key's fields and the line's words that
// Enter writes. Beside the plain case: seconds of many decimals just short
// of a half row, which single precision would round up to it, and a half
// row, which goes up, as a source's seconds round, where a formula that
// cuts would not.
struct TypedCase {
    const char* typed;
    const char* time;
    const char* value;
};
const TypedCase typedCases[] = {
    {"22.5 1234.5", "22.5s", "1234.5"},
    {"22.5312499999 7", "22.5s", "7"},
    {"22.53125 -7", "22.5625s", "-7"},
};
} // namespace

// With the beats from the cache, where the test wrote them: a key dragged
// with Ctrl held, or with beat snapping on ('b'), snaps to the row of the
// beat nearest to where it is let go; a double click on it, or Enter over
// it, opens its fields, where what is typed is written as typed, on that
// line alone, its time on the row a source's seconds take, and Escape
// closes them writing nothing; a box drawn with shift held selects three
// keys, which a drag moves together (one undo step), Ctrl+C copies, Delete
// removes, and Ctrl+V pastes into another track as exactly their lines;
// Ctrl+A selects the keys of the loop (all of them without one), which
// Delete removes as exactly their lines; and closing the window during a
// render stops it as Ctrl-C does. Each step waits for the window to show
// the one before it done.
TEST(PreviewTimeline, ADraggedKeySnapsToABeatATypedValueIsWrittenAsTypedAndSelectedKeysMoveCopyAndPaste) {
    TemporaryFolder folder("preview-snap");
    fs::create_directories(folder.path / "tracks");
    fs::create_directories(folder.path / "tmp");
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
    // The loop, 20 s to 45 s, holds three of s7's keys.
    PieceProcess preview(folder.string(), {"XDG_CACHE_HOME=" + folder / "cache", "TMPDIR=" + folder / "tmp"},
                         {PREVIEW_BINARY, "--tracks", "tracks/sync.tracks", "--loop", "20", "45", "--paused"});
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    ASSERT_TRUE(waitFor([&] { return has(preview.log(), "beats read from"); }, 60)) << preview.log();
    Shot shot;
    ASSERT_TRUE(waitFor([&] { return waveformPixels(shot = shoot(window)) > 5000; }, 60)) << preview.log();
    ASSERT_TRUE(titleSays(window, "20.000 s")) << title(window);
    const Box area = curveArea(shot);
    const double length = 103.047; // the music's, in whole milliseconds
    const auto xAt = [&](double seconds) { return area.left + seconds / length * (area.right - area.left); };
    const auto secondsAt = [&](double x) { return (x - area.left) / (area.right - area.left) * length; };
    const auto beatRow = [&](double seconds) {
        const double beat = *std::min_element(beats.begin(), beats.end(), [&](double a, double b) {
            return std::fabs(a - seconds) < std::fabs(b - seconds);
        });
        return std::lround(beat * 16);
    };

    // 1. s1's key at 30.5 s, dragged 12 pixels on with Ctrl held, lands on
    // a beat's row, not on the row under the cursor.
    const std::string original = readFile(source);
    const int ctrlX = int(std::lround(xAt(30.5)));
    const int ctrlY = markY(shot, area, ctrlX);
    ASSERT_GE(ctrlY, 0) << "no key at 30.5 s";
    ASSERT_TRUE(dragKey(window, ctrlX, ctrlY, underCursor("s1", 488, "30000"), "s1", 12, 0, "ctrl")) << title(window);
    std::string line;
    ASSERT_TRUE(waitFor([&] { return !(line = changedLine(original, readFile(source))).empty(); }, 60))
        << readFile(source) << preview.log();
    const double ctrlDropped = secondsAt(ctrlX + 12);
    ASSERT_NE(beatRow(ctrlDropped), std::lround(ctrlDropped * 16)) << "the beat's row is the cursor's";
    EXPECT_EQ(lineRow(line), beatRow(ctrlDropped)) << line << " dropped at " << ctrlDropped;

    // 2. Its key at 15.2 s, dragged 25 pixels on with beat snapping on.
    const std::string afterCtrl = readFile(source);
    const int keyX = int(std::lround(xAt(15.2)));
    const int keyY = markY(shoot(window), area, keyX);
    ASSERT_GE(keyY, 0) << "no key at 15.2 s";
    press(window, "b");
    ASSERT_TRUE(dragKey(window, keyX, keyY, underCursor("s1", 243, "2000"), "s1", 25, 0)) << title(window);
    ASSERT_TRUE(waitFor([&] { return !(line = changedLine(afterCtrl, readFile(source))).empty(); }, 60))
        << readFile(source) << preview.log();
    const double dropped = secondsAt(keyX + 25);
    EXPECT_EQ(lineRow(line), beatRow(dropped)) << line << " dropped at " << dropped;

    // 3. Its fields, opened by a double click and then by Enter: the line
    // says what is typed, the time on its row; the typing took the keys ('2'
    // chose no other track, '.' nothing). The key is found where its line
    // puts it.
    long row = lineRow(line);
    std::string value = splitWords(line)[1];
    // The fields of s1's key at a row, found where its line puts it.
    const auto openFields = [&](bool doubleClick) {
        const int x = int(std::lround(xAt(double(row) / 16)));
        int y = -1;
        if (!waitFor([&] { return (y = markY(shoot(window), area, x)) >= 0; })) return false;
        mouseAt(window, x, y);
        if (!titleSays(window, underCursor("s1", row, value))) return false;
        if (doubleClick)
            commandOutput({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
        else
            press(window, "Return");
        return titleSays(window, "typing");
    };
    for (const TypedCase& c : typedCases) {
        SCOPED_TRACE(c.typed);
        const std::string before = readFile(source);
        ASSERT_TRUE(openFields(&c == typedCases)) << title(window) << "\n" << preview.log();
        EXPECT_EQ(readFile(source), before) << "a click on the key wrote it";
        commandOutput({"xdotool", "type", "--delay", "50", c.typed});
        hold(window, "Return");
        const auto written = [&] {
            const std::vector<std::string> words = splitWords(line = changedLine(before, readFile(source)));
            return words.size() > 2 && words[0] == c.time && words[1] == c.value;
        };
        ASSERT_TRUE(waitFor(written, 60)) << line << "\n" << preview.log();
        ASSERT_TRUE(titleLacks(window, "typing")) << title(window);
        EXPECT_TRUE(has(title(window), "20.000 s")) << title(window);
        row = lineRow(line), value = c.value;
    }

    // 4. Escape closes the fields, writing nothing, and the preview goes on.
    const std::string beforeEscape = readFile(source);
    ASSERT_TRUE(openFields(false)) << title(window) << "\n" << preview.log();
    commandOutput({"xdotool", "type", "--delay", "50", "40 40"});
    hold(window, "Escape");
    EXPECT_TRUE(titleLacks(window, "typing")) << title(window);
    EXPECT_TRUE(preview.running()) << preview.log();

    // 5. s5: a box drawn with shift held over its keys at 15.2, 30.5 and
    // 53.3 s selects them; the one at 30.5 s dragged moves all three, their
    // three lines alone; one undo gives the file back; Delete removes the
    // three.
    press(window, "5");
    const std::string beforeBox = readFile(source);
    EXPECT_EQ(beforeBox, beforeEscape) << "Escape wrote the fields";
    commandOutput({"xdotool", "keydown", "--window", std::to_string(window), "shift"});
    mouseAt(window, int(xAt(14)), area.top + 1);
    commandOutput({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        mouseAt(window, int(xAt(14 + 41.0 * step / 4)), area.top + (area.bottom - 2 - area.top) * step / 4);
    commandOutput({"xdotool", "mouseup", "1"});
    commandOutput({"xdotool", "keyup", "--window", std::to_string(window), "shift"});
    ASSERT_TRUE(titleSays(window, "3 keys of s5 selected")) << title(window);
    const int groupX = int(std::lround(xAt(30.5)));
    const int groupY = markY(shoot(window), area, groupX);
    ASSERT_GE(groupY, 0) << "no key of s5 at 30.5 s";
    ASSERT_TRUE(dragKey(window, groupX, groupY, underCursor("s5", 488, "200"), "s5", 12, 0)) << title(window);
    ASSERT_TRUE(waitFor([&] { return readFile(source) != beforeBox; }, 60)) << preview.log();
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
    EXPECT_TRUE(waitFor([&] { return readFile(source) == beforeBox; }, 60)) << "one undo is not the whole move";
    mouseAt(window, groupX, area.bottom + 2);
    press(window, "ctrl+c");
    ASSERT_TRUE(waitFor([&] { return has(preview.log(), "3 keys of s5 copied"); }, 60)) << preview.log();
    hold(window, "Delete");
    EXPECT_TRUE(waitFor([&] { return sourceLines(readFile(source)).size() == a.size() - 3; }, 60)) << readFile(source);

    // 6. Pasted into s6 at the time shown (20 s): exactly three lines more,
    // in s6, at 20 s and the copied keys' distances after it.
    press(window, "6");
    const std::string beforePaste = readFile(source);
    press(window, "ctrl+v");
    ASSERT_TRUE(waitFor([&] { return readFile(source) != beforePaste; }, 60)) << preview.log();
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

    // 7. Ctrl+A on s7 selects its keys in the loop, at 24, 30.5 and 42 s,
    // and Delete removes exactly their lines; with the loop ended ('l'),
    // Ctrl+A on s8 selects all its keys, and Delete removes all their lines.
    struct Selection {
        const char* track;
        const char* note;
        long first, end; // rows
    };
    const Selection selections[] = {{"s7", "3 keys of s7 selected, those in the loop", 20 * 16, 45 * 16},
                                    {"s8", "6 keys of s8 selected, all of them", LONG_MIN, LONG_MAX}};
    for (const Selection& s : selections) {
        SCOPED_TRACE(s.track);
        if (s.end == LONG_MAX) {
            press(window, "l");
            ASSERT_TRUE(titleLacks(window, "loop")) << title(window);
        }
        const std::string before = readFile(source);
        press(window, std::string(1, s.track[1]));
        press(window, "ctrl+a");
        ASSERT_TRUE(waitFor([&] { return has(preview.log(), s.note); }, 60)) << preview.log();
        hold(window, "Delete");
        const std::string expected = withoutKeys(before, s.track, s.first, s.end);
        ASSERT_NE(expected, before);
        EXPECT_TRUE(waitFor([&] { return readFile(source) == expected; }, 60)) << readFile(source);
    }

    // 8. Closing the window during a render of the whole piece stops it as
    // capture's own Ctrl-C does: the frames so far kept beside the earlier
    // video, which stays, the very file.
    fs::create_directories(folder.path / "out");
    stopsAWholeRender(
        preview, window, folder.path,
        [&] {
            commandOutput({"wmctrl", "-i", "-c", std::to_string(window)});
        },
        0);
}
