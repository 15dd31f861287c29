/*
 * Writes the status to the window's title and to stderr, and remembers in onScreen whether an
 * unfinished line stands on the terminal, so that print can erase it and draw it again below the
 * messages. onScreen turns true only on a terminal, so clear and finish write nothing to a log.
 */
#include "statusLine.h"

#include <unistd.h>

#include <cstdio>

#include "ofAppRunner.h"
#include "pieceText.h"

namespace {
constexpr auto refreshPeriod = std::chrono::milliseconds(100);

// Messages quote sources and driver logs, which can hold escape sequences;
// their line breaks are kept, every other control byte is shown escaped.
void printLines(const std::string& message) {
    // The text after a final line break is a line too: "a\n" prints a and an empty line.
    for (size_t start = 0;;) {
        const size_t end = message.find('\n', start);
        const std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::fprintf(stderr, "%s\n", shownText(line).c_str());
        if (end == std::string::npos) return;
        start = end + 1;
    }
}
} // namespace

StatusLine::StatusLine() : terminal(isatty(STDERR_FILENO) == 1) {}

void StatusLine::show(const std::string& text, Clock::time_point now, bool atOnce) {
    // A text dropped here is not stored in shown, so it still counts as new when a later frame
    // offers it.
    if (text == shown || (!atOnce && now - lastShown < refreshPeriod)) return;
    shown = text;
    lastShown = now;
    ofSetWindowTitle(text);
    if (terminal) {
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        onScreen = true;
    } else if (atOnce) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
}

void StatusLine::print(const std::vector<std::string>& messages) {
    if (messages.empty()) return;
    clear();
    for (const std::string& message : messages) printLines(message);
    if (terminal && !shown.empty()) {
        std::fprintf(stderr, "%s", shown.c_str());
        onScreen = true;
    }
    std::fflush(stderr);
}

void StatusLine::finish() {
    if (onScreen) std::fprintf(stderr, "\n");
    onScreen = false;
}

void StatusLine::clear() {
    if (!onScreen) return;
    std::fprintf(stderr, "\r\033[K");
    onScreen = false;
}
