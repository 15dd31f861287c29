// The capture binary run as a user runs it, in the piece's folder (a child
// of the test, see testChild.h).
#pragma once

#include <string>
#include <vector>

#include "testChild.h"

struct CaptureRun {
    int status = -1; // exit status, or 128 + signal
    std::string log; // stderr
};

struct CaptureSettings {
    std::vector<std::string> env; // NAME=VALUE, or NAME= to unset
    long fileSizeLimit = 0;       // bytes; 0: none
    // Without it the display is hidden from capture, which then renders
    // headless: a window of its own would show up among the windows of
    // the tests that take screenshots of the shared display.
    bool withDisplay = false;
    // What to run in its place, with the same arguments, e.g. render-farm.
    std::string program = CAPTURE_BINARY;
    // Words before the arguments, e.g. the piece's folder for a copy of
    // render-farm, which finds no folder from where it is.
    std::vector<std::string> firstArgs = {};
    // Its working folder, for names given without one; empty: the piece's.
    std::string folder = {};
    // Seconds it may take before it is killed (status -1), so that a hang
    // fails its test instead of blocking it; 0: no deadline.
    double deadline = 0;
};

// The capture binary (or another program), started in the piece's folder.
class CaptureProcess {
public:
    explicit CaptureProcess(const std::vector<std::string>& args, const CaptureSettings& settings = {})
        : child(argv(args, settings), options(settings)) {}

    void signal(int number) { child.signal(number); }
    pid_t pid() const { return child.pid(); }
    // False once it has ended; wait() then gives its status.
    bool running() { return child.running(); }
    CaptureRun wait(double seconds = 0) {
        const ChildEnd end = seconds > 0 ? child.wait(seconds) : child.wait();
        return {end.ended ? end.status() : -1, log()};
    }
    std::string log() const { return child.err(); }

private:
    static std::vector<std::string> argv(const std::vector<std::string>& args, const CaptureSettings& settings) {
        std::vector<std::string> words{settings.program};
        words.insert(words.end(), settings.firstArgs.begin(), settings.firstArgs.end());
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }
    static ChildOptions options(const CaptureSettings& settings) {
        ChildOptions options;
        options.folder = settings.folder.empty() ? std::string(PIECE_BIN_DIR) : settings.folder;
        options.env = settings.env;
        options.noDisplay = !settings.withDisplay;
        options.fileSizeLimit = settings.fileSizeLimit;
        options.stdoutTo = "/dev/null";
        return options;
    }

    TestChild child;
};

inline CaptureRun runCapture(const std::vector<std::string>& args, const CaptureSettings& settings = {}) {
    return CaptureProcess(args, settings).wait(settings.deadline);
}
