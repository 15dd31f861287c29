/*
 * Counts finished frames and reports them on stderr, at an interval that depends on whether stderr
 * is a terminal. advance() decides when a line is due and show() writes it, using the average rate
 * since construction for the time left.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {
constexpr auto terminalInterval = std::chrono::milliseconds(200);
constexpr auto lineInterval = std::chrono::seconds(5);

std::string minutesAndSeconds(double seconds) {
    // Rounding to whole seconds comes before the split, so 59.6 reads "1:00" and not "0:60".
    const long long s = std::llround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}
} // namespace

Progress::Progress(std::string name, int64_t frames)
    : tag(std::move(name)), total(frames), terminal(isatty(STDERR_FILENO)) {}

double Progress::framesPerSecond() const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds > 0 ? double(done) / seconds : 0;
}

void Progress::advance() {
    ++done;
    const Clock::time_point now = Clock::now();
    if (now - lastShown >= (terminal ? Clock::duration(terminalInterval) : Clock::duration(lineInterval)) ||
        (terminal && done == total)) {
        lastShown = now;
        show();
    }
}

void Progress::show() {
    const double fps = framesPerSecond();
    const std::string left = fps > 0 ? minutesAndSeconds(double(total - done) / fps) : "?";
    // On a terminal, the return and the erase sequence clear the old line, so a shorter one leaves
    // no remains.
    std::fprintf(stderr, "%s%s: %lld of %lld frames, %.1f fps, %s left%s", terminal ? "\r\033[K" : "", tag.c_str(),
                 (long long)done, (long long)total, fps, left.c_str(), terminal ? "" : "\n");
    shown = true;
}

void Progress::finish() {
    // Clearing shown keeps a second call from adding another newline.
    if (terminal && shown) std::fputc('\n', stderr);
    shown = false;
}
