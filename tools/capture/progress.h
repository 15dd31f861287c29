// progress: how far a long job has come, on stderr.
//
//   Progress progress("capture", 600);
//   for (...) progress.advance();      // one frame more done
//   progress.finish();
//
// On a terminal one line is redrawn in place a few times a second; into a
// file or a pipe a plain line is written every few seconds. A line reads
// "capture: 120 of 600 frames, 24.1 fps, 0:19 left".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
public:
    Progress(std::string tag, int64_t total);
    void advance();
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
