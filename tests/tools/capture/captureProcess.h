// The capture binary run as a user runs it, in the piece's folder, and
// other programs run without a shell.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testFiles.h"

struct CaptureRun {
    int status = -1; // exit status, or 128 + signal
    std::string log; // stderr
};

struct CaptureSettings {
    std::vector<std::string> env;   // NAME=VALUE, or NAME= to unset
    long fileSizeLimit = 0;          // bytes; 0: none
    // Without it the display is hidden from capture, which then renders
    // headless: a window of its own would show up among the windows of
    // the tests that take screenshots of the shared display.
    bool withDisplay = false;
    // What to run in its place, with the same arguments, e.g. render-farm.
    std::string program = CAPTURE_BINARY;
};

// Hides the display from a child about to start capture.
inline void hideDisplay() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// The capture binary (or another program), started in the piece's folder.
class CaptureProcess {
public:
    explicit CaptureProcess(const std::vector<std::string>& args, const CaptureSettings& settings = {}) {
        logPath = std::filesystem::temp_directory_path() / ("capture-log-" + std::to_string(getpid()) + "-" +
                                                            std::to_string(counter()++));
        child = fork();
        if (child == 0) {
            if (chdir(PIECE_BIN_DIR) != 0) _exit(126);
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 2);
            const int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, 0);
            dup2(nothing, 1);
            if (!settings.withDisplay) hideDisplay();
            for (const std::string& e : settings.env) {
                const size_t eq = e.find('=');
                if (eq + 1 == e.size()) unsetenv(e.substr(0, eq).c_str());
                else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            if (settings.fileSizeLimit > 0) {
                const rlimit limit{rlim_t(settings.fileSizeLimit), rlim_t(settings.fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(settings.program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(settings.program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~CaptureProcess() {
        if (child > 0 && !ended) {
            kill(child, SIGKILL);
            wait();
        }
        std::filesystem::remove(logPath);
    }
    void signal(int number) { kill(child, number); }
    pid_t pid() const { return child; }
    // False once it has ended; wait() then gives its status.
    bool running() {
        if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
        return !ended;
    }
    CaptureRun wait() {
        if (!ended) waitpid(child, &status, 0);
        ended = true;
        CaptureRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.log = log();
        return run;
    }
    std::string log() const { return readFile(logPath); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    pid_t child = -1;
    bool ended = false;
    int status = 0;
    std::string logPath;
};

inline CaptureRun runCapture(const std::vector<std::string>& args, const CaptureSettings& settings = {}) {
    return CaptureProcess(args, settings).wait();
}

// The output of a command run without a shell, e.g. ffprobe.
inline std::string commandOutput(const std::vector<std::string>& args) {
    int ends[2];
    if (pipe(ends) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(ends[0]);
    waitpid(child, nullptr, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
