/*
 * Turns times into half-open spans of frames, and spans into the ordered steps that render them.
 */
#include "frameRange.h"

#include <algorithm>

#include "frameDriver.h"

FrameSpan selectFrames(Seconds from, Seconds to, int fps) {
    FrameSpan span{firstFrameAt(from, fps), firstFrameAt(to, fps)};
    // A to before from gives an empty span, not a negative count.
    if (span.end < span.first) span.end = span.first;
    return span;
}

// chunk counts from 1. Neighbours share one formula for their border, so they meet exactly: 10
// frames in 3 chunks give 0..3, 3..6 and 6..10, ends excluded.
FrameSpan chunkOf(FrameSpan all, int chunk, int chunks) {
    const int64_t n = all.count();
    return {all.first + n * (chunk - 1) / chunks, all.first + n * chunk / chunks};
}

std::vector<int64_t> sheetFrames(FrameSpan within, Seconds from, Seconds every, int fps) {
    std::vector<int64_t> cells;
    // Without a step forward the loop below would not end.
    if (every.microseconds <= 0) return cells;
    for (Seconds t = from;; t.microseconds += every.microseconds) {
        const int64_t frame = firstFrameAt(t, fps);
        if (frame >= within.end) break;
        // Steps shorter than a frame can land on one frame twice; it gets one cell.
        if (frame >= within.first && (cells.empty() || cells.back() != frame)) cells.push_back(frame);
    }
    return cells;
}

std::vector<RenderStep> renderPlan(const std::vector<FrameSpan>& wanted) {
    std::vector<RenderStep> steps;
    // One memory serves all spans, so each path takes account of the frames already taken.
    ChainMemory chain;
    for (const FrameSpan& span : wanted)
        for (int64_t k = span.first; k < span.end; ++k) {
            const ChainMemory::Path path = chain.pathTo(k);
            for (const FrameStep& step : path.steps)
                steps.push_back({step.frame, step.framesBeforeShown == 0, step.framesBeforeShown});
            chain.took(path);
        }
    return steps;
}
