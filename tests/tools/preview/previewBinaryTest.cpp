// The preview binary in a real window on the test's display: keys pressed
// with xdotool and what the window's title then says, reloads, the exit
// codes, and the command line's faults.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"
#include "previewWindow.h"
#include "testFiles.h"
#include "trackFiles.h"

namespace fs = std::filesystem;

namespace {
// A folder where the preview runs with the given arguments; it holds a copy
// of the piece's track source, which the preview shows and watches.
class PreviewFolder {
public:
    explicit PreviewFolder(const std::vector<std::string>& arguments) : arguments(arguments) {
        fs::create_directories(folder.path / "tracks");
        fs::copy_file(PIECE_SOURCE_DIR "/tracks/sync.tracks", folder.path / "tracks/sync.tracks");
    }
    const std::string& path() const { return dir; }
    // The preview with its arguments, as PieceProcess starts it.
    std::vector<std::string> command() const {
        std::vector<std::string> words{PREVIEW_BINARY, "--tracks", "tracks/sync.tracks"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

private:
    TemporaryFolder folder{"preview-test"};
    std::string dir = folder.string();
    std::vector<std::string> arguments;
};

// Waits until the preview has said part count times; whether it did.
bool waitForLog(const PieceProcess& preview, const std::string& part, int count = 1, double seconds = 40) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (countOf(preview.log(), part) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return countOf(preview.log(), part) >= count;
}

// A program that any pass runs; shade tells one save from another.
std::string plainProgram(const char* shade) {
    return std::string("#version 120\nvoid main() { gl_FragColor = vec4(") + shade + "); }\n";
}

TEST(PreviewBinary, KeysSeekPauseLoopAndReloadAsTheHelpSays) {
    PreviewFolder folder({"--from", "10", "--paused"});
    PieceProcess preview(folder.path(), {}, folder.command());
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    std::string text = waitForTitle(window, [](const std::string& t) { return has(t, "10.000 s"); });
    ASSERT_TRUE(has(text, "10.000 s") && has(text, "paused")) << text;

    struct Step {
        const char* keys;
        const char* shows;
    };
    // Frame 661 of 60 a second is at 11016 ms.
    const Step steps[] = {
        {"Right", "11.000 s"}, {"shift+Right", "11.016 s"}, {"shift+Left", "11.000 s"},
        {"Left", "10.000 s"},  {"Up", "20.000 s"},          {"Down", "10.000 s"},
        {"Home", "0.000 s"},   {"Up Right", "11.000 s"},    {"l", "loop 11.000-12.000 s"},
    };
    for (const Step& step : steps) {
        press(window, step.keys);
        text = waitForTitle(window, [&](const std::string& t) { return has(t, step.shows); });
        EXPECT_TRUE(has(text, step.shows)) << step.keys << ": " << text;
        EXPECT_TRUE(has(text, "paused")) << step.keys << ": " << text;
    }
    press(window, "l");
    text = waitForTitle(window, [](const std::string& t) { return !has(t, "loop"); });
    EXPECT_FALSE(has(text, "loop")) << text;

    press(window, "space");
    text = waitForTitle(window, [](const std::string& t) { return has(t, "playing") && !has(t, "11.000 s"); });
    EXPECT_TRUE(has(text, "playing")) << text;
    press(window, "space");
    text = waitForTitle(window, [](const std::string& t) { return has(t, "paused"); });
    EXPECT_TRUE(has(text, "paused")) << text;

    const std::string loaded = "tracks/sync.tracks: tracks loaded";
    ASSERT_EQ(countOf(preview.log(), loaded), 1) << preview.log();
    press(window, "r");
    for (int i = 0; i < 100 && countOf(preview.log(), loaded) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(countOf(preview.log(), loaded), 2) << preview.log();

    press(window, "Escape");
    EXPECT_EQ(preview.waitForExit(), 0) << preview.log();
}

// Whatever is saved in place of a program or of the track source, the
// preview refuses it with its reason and goes on: before, a pipe held it in
// open() for good, a link to /dev/zero ate memory without end, a sparse
// gigabyte froze the window, and a long expression crashed the driver's
// compiler and the preview with it.
TEST(PreviewBinary, HostileSavesAreRefusedWithTheirReasonAndThePreviewGoesOn) {
    PreviewFolder folder({"--paused", "--program", "ofxFrontSide=prog/overlay.frag"});
    const fs::path base = folder.path();
    fs::create_directories(base / "prog");
    writeFile(base / "prog/overlay.frag", plainProgram("0.25"));
    PieceProcess preview(folder.path(), {}, folder.command());
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    const std::string programLoaded = "prog/overlay.frag: ofxFrontSide loaded";
    ASSERT_TRUE(waitForLog(preview, programLoaded)) << preview.log();

    // The smallest sum that overflows the stack of llvmpipe's compiler is
    // about 19,500 terms; a few more keep it crashing where stacks differ.
    std::string sum = "c";
    for (int i = 0; i < 20'000; ++i) sum += " + c * 1.01";
    const std::string longProgram =
        "#version 120\nuniform float time;\nvoid main() {\n    float c = time;\n    c = " + sum +
        ";\n    gl_FragColor = vec4(c);\n}\n";
    const auto pipe = [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); };
    const auto zeros = [](const fs::path& at) { fs::create_symlink("/dev/zero", at); };
    const auto sparse = [](const fs::path& at) {
        writeFile(at, "");
        fs::resize_file(at, std::uintmax_t(1) << 30);
    };
    struct Case {
        const char* file;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"prog/overlay.frag", pipe, "cannot read prog/overlay.frag: not a regular file (a pipe)"},
        {"prog/overlay.frag", zeros, "cannot read prog/overlay.frag: not a regular file (a device)"},
        {"prog/overlay.frag", sparse, "cannot read prog/overlay.frag: larger than 1 MiB, the most that is read"},
        {"prog/overlay.frag", [&](const fs::path& at) { writeFile(at, longProgram); },
         "prog/overlay.frag: the compiler crashed on it in a trial compile (Segmentation fault); "
         "ofxFrontSide keeps its program"},
        {"tracks/sync.tracks", pipe, "cannot read tracks/sync.tracks: not a regular file (a pipe)"},
        {"tracks/sync.tracks", zeros, "cannot read tracks/sync.tracks: not a regular file (a device)"},
        {"tracks/sync.tracks", sparse, "cannot read tracks/sync.tracks: larger than 64 MiB, the most that is read"},
        // A fault quotes the source, escape sequences shown and not played.
        {"tracks/sync.tracks", [](const fs::path& at) { writeFile(at, "track s1\n1\x1b]0;title\x07 1 linear\n"); },
         "bad row '1\\e]0;title\\x07'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        saveAside(base / c.file, c.make);
        EXPECT_TRUE(waitForLog(preview, c.says)) << preview.log();
    }
    EXPECT_EQ(countOf(preview.log(), "tracks/sync.tracks: not loaded; the tracks stay as they were"), 4)
        << preview.log();
    EXPECT_EQ(preview.log().find('\x1b'), std::string::npos) << preview.log();

    // Still watching, and still in the keys' hands.
    saveAside(base / "prog/overlay.frag", [](const fs::path& at) { writeFile(at, plainProgram("0.5")); });
    EXPECT_TRUE(waitForLog(preview, programLoaded, 2)) << preview.log();
    pressEscape(window);
    EXPECT_EQ(preview.waitForExit(), 0) << preview.log();
}

// The preview watches what its names lead to: a track source that is a
// link into another folder is seen when saved there, in place or aside, and
// a program's folder that is removed and made again is watched again, with
// a line on stderr and "not watching" in the title meanwhile.
TEST(PreviewBinary, WatchingFollowsLinksAndAFolderThatComesBack) {
    PreviewFolder folder({"--paused", "--program", "ofxFrontSide=prog/overlay.frag"});
    const fs::path base = folder.path();
    fs::create_directories(base / "prog");
    fs::create_directories(base / "elsewhere");
    writeFile(base / "prog/overlay.frag", plainProgram("0.25"));
    fs::rename(base / "tracks/sync.tracks", base / "elsewhere/real.tracks");
    fs::create_symlink("../elsewhere/real.tracks", base / "tracks/sync.tracks");
    const std::string source = readFile(base / "elsewhere/real.tracks");
    PieceProcess preview(folder.path(), {}, folder.command());
    const unsigned long window = preview.waitForWindow();
    ASSERT_NE(window, 0u) << preview.log();
    const std::string tracksLoaded = "tracks/sync.tracks: tracks loaded";
    const std::string programLoaded = "prog/overlay.frag: ofxFrontSide loaded";
    ASSERT_TRUE(waitForLog(preview, tracksLoaded) && waitForLog(preview, programLoaded)) << preview.log();

    writeFile(base / "tracks/sync.tracks", source);
    EXPECT_TRUE(waitForLog(preview, tracksLoaded, 2)) << "saved through the link\n" << preview.log();
    saveAside(base / "elsewhere/real.tracks", [&](const fs::path& at) { writeFile(at, source); });
    EXPECT_TRUE(waitForLog(preview, tracksLoaded, 3)) << "saved aside where the link leads\n" << preview.log();

    fs::remove_all(base / "prog");
    EXPECT_TRUE(waitForLog(preview, "prog/overlay.frag: not watching: its folder \"")) << preview.log();
    std::string text = waitForTitle(window, [](const std::string& t) { return has(t, "not watching"); });
    EXPECT_TRUE(has(text, "not watching")) << text;
    fs::create_directories(base / "prog");
    writeFile(base / "prog/overlay.frag", plainProgram("0.5"));
    EXPECT_TRUE(waitForLog(preview, "prog/overlay.frag: watching again: its folder \"")) << preview.log();
    EXPECT_TRUE(waitForLog(preview, programLoaded, 2)) << preview.log();
    text = waitForTitle(window, [](const std::string& t) { return !has(t, "not watching"); });
    EXPECT_FALSE(has(text, "not watching")) << text;
    pressEscape(window);
    EXPECT_EQ(preview.waitForExit(), 0) << preview.log();
}

// Ctrl-C ends it by the signal, which a shell shows as 130.
TEST(PreviewBinary, ASavedSourceWithAFaultIsReportedByLineAndCtrlCEndsWith130) {
    PreviewFolder folder({"--paused"});
    PieceProcess preview(folder.path(), {}, folder.command());
    ASSERT_NE(preview.waitForWindow(), 0u) << preview.log();
    std::ofstream(folder.path() + "/tracks/sync.tracks") << "track s1\n0 1 hold\n16 2 sideways\n";
    const std::string fault = "tracks/sync.tracks:3: ";
    // The window shows before the set-up is done; on a busy machine the
    // first frames come seconds later.
    EXPECT_TRUE(waitForLog(preview, fault)) << preview.log();
    EXPECT_TRUE(has(preview.log(), "tracks/sync.tracks: not loaded; the tracks stay as they were")) << preview.log();

    kill(preview.pid(), SIGINT);
    EXPECT_EQ(preview.waitForExit(), 130) << preview.log();
}

// Ctrl-C and SIGTERM only end the main loop: the window closes as after
// Escape and the preview exits with 130 itself, not killed by the signal.
TEST(PreviewBinary, CtrlCAndTermCloseTheWindowAndExitWith130) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        PreviewFolder folder({});
        const std::string log = folder.path() + "/log";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(folder.path().c_str()) != 0 || !freopen(log.c_str(), "w", stderr)) _exit(127);
            execl(PREVIEW_BINARY, PREVIEW_BINARY, "--tracks", "tracks/sync.tracks", "--paused",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto until = [&](const std::function<bool()>& done, int seconds) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return done();
        };
        // The sources are read once the window is up.
        EXPECT_TRUE(until([&] { return has(readFile(log), "tracks loaded"); }, 60)) << readFile(log);
        kill(child, signal);
        int status = 0;
        bool reaped = false;
        const bool ended = until([&] { return reaped = reaped || waitpid(child, &status, WNOHANG) == child; }, 60);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << readFile(log);
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 130) << readFile(log);
    }
}

// Faults of the command line and of the files it names, before any window.
TEST(PreviewCommandLine, FaultsEndWithTheirCodeAndAHint) {
    struct Case {
        const char* arguments;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "Usage: preview"},
        {"-h", 0, "Usage: preview"},
        {"--version", 0, "preview " PROJECT_VERSION},
        {"--frm 3", 2, "preview: unknown option '--frm'\nTry 'preview --help'."},
        {"--speed=2", 2, "preview: unknown option '--speed'\nTry 'preview --help'."},
        {"-x", 2, "preview: unknown option '-x'\nTry 'preview --help'."},
        {"--p", 2, "option '--p' is ambiguous: it could be --paused, --program"},
        {"--paused=yes", 2, "option '--paused' takes no value"},
        {"--from", 2, "option '--from' needs a value (--from S)"},
        {"--from soon", 2, "--from: bad time 'soon'"},
        {"--from=-1", 2, "--from: bad time '-1'"},
        {"--loop 5", 2, "preview: option '--loop' needs 2 values (--loop A B)\nTry 'preview --help'."},
        {"--loop 5 6 --loop 7 8", 2, "preview: option '--loop' is given twice"},
        {"--loop 5 4", 2, "--loop: B must come at least a frame after A"},
        {"--program ofxFrontSide", 2, "--program: give PASS=FILE"},
        {"--program ofxNone=a.frag", 2, "--program: unknown pass 'ofxNone'"},
        {"--program ofxFrontSide=a.frag --program ofxFrontSide=b.frag", 2, "--program: ofxFrontSide given twice"},
        {"extra", 2, "unexpected argument 'extra'"},
        // Past the music's end (about 103 s), as capture refuses them.
        {"--from 500", 2, "preview: --from 500 is not before the end of the music, at 10"},
        {"--loop 100 200", 2, "preview: --loop 200 is past the end of the music, at 10"},
        {"--loop 200 300", 2, "preview: --loop 300 is past the end of the music, at 10"},
        {"--from 200 --loop 5 6", 2, "preview: --from 200 is not before the end of the music, at 10"},
        {"--tracks missing.tracks", 1, "preview: cannot read missing.tracks: No such file or directory"},
        {"--program ofxFrontSide=missing.frag", 1, "preview: cannot read missing.frag"},
        {"--piece missing", 1, "preview: cannot read missing: No such file or directory"},
        {"--piece tracks/sync.tracks", 1, "preview: cannot read tracks/sync.tracks: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::vector<std::string> words{PREVIEW_BINARY};
        for (const std::string& word : splitWords(c.arguments)) words.push_back(word);
        ChildOptions options;
        options.folder = PIECE_SOURCE_DIR;
        const ChildRun run = runChild(words, options, 60);
        const std::string output = run.out + run.err;
        EXPECT_TRUE(has(output, c.says)) << output;
        EXPECT_EQ(run.status(), c.code) << output;
    }
}
} // namespace
