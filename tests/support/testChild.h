// Starts a program as a test's child, without a shell, and watches it: its
// working folder, environment, display and file-size limit; its stdout and
// stderr, readable while it runs and after; a deadline; signals.
//
//   ChildOptions options;
//   options.folder = PIECE_BIN_DIR;                    // its working folder
//   options.env = {"ALSOFT_DRIVERS=null", "MESA_GL_VERSION_OVERRIDE="};  // set one, remove one
//   options.noDisplay = true;                          // no DISPLAY, no WAYLAND_DISPLAY
//   TestChild capture({CAPTURE_BINARY, "--to", "40", "--out", "x.mp4"}, options);
//   capture.err();                                     // what it has said so far
//   capture.signal(SIGINT);
//   const ChildEnd end = capture.wait(60);             // killed if still running after 60 s
//   end.ended;                                         // false: it did not end in time
//   end.status();                                      // 130: ended by SIGINT, as a shell shows it
//
//   const ChildRun run = runChild({TRACKS_TOOL, "dump", "sync_s1.track"});
//   run.code, run.out, run.err;                        // to its end
//   const std::string id = commandOutput({"xdotool", "search", "--pid", "42"});
//
// Its stdin is /dev/null. A program named without a '/' is looked up on the
// PATH that the child gets. Signals reach a child whose wait has reported
// its end no more: its number may then be another process's.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "temporaryFolder.h"
#include "testFiles.h"

extern char** environ;

struct ChildOptions {
    std::filesystem::path folder; // its working folder; empty: the test's own
    std::vector<std::string> env; // "NAME=VALUE" sets NAME; "NAME=" removes it
    // Without a display a program that would open a window on the test's
    // display renders headless, or says that it needs one; applied before
    // env, which may name a display again.
    bool noDisplay = false;
    long fileSizeLimit = 0; // RLIMIT_FSIZE in bytes, as on a full disk; 0: none
    // Empty captures the stream into a file that out() or err() reads; else
    // the file it goes to, such as "/dev/null" or "/dev/full".
    std::string stdoutTo, stderrTo;
    // In a process group of its own, which signalGroup() reaches with all
    // that the child starts. Off by default: a Ctrl-C on the test then also
    // reaches the child.
    bool ownGroup = false;
};

struct ChildEnd {
    bool ended = false; // false: still running at the deadline, and killed
    int code = -1;      // its exit code; -1 when a signal ended it, or it did not end
    int signal = 0;     // the signal that ended it; 0 when it exited
    // As a shell shows it: the exit code, or 128 + the signal; -1 when it did
    // not end.
    int status() const { return signal != 0 ? 128 + signal : code; }
};

class TestChild {
public:
    explicit TestChild(const std::vector<std::string>& argv, const ChildOptions& options = {})
        : ownGroup(options.ownGroup) {
        if (argv.empty()) throw std::invalid_argument("a child needs a program");
        const std::vector<std::string> environment = childEnvironment(options);
        const std::string program = lookUp(argv[0], environment);
        if (options.stdoutTo.empty() || options.stderrTo.empty()) captures = std::make_unique<TemporaryFolder>("child");
        const int in = openOrThrow("/dev/null", O_RDONLY);
        const int out = openOrThrow(options.stdoutTo.empty() ? *captures / "stdout" : options.stdoutTo, O_WRONLY);
        const int err = openOrThrow(options.stderrTo.empty() ? *captures / "stderr" : options.stderrTo, O_WRONLY);

        // Everything the child needs is made here: between fork and exec it
        // may call only what is safe in a copy of a threaded process.
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string folder = options.folder.string();
        const rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};

        child = ::fork();
        if (child == 0) {
            if (ownGroup) ::setpgid(0, 0);
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
            if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
            if (options.fileSizeLimit > 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            ::execve(program.c_str(), args.data(), envp.data());
            ::_exit(127);
        }
        const int forkError = errno;
        // Both sides set the group, so that it is there whichever runs first.
        if (child > 0 && ownGroup) ::setpgid(child, child);
        ::close(in);
        ::close(out);
        ::close(err);
        if (child < 0) throw std::system_error(forkError, std::generic_category(), "cannot start " + argv[0]);
    }

    ~TestChild() {
        if (!reaped) {
            kill(SIGKILL);
            reap(0);
        }
    }
    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;

    pid_t pid() const { return child; }

    // False once it has ended.
    bool running() { return !reaped && !reap(WNOHANG); }

    // Waits for as long as it takes.
    ChildEnd wait() {
        if (!reaped) reap(0);
        return end;
    }

    // Waits up to seconds; a child still running then is killed, with its
    // group if it has one, and reported as not ended.
    ChildEnd wait(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(SIGKILL);
                reap(0);
                end = ChildEnd{};
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return end;
    }

    // Sends the signal to the child alone; false once it has been reaped.
    bool signal(int number) { return !reaped && ::kill(child, number) == 0; }
    // Sends it to the child's own group; false without one.
    bool signalGroup(int number) { return !reaped && ownGroup && ::killpg(child, number) == 0; }

    // What it wrote so far; empty for a stream that went elsewhere.
    std::string out() const { return captures ? readFile(*captures / "stdout") : ""; }
    std::string err() const { return captures ? readFile(*captures / "stderr") : ""; }

private:
    static std::vector<std::string> childEnvironment(const ChildOptions& options) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        const auto remove = [&](const std::string& name) {
            std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
        };
        if (options.noDisplay) {
            remove("DISPLAY");
            remove("WAYLAND_DISPLAY");
        }
        for (const std::string& entry : options.env) {
            const size_t eq = entry.find('=');
            if (eq == std::string::npos || eq == 0) throw std::invalid_argument("not NAME=VALUE: " + entry);
            remove(entry.substr(0, eq));
            if (eq + 1 < entry.size()) environment.push_back(entry);
        }
        return environment;
    }

    // As execvp looks it up, but on the child's PATH.
    static std::string lookUp(const std::string& program, const std::vector<std::string>& environment) {
        if (program.find('/') != std::string::npos) return program;
        std::string path = "/usr/local/bin:/usr/bin:/bin";
        for (const std::string& e : environment)
            if (e.starts_with("PATH=")) path = e.substr(5);
        for (size_t start = 0; start <= path.size();) {
            const size_t stop = std::min(path.find(':', start), path.size());
            const std::string candidate = (stop > start ? path.substr(start, stop - start) : ".") + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = stop + 1;
        }
        return program;
    }

    static int openOrThrow(const std::string& path, int flags) {
        // For writing, a file is made or emptied.
        const int create = (flags & O_WRONLY) != 0 ? O_CREAT | O_TRUNC : 0;
        const int fd = ::open(path.c_str(), flags | create | O_CLOEXEC, 0644);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
        return fd;
    }

    void kill(int number) {
        if (ownGroup) ::killpg(child, number);
        ::kill(child, number);
    }

    // True once the child has ended and its status is in end.
    bool reap(int flags) {
        int status = 0;
        pid_t got = 0;
        do got = ::waitpid(child, &status, flags);
        while (got < 0 && errno == EINTR);
        if (got == 0) return false;
        reaped = true;
        end = ChildEnd{};
        if (got == child) {
            end.ended = true;
            if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
        }
        return true;
    }

    pid_t child = -1;
    bool ownGroup = false;
    bool reaped = false;
    ChildEnd end;
    std::unique_ptr<TemporaryFolder> captures;
};

// A run to its end (or to the deadline in seconds, when one is given) with
// what it wrote.
struct ChildRun : ChildEnd {
    std::string out, err;
};

inline ChildRun runChild(const std::vector<std::string>& argv, const ChildOptions& options = {}, double seconds = 0) {
    TestChild process(argv, options);
    ChildRun run{seconds > 0 ? process.wait(seconds) : process.wait(), process.out(), process.err()};
    return run;
}

// The stdout of a program the tests call on, such as ffprobe or xdotool, without its
// trailing newlines; its stderr is dropped. Empty when it does not end
// within the deadline.
inline std::string commandOutput(const std::vector<std::string>& argv, double seconds = 60) {
    ChildOptions options;
    options.stderrTo = "/dev/null";
    const ChildRun run = runChild(argv, options, seconds);
    std::string out = run.ended ? run.out : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
