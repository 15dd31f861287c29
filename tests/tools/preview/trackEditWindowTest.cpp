// Edits made with the mouse in the preview's real window that lose
// nothing: each line keeps its ending, a source given as a link is edited
// at its target and stays a link, a read-only source is refused and left
// as it is, a dragged key stops at the music's start and end, an undo or a
// redo whose lines were changed from outside is refused while one beside an
// outside change keeps it, and a source of 100,000 keys is shown, dragged
// and undone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pieceProcess.h"
#include "previewWindow.h"
#include "testChild.h"
#include "testFiles.h"
#include "timelineWindow.h"

namespace fs = std::filesystem;

namespace {

// Three keys of s1, the track the timeline shows large: at 2 s, 50 s and
// 100 s, of the music's 103.
std::string threeKeys(const std::string& ending) {
    return "# three keys" + ending + "track s1" + ending + "2s    0.2  linear   # first" + ending +
           "50s   0.8  linear" + ending + "100s  0.5  linear" + ending;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The three keys, as sync.tracks in the folder; --tracks.
std::string plainSource(const fs::path& folder) {
    writeText(folder / "sync.tracks", threeKeys("\n"));
    return "sync.tracks";
}

// The preview on a source in a folder of its own, paused at 20 s, its
// timeline drawn and the chosen track's key marks found.
struct EditedPreview {
    explicit EditedPreview(const std::string& name, const std::function<std::string(const fs::path&)>& make)
        : folder(name) {
        source = make(folder.path);
        preview = std::make_unique<PieceProcess>(
            folder.string(), std::vector<std::string>{},
            std::vector<std::string>{PREVIEW_BINARY, "--tracks", source, "--from", "20", "--paused"});
        window = preview->waitForWindow();
        if (window == 0) return;
        waitForTitle(window, [](const std::string& t) { return t.starts_with("20.000 s"); });
        band = sectionBand(window);
        if (band == 0) return;
        waitFor([&] {
            marks = keyMarks(shoot(window), band);
            return !marks.empty();
        });
    }
    // Its window drawn with as many marks (any, for 0).
    bool ready(size_t count = 0) const {
        return window != 0 && band != 0 && !marks.empty() && (count == 0 || marks.size() == count);
    }

    // A key pressed at its mark, moved to (x, y) in steps and let go.
    void drag(const KeyMark& mark, int x, int y) const {
        moveTo(window, mark.x, mark.y);
        pause();
        mouse({"mousedown", "1"});
        pause();
        for (int step = 1; step <= 4; ++step) {
            moveTo(window, mark.x + (x - mark.x) * step / 4, mark.y + (y - mark.y) * step / 4);
            pause();
        }
        mouse({"mouseup", "1"});
    }

    std::string text() const { return readFile(folder.path / source); }

    TemporaryFolder folder;
    std::string source; // as given to --tracks, from the folder
    std::unique_ptr<PieceProcess> preview;
    unsigned long window = 0;
    int band = 0;
    std::vector<KeyMark> marks;
};

// The lines of b that differ from a's, when both have as many.
std::vector<std::string> changedLines(const std::string& a, const std::string& b) {
    const std::vector<std::string> x = lines(a), y = lines(b);
    std::vector<std::string> changed;
    if (x.size() != y.size())
        return {"(" + std::to_string(x.size()) + " lines, then " + std::to_string(y.size()) + ")"};
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) changed.push_back(y[i]);
    return changed;
}

// Time for a write that should not come.
bool staysFor(const EditedPreview& p, const std::string& text, double seconds = 3) {
    return !waitFor([&] { return p.text() != text; }, seconds);
}

// What the source is: each kind edited by a drag of its middle key, up.
struct SourceCase {
    const char* name;
    std::function<std::string(const fs::path&)> make;                    // the source; --tracks
    std::function<void(const EditedPreview&, const std::string&)> check; // after the drag, from the text before
};

void writtenOnce(const EditedPreview& p, const std::string& before) {
    ASSERT_TRUE(waitFor([&] { return p.text() != before; })) << p.preview->log();
    EXPECT_EQ(changedLines(before, p.text()).size(), 1u) << p.text();
}

const SourceCase sourceCases[] = {
    {"crlfLines",
     [](const fs::path& folder) {
         writeText(folder / "sync.tracks", threeKeys("\r\n"));
         return std::string("sync.tracks");
     },
     [](const EditedPreview& p, const std::string& before) {
         writtenOnce(p, before);
         // Every line, the edited one too, still ends with "\r\n".
         const std::vector<std::string> after = lines(p.text());
         for (size_t i = 0; i + 1 < after.size(); ++i) EXPECT_TRUE(after[i].ends_with("\r")) << i << ": " << after[i];
         EXPECT_EQ(after.back(), "");
     }},
    {"link",
     [](const fs::path& folder) {
         fs::create_directories(folder / "tracks/real");
         writeText(folder / "tracks/real/sync.tracks", threeKeys("\n"));
         fs::create_symlink("real/sync.tracks", folder / "tracks/sync.tracks");
         return std::string("tracks/sync.tracks");
     },
     [](const EditedPreview& p, const std::string& before) {
         writtenOnce(p, before);
         const fs::path link = p.folder.path / "tracks/sync.tracks";
         EXPECT_TRUE(fs::is_symlink(link));
         EXPECT_EQ(fs::read_symlink(link), "real/sync.tracks");
         // Nothing beside either: the target was written aside in its own
         // folder and renamed over.
         std::vector<std::string> names;
         for (const auto& entry : fs::recursive_directory_iterator(p.folder.path / "tracks"))
             names.push_back(entry.path().lexically_relative(p.folder.path).string());
         std::sort(names.begin(), names.end());
         EXPECT_EQ(names, (std::vector<std::string>{"tracks/real", "tracks/real/sync.tracks", "tracks/sync.tracks"}));
     }},
    // As root, whom the system lets write any file, too: the file's mode
    // has no write bit.
    {"readOnly",
     [](const fs::path& folder) {
         writeText(folder / "sync.tracks", threeKeys("\n"));
         fs::permissions(folder / "sync.tracks", fs::perms(0444));
         return std::string("sync.tracks");
     },
     [](const EditedPreview& p, const std::string& before) {
         struct stat was {};
         ::stat((p.folder.path / "sync.tracks").c_str(), &was);
         const std::string expected = ::geteuid() == 0 ? "the file is read-only" : "Permission denied";
         ASSERT_TRUE(waitFor([&] { return has(p.preview->log(), "cannot write sync.tracks: " + expected); }))
             << p.preview->log();
         EXPECT_TRUE(has(p.preview->log(), "the edit is not kept")) << p.preview->log();
         EXPECT_TRUE(staysFor(p, before));
         struct stat now {};
         ::stat((p.folder.path / "sync.tracks").c_str(), &now);
         EXPECT_EQ(now.st_ino, was.st_ino);
         EXPECT_EQ(now.st_mode & 07777, 0444u);
     }},
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class PreviewSourceEdit : public testing::TestWithParam<SourceCase> {};

TEST_P(PreviewSourceEdit, ADragLosesNothingOfTheSource) {
    const SourceCase& c = GetParam();
    EditedPreview p(std::string("preview-edit-") + c.name, c.make);
    ASSERT_TRUE(p.ready(3)) << p.marks.size() << " marks\n" << p.preview->log();
    const std::string before = p.text();
    p.drag(p.marks[1], p.marks[1].x, p.marks[1].y - 30);
    c.check(p, before);
    pressEscape(p.window);
    EXPECT_EQ(p.preview->waitForExit(), 0) << p.preview->log();
}

INSTANTIATE_TEST_SUITE_P(Each, PreviewSourceEdit, testing::ValuesIn(sourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The music's length, as ffprobe reads the file.
double musicSeconds() {
    return std::atof(commandOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    PIECE_SOURCE_DIR "/bin/data/music.mp3"})
                         .c_str());
}

// The row word of a key line, in seconds: "0s" or "103.0625s".
double lineSeconds(const std::string& line) { return std::atof(line.c_str()); }

// A key dragged past an end of the timeline's curve area, the pointer at
// the window's edge.
struct EndCase {
    const char* name;
    size_t key;   // of the three
    bool toRight; // or to the left edge
};

const EndCase endCases[] = {{"start", 0, false}, {"end", 2, true}};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class PreviewDragEnds : public testing::TestWithParam<EndCase> {};

TEST_P(PreviewDragEnds, AKeyStopsAtTheMusicsStartAndEnd) {
    const EndCase& c = GetParam();
    EditedPreview p(std::string("preview-drag-") + c.name, plainSource);
    ASSERT_TRUE(p.ready(3)) << p.marks.size() << " marks\n" << p.preview->log();
    const std::string before = p.text();
    const int width = shoot(p.window).width;
    p.drag(p.marks[c.key], c.toRight ? width - 1 : 0, p.marks[c.key].y);
    ASSERT_TRUE(waitFor([&] { return p.text() != before; })) << p.preview->log();
    const std::vector<std::string> changed = changedLines(before, p.text());
    ASSERT_EQ(changed.size(), 1u) << p.text();
    // A row is a sixteenth of a second: the key at the last row within
    // the music, or at row 0.
    const double seconds = lineSeconds(changed[0]);
    if (c.toRight) {
        const double length = musicSeconds();
        EXPECT_LE(seconds, length + 0.01) << changed[0];
        EXPECT_GE(seconds, length - 0.2) << changed[0];
    } else {
        EXPECT_EQ(seconds, 0.0) << changed[0];
        EXPECT_TRUE(changed[0].starts_with("0s ")) << changed[0];
    }
    pressEscape(p.window);
    EXPECT_EQ(p.preview->waitForExit(), 0) << p.preview->log();
}

INSTANTIATE_TEST_SUITE_P(Each, PreviewDragEnds, testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The middle key dragged up, then a change from outside and an undo or a
// redo: applied where the outside change left the edit's lines alone,
// refused where it changed them.
struct OutsideCase {
    const char* name;
    bool undoFirst; // undo before the outside change, then redo
    // The outside save, from the text as the preview left it.
    std::function<std::string(const std::string&)> outside;
    // The file at the end, from the outside save and the text before the drag;
    // empty: the outside save as it is.
    std::function<std::string(const std::string&, const std::string&)> expected;
    const char* message; // in the log; empty: none
};

std::string withLine(const std::string& text, const std::string& start, const std::string& line) {
    const size_t at = text.find(start);
    return text.substr(0, at) + line + text.substr(text.find('\n', at));
}

const OutsideCase outsideCases[] = {
    {"undoOfALineChangedOutside", false,
     [](const std::string& text) { return withLine(text, "50s", "50s   0.9  hold"); }, nullptr,
     "not undone: the lines it changes were changed outside the preview"},
    {"undoBesideAnOutsideChange", false, [](const std::string& text) { return "# from outside\n" + text; },
     [](const std::string&, const std::string& before) { return "# from outside\n" + before; }, ""},
    {"undoAfterAnOutsideChangeBelow", false, [](const std::string& text) { return text + "track s2\n0 1 hold\n"; },
     [](const std::string&, const std::string& before) { return before + "track s2\n0 1 hold\n"; }, ""},
    {"redoOfALineChangedOutside", true,
     [](const std::string& text) { return withLine(text, "50s", "50s   0.9  hold"); }, nullptr,
     "not redone: the lines it changes were changed outside the preview"},
};

void PrintTo(const OutsideCase& c, std::ostream* out) { *out << c.name; }

class PreviewOutsideChange : public testing::TestWithParam<OutsideCase> {};

TEST_P(PreviewOutsideChange, UndoAndRedoChangeOnlyTheirOwnLines) {
    const OutsideCase& c = GetParam();
    EditedPreview p(std::string("preview-outside-") + c.name, plainSource);
    ASSERT_TRUE(p.ready(3)) << p.marks.size() << " marks\n" << p.preview->log();
    const std::string before = p.text();
    p.drag(p.marks[1], p.marks[1].x, p.marks[1].y - 30);
    ASSERT_TRUE(waitFor([&] { return p.text() != before; })) << p.preview->log();
    if (c.undoFirst) {
        press(p.window, "ctrl+z");
        ASSERT_TRUE(waitFor([&] { return p.text() == before; })) << p.text();
    }
    const std::string outside = c.outside(p.text());
    const fs::path path = p.folder.path / "sync.tracks";
    saveAside(path, [&](const fs::path& aside) { writeText(aside, outside); });
    press(p.window, c.undoFirst ? "ctrl+shift+z" : "ctrl+z");
    const std::string expected = c.expected ? c.expected(outside, before) : outside;
    if (*c.message) {
        EXPECT_TRUE(waitFor([&] { return has(p.preview->log(), c.message); })) << p.preview->log();
        EXPECT_TRUE(staysFor(p, outside)) << p.text();
    } else {
        EXPECT_TRUE(waitFor([&] { return p.text() == expected; })) << p.text();
        EXPECT_FALSE(has(p.preview->log(), "not undone") || has(p.preview->log(), "not redone")) << p.preview->log();
    }
    EXPECT_EQ(p.text(), expected);
    pressEscape(p.window);
    EXPECT_EQ(p.preview->waitForExit(), 0) << p.preview->log();
}

INSTANTIATE_TEST_SUITE_P(Each, PreviewOutsideChange, testing::ValuesIn(outsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 100,000 keys of s1, a row apart, most of them after the music's end:
// the timeline draws what is in view within what a frame holds, and a key
// dragged and undone writes one line and then the file as it was.
TEST(PreviewManyKeys, AHundredThousandKeysAreShownDraggedAndUndone) {
    EditedPreview p("preview-many-keys", [](const fs::path& folder) {
        std::string text = "track s1\n";
        for (int row = 0; row < 100'000; ++row)
            text += std::to_string(row) + "  " + std::to_string((row * 37) % 100) + "  linear\n";
        writeText(folder / "sync.tracks", text);
        return std::string("sync.tracks");
    });
    ASSERT_TRUE(p.ready()) << p.preview->log();
    const std::string before = p.text();
    // A mark in the middle of the curve area.
    KeyMark middle = p.marks.front();
    for (const KeyMark& mark : p.marks)
        if (std::abs(mark.x - 640) < std::abs(middle.x - 640)) middle = mark;
    p.drag(middle, middle.x, middle.y > p.band + 120 ? middle.y - 40 : middle.y + 40);
    ASSERT_TRUE(waitFor([&] { return p.text() != before; }, 60)) << p.preview->log();
    EXPECT_EQ(changedLines(before, p.text()).size(), 1u);
    press(p.window, "ctrl+z");
    EXPECT_TRUE(waitFor([&] { return p.text() == before; }, 60)) << p.preview->log();
    EXPECT_TRUE(p.preview->running()) << p.preview->log();
    pressEscape(p.window);
    EXPECT_EQ(p.preview->waitForExit(), 0) << p.preview->log();
}

} // namespace
