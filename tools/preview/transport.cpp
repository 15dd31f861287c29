#include "transport.h"

#include <algorithm>
#include <limits>

#include "frameClock.h"

Transport::Transport(int fps) : rate(fps) {}

void Transport::anchor(Clock::time_point now) {
    anchorFrame = current;
    anchorTime = now;
}

int64_t Transport::clamped(int64_t frame) const {
    return std::clamp<int64_t>(frame, 0, last.value_or(std::numeric_limits<int64_t>::max()));
}

int64_t Transport::update(Clock::time_point now) {
    if (!running) return current;
    // Whole frames since the anchor, in integers so that a time of exactly
    // k frames is frame k.
    const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchorTime).count();
    const int64_t reached = anchorFrame + std::max<int64_t>(0, nanoseconds) * rate / 1'000'000'000;
    // Only playing across the end wraps: a seek beyond the loop plays on.
    if (loopFrames && current < loopFrames->end && reached >= loopFrames->end) {
        current = loopFrames->begin + (reached - loopFrames->end) % (loopFrames->end - loopFrames->begin);
        anchor(now);
        ++jumpCount;
        return current;
    }
    current = clamped(reached);
    if (last && current == *last) running = false;
    return current;
}

void Transport::play(Clock::time_point now) {
    if (running) return;
    // From the end, playing starts again at the beginning.
    if (last && current == *last) seek(loopFrames ? loopFrames->begin : 0, now);
    running = true;
    anchor(now);
}

void Transport::pause() { running = false; }

void Transport::togglePause(Clock::time_point now) {
    if (running)
        pause();
    else
        play(now);
}

void Transport::seek(int64_t frame, Clock::time_point now) {
    current = clamped(frame);
    anchor(now);
    ++jumpCount;
}

void Transport::seekBy(int64_t frames, Clock::time_point now) { seek(current + frames, now); }

void Transport::setLastFrame(int64_t frame) {
    last = std::max<int64_t>(0, frame);
    current = clamped(current);
}

void Transport::setLoop(int64_t begin, int64_t end) {
    // A loop that runs past the last frame ends after it.
    if (last) end = std::min(end, *last + 1);
    begin = std::clamp<int64_t>(begin, 0, end - 1);
    loopFrames = Loop{begin, end};
}

void Transport::clearLoop() { loopFrames.reset(); }

void Transport::toggleLoopAroundSecond() {
    if (loopFrames) {
        clearLoop();
        return;
    }
    const int64_t second = frameMilliseconds(current, rate) / 1000;
    setLoop(second * rate, (second + 1) * rate);
}
