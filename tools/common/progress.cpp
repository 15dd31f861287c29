/*
 * Counts a job's finished frames and reports them on stderr. advance() goes through set(), which
 * keeps the count and decides whether a line is due; show() works out the rate and the time left
 * and writes it. Whether stderr is a terminal is asked once, at construction, and settles between
 * redrawing and plain lines. readProgressLine parses what progressLine formats, so the two must
 * change together.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "pieceTime.h"

namespace {
constexpr auto terminalInterval = std::chrono::milliseconds(200);
constexpr auto lineInterval = std::chrono::seconds(5);

// m:ss of seconds rounded to the nearest.
std::string minutesAndSeconds(double seconds) { return clockText(std::llround(seconds) * 100); }
} // namespace

std::string progressLine(const std::string& tag, int64_t done, int64_t total, double fps, const std::string& elapsed,
                         const std::string& left) {
    char text[160];
    std::snprintf(text, sizeof text, ": %lld of %lld frames, %.1f fps, %s elapsed, %s left", (long long)done,
                  (long long)total, fps, elapsed.c_str(), left.c_str());
    return tag + text;
}

bool readProgressLine(const std::string& line, int64_t& done, int64_t& total) {
    long long d = 0, t = 0;
    // The first ": " is taken for the end of the tag, so a tag must not contain one itself.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || std::sscanf(line.c_str() + colon, ": %lld of %lld frames,", &d, &t) != 2)
        return false;
    done = d;
    total = t;
    return true;
}

Progress::Progress(std::string name, int64_t frames)
    : tag(std::move(name)), total(frames), terminal(isatty(STDERR_FILENO)) {}

double Progress::framesPerSecond() const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds > 0 ? double(done) / seconds : 0;
}

void Progress::advance() { set(done + 1); }

void Progress::message(const std::string& line) {
    // The redrawn line is erased first and drawn again below the message; otherwise the two would
    // run together.
    std::fprintf(stderr, "%s%s\n", terminal && shown ? "\r\033[K" : "", line.c_str());
    if (terminal && shown) show();
}

void Progress::set(int64_t count) {
    if (count == done) return;
    done = count;
    const Clock::time_point now = Clock::now();
    // lastShown begins at the start time, so nothing is written in the first interval, except that
    // a terminal gets the final count at once.
    if (now - lastShown >= (terminal ? Clock::duration(terminalInterval) : Clock::duration(lineInterval)) ||
        (terminal && done == total)) {
        lastShown = now;
        show();
    }
}

void Progress::show() {
    const double fps = framesPerSecond();
    const std::string elapsed = minutesAndSeconds(std::chrono::duration<double>(Clock::now() - start).count());
    // The rate is the average since the start: 480 frames to go at 24 fps leave 20 seconds. With
    // no frame done there is no rate to divide by.
    const std::string left = fps > 0 ? minutesAndSeconds(double(total - done) / fps) : "?";
    std::fprintf(stderr, terminal ? "%s%s" : "%s%s\n", terminal ? "\r\033[K" : "",
                 progressLine(tag, done, total, fps, elapsed, left).c_str());
    shown = true;
}

void Progress::finish() {
    if (terminal && shown) std::fputc('\n', stderr);
    shown = false;
}
