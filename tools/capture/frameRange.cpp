#include "frameRange.h"

#include <algorithm>

#include "frameDriver.h"

namespace {
constexpr int64_t perSecond = 1'000'000;
// Nine decimal digits of whole seconds: more than any piece lasts, and far
// from overflowing when multiplied by a frame rate.
constexpr int64_t largestWhole = 999'999'999;

int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 && a > 0 ? 1 : 0); }
} // namespace

bool parseSeconds(const std::string& text, Seconds& seconds) {
    int64_t whole = 0, fraction = 0;
    int wholeDigits = 0, fractionDigits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++wholeDigits) {
        if (wholeDigits == 9) return false;
        whole = whole * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fractionDigits) {
            if (fractionDigits == 6) return false;
            fraction = fraction * 10 + (text[i] - '0');
        }
    }
    if (i != text.size() || wholeDigits + fractionDigits == 0 || whole > largestWhole) return false;
    for (int d = fractionDigits; d < 6; ++d) fraction *= 10;
    seconds.microseconds = whole * perSecond + fraction;
    return true;
}

std::string formatSeconds(Seconds seconds) {
    std::string text = std::to_string(seconds.microseconds / perSecond);
    int64_t fraction = seconds.microseconds % perSecond;
    if (fraction == 0) return text;
    std::string digits = std::to_string(fraction);
    digits.insert(0, 6 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    return text + "." + digits;
}

int64_t firstFrameAt(Seconds t, int fps) { return ceilDiv(t.microseconds * fps, perSecond); }

FrameSpan selectFrames(Seconds from, Seconds to, int fps) {
    FrameSpan span{firstFrameAt(from, fps), firstFrameAt(to, fps)};
    if (span.end < span.first) span.end = span.first;
    return span;
}

Seconds frameStart(int64_t frame, int fps) { return {frame * perSecond / fps}; }

FrameSpan chunkOf(FrameSpan all, int chunk, int chunks) {
    const int64_t n = all.count();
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

std::vector<RenderStep> renderPlan(const std::vector<FrameSpan>& wanted) {
    std::vector<RenderStep> steps;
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
