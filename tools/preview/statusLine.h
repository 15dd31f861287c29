// StatusLine: one line that says where the preview stands, kept on stderr
// and in the window's title, with messages printed above it.
//
//   StatusLine status;
//   status.show(text, now, false);   // each frame: at most ten times a second
//   status.show(text, now, true);    // after a key or a reload: at once
//   status.print(messages);          // above the line, control bytes escaped
//   status.clear();                  // before others write to stderr
//   status.finish();                 // at the end, so the shell starts clean
//
// On a terminal the line is rewritten in place. Elsewhere (a log file, a
// pipe) a line is written for each change that comes at once, so that
// the log reads as a history of what happened.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class StatusLine {
public:
    using Clock = std::chrono::steady_clock;

    StatusLine();
    void show(const std::string& text, Clock::time_point now, bool atOnce);
    void print(const std::vector<std::string>& messages);
    void clear();
    void finish();

private:
    bool terminal;
    std::string shown;
    bool onScreen = false;
    Clock::time_point lastShown{};
};
