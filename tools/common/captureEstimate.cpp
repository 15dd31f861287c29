#include "captureEstimate.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pieceTime.h"

namespace {
// Measured with capture on 1280x720 frames of the piece, headless on
// llvmpipe, on 13 cores of a machine busy with other work: 12 frames a
// second into a video, and no faster past the cores measured. PNG files
// are written by one thread (a frame's deflate takes about a third of a
// second), which the render outruns.
constexpr double framesPerSecondPerCore = 0.9;
constexpr int mostUsefulCores = 13;
constexpr double pngFramesPerSecond = 3.0;
// What a frame took: a PNG file (1.9 MB), and H.264 at crf 18 with its
// sound, for a second of 60 fps (the whole piece: 467 MB for 103 s).
constexpr double pngBytes = 1.9e6;
constexpr double videoBytesPerSecond = 4.5e6;
} // namespace

int renderCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
}

std::string megabytes(int64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

RenderEstimate estimateRender(int64_t frames, bool video, int cores) {
    RenderEstimate estimate;
    const int used = std::clamp(cores, 1, mostUsefulCores);
    const double rate =
        video ? framesPerSecondPerCore * used : std::min(framesPerSecondPerCore * used, pngFramesPerSecond);
    estimate.seconds = double(frames) / rate;
    estimate.bytes = int64_t(video ? double(frames) / pieceFps * videoBytesPerSecond : double(frames) * pngBytes);
    char text[160];
    std::snprintf(text, sizeof text, "estimate: %s here (about %.1f frames a second on %d cores), %s",
                  clockText(std::llround(std::max(0.0, estimate.seconds)) * 100, ClockForm::hours).c_str(), rate, used,
                  megabytes(estimate.bytes).c_str());
    estimate.text = text;
    return estimate;
}
