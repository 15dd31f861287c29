/*
 * Turns times into half-open frame spans, splits a span into chunks and picks the cells of a
 * sheet, all with the rounding of firstFrameAt.
 */
#include "frameRange.h"

#include <algorithm>

FrameSpan selectFrames(Seconds from, Seconds to, int fps) {
    FrameSpan span{firstFrameAt(from, fps), firstFrameAt(to, fps)};
    // Times given in reverse become an empty span, so count() is not negative.
    if (span.end < span.first) span.end = span.first;
    return span;
}

FrameSpan chunkOf(FrameSpan all, int chunk, int chunks) {
    const int64_t n = all.count();
    // Each chunk ends by the formula the next one starts with, so they meet exactly: 10 frames in
    // 3 chunks give 0 to 3, 3 to 6 and 6 to 10.
    return {all.first + n * (chunk - 1) / chunks, all.first + n * chunk / chunks};
}

std::vector<int64_t> sheetFrames(FrameSpan within, Seconds from, Seconds every, int fps) {
    std::vector<int64_t> cells;
    if (every.microseconds <= 0) return cells;
    for (Seconds t = from;; t.microseconds += every.microseconds) {
        const int64_t frame = firstFrameAt(t, fps);
        if (frame >= within.end) break;
        if (frame >= within.first && (cells.empty() || cells.back() != frame)) cells.push_back(frame);
    }
    return cells;
}
