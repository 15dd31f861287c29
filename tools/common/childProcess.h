// childProcess: a program run as a child, from an argument list (never
// through a shell), optionally fed on its standard input.
//
//   ChildProcess ffmpeg;
//   std::string error;
//   if (!ffmpeg.start({"ffmpeg", "-i", "pipe:0", "out.mp4"}, true, error)) fail(error);
//   ffmpeg.write(bytes, size, error);       // false once the child has stopped reading
//   if (!ffmpeg.finish(error)) fail(error); // closes its input, waits: false unless it exited with 0
//
//   ChildProcess probe;                     // its stdout kept, its messages shown
//   probe.start({"ffprobe", ...}, {.showMessages = true, .keepOutput = true}, error);
//   if (probe.finish(error)) use(probe.output());
//
// The program is looked up on PATH. Its messages on stderr are kept, not
// shown, and the last of them names what went wrong when it fails (its
// control bytes escaped, pieceText.h). It runs in a process group of its own,
// so that a Ctrl-C on the terminal reaches only the parent, which then ends
// its input and lets it finish properly (or passes the signal on, by
// processId()); a stop that takes too long kills the group
// (toolInterrupt.h). It never outlives the thread that started it: when that
// ends, even killed with SIGKILL, the child is killed too, so start it from
// one that waits for it, such as the main thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// How a child runs, beyond its arguments.
// Whether program would be found as a child is started: a name with a '/'
// as it is, else in the folders of PATH in order (the system's default
// without one), an empty folder being the current one; a regular file that
// may be run.
bool onPath(const std::string& program);

struct ChildSettings {
    bool feedInput = false; // its stdin a pipe that write() fills; otherwise /dev/null
    // At a lower priority, so that it takes only the time the parent leaves
    // over.
    bool background = false;
    // Its stderr is the parent's, for a child whose messages are the
    // user's to read as they come; finish() then names only how it ended.
    bool showMessages = false;
    // With showMessages: its stderr this descriptor instead of the
    // parent's, for a parent that reads its messages as they come (-1:
    // the parent's own).
    int messagesTo = -1;
    bool keepOutput = false; // its stdout kept for output(), not the parent's
    // A stop under InterruptPolicy::passToChildren goes on to it as SIGINT
    // (toolInterrupt.h), for a child that ends its own work properly.
    bool passStop = false;
};

// The lines that arrive on the pipe `from` (as a child's stderr through
// messagesTo) until its last writer closes it, each handed to `line`
// without its end: an end is any byte of `ends` ("\n", or "\r\n" where
// progress rewrites its line), empty lines are skipped, and a last line
// without an end still counts.
void readPipeLines(int from, const char* ends, const std::function<void(const std::string&)>& line);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // error names the program and why it could not start. A background
    // child runs at a lower priority, so that it takes only the time the
    // parent leaves over.
    bool start(const std::vector<std::string>& args, bool feedInput, std::string& error, bool background = false);
    bool start(const std::vector<std::string>& args, const ChildSettings& settings, std::string& error);
    bool write(const void* bytes, size_t size, std::string& error);
    // Ends its input and waits for it. error: how it ended, and its last
    // message.
    bool finish(std::string& error);
    // After finish: its exit status, or 128 + the signal that ended it, as
    // a shell tells them.
    int exitCode() const { return code; }
    // After finish: all it wrote on stdout, with keepOutput.
    std::string output() const;
    // While it runs, for passing a signal on; -1 otherwise.
    pid_t processId() const { return pid; }

private:
    std::string lastMessage() const;

    bool wait(int& status);

    std::string program;
    pid_t pid = -1;
    int groupSlot = -1; // its process group, as toolInterrupt holds it
    int input = -1;
    int messages = -1; // an unnamed file holding its stderr
    int kept = -1;     // an unnamed file holding its stdout
    int code = -1;
};

// Runs a program to its end with no input; true when it exited with 0.
bool runProgram(const std::vector<std::string>& args, std::string& error);

// A copy of this process that runs body and then ends with _exit(0), for
// work that must not take the parent down with it (a driver that may
// crash). Like a program started above, it is killed when the thread that
// forked it ends. Fork only while this process is one thread: the copy has
// only the forking thread, and any lock another held stays held. Its
// number, or -1 when no process could be made.
//
//   const pid_t child = forkChild([&] { serve(socketEnd); });
//   ...
//   const int status = reapChild(child);   // WIFSIGNALED(status): it crashed
pid_t forkChild(const std::function<void()>& body);
// Waits for a child of this process to end, however often a signal
// interrupts the wait; its wait status.
int reapChild(pid_t child);
