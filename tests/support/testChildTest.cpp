// The child processes and temporary folders that every test that starts a
// program or writes files stands on, tried on real programs of the system:
// a deadline that does not kill, a lost stream or a display left set would
// only show as hung or flaky tests elsewhere.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temporaryFolder.h"
#include "testChild.h"

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    // The steady clock is not moved by changes to the system's time, so the deadlines measured
    // with it hold.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether the process is gone: no longer there, or a zombie waiting for
// the init process to take its status.
bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // With no stat file to read, the process has been reaped and its entry is gone.
    if (!std::getline(stat, line)) return true;
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the last
    // ')' is the one that ends it. The state letter comes two characters later: in "812 (sleep) Z
    // 1" the ')' is at 10 and the 'Z' at 12.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool goneWithin(pid_t pid, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!gone(pid) && secondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Looked at once more after the loop, so a process that went just as the time ran out still
    // counts as gone.
    return gone(pid);
}

// Waits until the child has written text to stdout.
bool saysWithin(TestChild& child, const std::string& text, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    // Polls every 10 ms. The text is sought in all the output so far, so it is found even when it
    // arrived in pieces.
    while (child.out().find(text) == std::string::npos && secondsSince(start) < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return child.out().find(text) != std::string::npos;
}

TEST(ChildProcess, ADeadlineKillsTheChildAndSaysThatItDidNotEnd) {
    // The sleep of 30 s is far longer than both the 0.5 s deadline and the 10 s bound below, so an
    // early return can only come from the kill.
    TestChild child({"sleep", "30"});
    // Taken while the child runs, since the check after the wait needs the number of a process
    // that has by then been reaped.
    const pid_t pid = child.pid();
    const auto start = std::chrono::steady_clock::now();
    const ChildEnd end = child.wait(0.5);
    EXPECT_LT(secondsSince(start), 10.0) << "the wait outlasted its deadline";
    EXPECT_FALSE(end.ended);
    EXPECT_EQ(end.status(), -1);
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(goneWithin(pid, 5)) << "the child lives on";
    EXPECT_FALSE(child.signal(SIGTERM)) << "a reaped child's number may be another process's";
}

TEST(ChildProcess, ADeadlineKillsAChildsOwnGroupWithAllItStarted) {
    ChildOptions options;
    options.ownGroup = true;
    // The shell prints the number of its background sleep ($!), then waits, so that both processes
    // are alive when the deadline comes.
    TestChild child({"sh", "-c", "sleep 30 & echo $!; wait"}, options);
    // The newline ends the number: once it is there, std::stoi below cannot read only the first
    // digits.
    ASSERT_TRUE(saysWithin(child, "\n", 10)) << "the shell never said its child";
    const pid_t grandchild = std::stoi(child.out());
    EXPECT_FALSE(child.wait(0.5).ended);
    // The sleep is not this test's own child, so it cannot be waited for here; gone() looks it up
    // in /proc and accepts a zombie.
    EXPECT_TRUE(goneWithin(grandchild, 5)) << "what the child started lives on";
}

TEST(ChildProcess, SignalsReachTheChildOrItsGroup) {
    {
        TestChild child({"sleep", "30"});
        // Sending it would end the test program too, so the call has to refuse.
        EXPECT_FALSE(child.signalGroup(SIGTERM)) << "without a group of its own the group is the test's";
        EXPECT_TRUE(child.signal(SIGINT));
        const ChildEnd end = child.wait(20);
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.signal, SIGINT);
        EXPECT_EQ(end.code, -1);
        // As a shell reports it: 128 plus the signal's number, and SIGINT is 2.
        EXPECT_EQ(end.status(), 130);
    }
    ChildOptions options;
    options.ownGroup = true;
    TestChild child({"sh", "-c", "sleep 30 & echo $!; wait"}, options);
    ASSERT_TRUE(saysWithin(child, "\n", 10));
    const pid_t grandchild = std::stoi(child.out());
    EXPECT_TRUE(child.signalGroup(SIGTERM));
    const ChildEnd end = child.wait(20);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status(), 128 + SIGTERM);
    EXPECT_TRUE(goneWithin(grandchild, 5)) << "the group's other process lives on";
}

TEST(ChildProcess, ItsStreamsCanBeReadWhileItRunsAndAfter) {
    // The exec puts sleep in the shell's place under the same process number, so the SIGTERM below
    // ends the sleep itself and leaves no process behind.
    TestChild child({"sh", "-c", "echo started; echo said >&2; exec sleep 30"});
    ASSERT_TRUE(saysWithin(child, "started\n", 10)) << child.out();
    EXPECT_TRUE(child.running());
    EXPECT_EQ(child.err(), "said\n");
    EXPECT_TRUE(child.signal(SIGTERM));
    const ChildEnd end = child.wait(20);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(child.out(), "started\n");
    EXPECT_EQ(child.err(), "said\n");
}

TEST(ChildProcess, RunsInItsFolderWithTheEnvironmentSetAndWithoutADisplay) {
    TemporaryFolder folder("child-test");
    ::setenv("PIECE_CHILD_KEPT", "kept", 1);
    ::setenv("PIECE_CHILD_REMOVED", "there", 1);
    ::setenv("DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":12345", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    // Each case runs with the variables set above. An env entry is split at its first '=', so
    // "PIECE_CHILD_SET=a=b" sets the value "a=b", and an entry with nothing after the '=' removes
    // the variable. The last case shows that a DISPLAY given in env stays even with noDisplay.
    const struct {
        bool noDisplay;
        std::vector<std::string> env;
        std::vector<std::string> present, absent;
    } cases[] = {
        {false, {}, {"PIECE_CHILD_KEPT=kept", "PIECE_CHILD_REMOVED=there", "DISPLAY=", "WAYLAND_DISPLAY="}, {}},
        {false,
         {"PIECE_CHILD_SET=a=b", "PIECE_CHILD_REMOVED=", "PIECE_CHILD_KEPT=changed"},
         {"PIECE_CHILD_SET=a=b", "PIECE_CHILD_KEPT=changed"},
         {"PIECE_CHILD_REMOVED=", "PIECE_CHILD_KEPT=kept"}},
        {true, {}, {"PIECE_CHILD_KEPT=kept"}, {"DISPLAY=", "WAYLAND_DISPLAY="}},
        {true, {"DISPLAY=:4999"}, {"DISPLAY=:4999"}, {"WAYLAND_DISPLAY="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.env) + (c.noDisplay ? " without a display" : ""));
        ChildOptions options;
        options.folder = folder.path;
        options.noDisplay = c.noDisplay;
        options.env = c.env;
        const ChildRun run = runChild({"sh", "-c", "pwd; env"}, options, 20);
        ASSERT_EQ(run.code, 0) << run.err;
        // The canonical path is compared because pwd may print the folder with its symbolic links
        // resolved.
        EXPECT_TRUE(run.out.starts_with(fs::canonical(folder.path).string() + "\n")) << run.out;
        // pwd prints the first line, so every variable follows a newline. Searching with that
        // newline matches only at a line's start; otherwise "DISPLAY=" would also be found inside
        // "WAYLAND_DISPLAY=".
        for (const std::string& line : c.present) EXPECT_NE(run.out.find("\n" + line), std::string::npos) << line;
        for (const std::string& line : c.absent) EXPECT_EQ(run.out.find("\n" + line), std::string::npos) << line;
    }
    ::unsetenv("PIECE_CHILD_KEPT");
    ::unsetenv("PIECE_CHILD_REMOVED");
}

TEST(ChildProcess, AFileSizeLimitStopsWritesAsAFullDiskWould) {
    TemporaryFolder folder("child-test");
    ChildOptions options;
    options.fileSizeLimit = 1000;
    options.stdoutTo = folder / "big";
    const ChildRun run = runChild({"head", "-c", "100000", "/dev/zero"}, options, 20);
    ASSERT_TRUE(run.ended);
    // A write past the limit either fails, and head exits with an error, or ends head by SIGXFSZ;
    // status() is not 0 in both cases, whereas code would tell only of the first.
    EXPECT_NE(run.status(), 0);
    EXPECT_EQ(fs::file_size(folder / "big"), 1000u);
    EXPECT_EQ(run.out, "") << "a stream sent elsewhere is not captured";
}

TEST(ChildProcess, ExitCodesAndProgramsNotFound) {
    EXPECT_EQ(runChild({"sh", "-c", "exit 3"}).code, 3);
    // The shell's read returns 1 at end of file; a stdin left open to a terminal would make it
    // wait instead.
    EXPECT_EQ(runChild({"sh", "-c", "read line"}).code, 1) << "its stdin is empty";
    EXPECT_EQ(runChild({"/nonexistent/program"}).code, 127);
    ChildOptions noPath;
    noPath.env = {"PATH=/nonexistent"};
    EXPECT_EQ(runChild({"sh", "-c", "exit 0"}, noPath).code, 127) << "looked up on the child's PATH";
    ChildOptions nowhere;
    nowhere.folder = "/nonexistent";
    // A folder that cannot be entered gives 126, which keeps it apart from the 127 of a program
    // not found.
    EXPECT_EQ(runChild({"sh", "-c", "exit 0"}, nowhere).code, 126);
    // printf itself turns each \\n into a newline. The newlines at the end are dropped, as in a
    // shell's $(...), and the one inside stays.
    EXPECT_EQ(commandOutput({"printf", "two\\nlines\\n\\n"}), "two\nlines");
    EXPECT_EQ(commandOutput({"sh", "-c", "echo lost >&2"}), "");
}

TEST(TemporaryFolder, IsNewUnderTmpdirAndGoesWithAllItHolds) {
    TemporaryFolder outer("outer");
    const char* before = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv gave; from here on, before only
    // tells whether the variable was set.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", outer.string().c_str(), 1);
    fs::path made;
    {
        // Two folders of the same name at once, to show that each gets a path of its own.
        TemporaryFolder folder("inner"), other("inner");
        made = folder.path;
        EXPECT_EQ(folder.path.parent_path(), outer.path);
        EXPECT_TRUE(folder.path.filename().string().starts_with("inner-")) << folder.path;
        EXPECT_NE(folder.path, other.path);
        EXPECT_EQ(fs::status(folder.path).permissions() & fs::perms::all, fs::perms::owner_all) << "private";
        EXPECT_EQ(folder / "b.txt", (folder.path / "b.txt").string());
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the folder is listed or removed.
        std::ofstream(folder / "b.txt") << "b";
        fs::create_directories(folder.path / "a/deeper");
        std::ofstream(folder / "a/deeper/c.txt") << "c";
        // Only the top level is listed: "a" appears, but not what lies in it.
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"a", "b.txt"}));
    }
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(made));
    // Also covers the second inner folder, whose path was not kept.
    EXPECT_EQ(outer.names(), std::vector<std::string>{}) << "nothing left";
    ::setenv("TMPDIR", "/nonexistent", 1);
    EXPECT_THROW(TemporaryFolder("never"), std::system_error);
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
