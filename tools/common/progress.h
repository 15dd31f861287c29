// progress: how far a long job has come, on stderr.
//
//   Progress progress("capture", 600);
//   for (...) progress.advance();      // one frame more done
//   progress.finish();
//
// On a terminal one line is redrawn in place a few times a second; into a
// file or a pipe a plain line is written every few seconds. A line reads
// "capture: 120 of 600 frames, 24.1 fps, 0:05 elapsed, 0:19 left".
//
// A job made of others (render-farm's chunks) reads their lines back with
// readProgressLine, shows the sum with set(), and passes their other
// messages through message(), which keeps them off the redrawn line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The line shown, and what it tells read back from one ("capture: 120 of
// 600 frames, ..." gives 120 and 600).
std::string progressLine(const std::string& tag, int64_t done, int64_t total, double fps, const std::string& elapsed,
                         const std::string& left);
bool readProgressLine(const std::string& line, int64_t& done, int64_t& total);

class Progress {
public:
    Progress(std::string tag, int64_t total);
    void advance();
    // done frames in all, now.
    void set(int64_t done);
    // A line of its own, above the progress on a terminal.
    void message(const std::string& line);
    // Ends the line redrawn on a terminal.
    void finish();
    double framesPerSecond() const;

private:
    void show();

    using Clock = std::chrono::steady_clock;
    std::string tag;
    int64_t total;
    int64_t done = 0;
    bool terminal;
    bool shown = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown = start;
};
