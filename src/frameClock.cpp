#include "frameClock.h"

#include <algorithm>

int32_t frameMilliseconds(int64_t frame, int fps) { return int32_t(frame * 1000 / fps); }

// The picture of frame n is the overlay's sweep-1 output of n over the
// grading pass's sweep-0 output of n, which goes back through the fade,
// the blurs and the pattern field one frame per pass: the pattern field's
// sweep-0 output of n - 4. Sweep 0 runs with the uniforms that sweep 1 of the
// frame before set, so that output was rendered with the time of n - 5.
// Nothing older reaches frame n: after rendering n - 5 .. n - 1 the chain
// holds what it holds after playing from 0, whatever it held before, once
// the hand-over rule is in force (from a pass's third frame after
// allocation). A render that starts on a fresh chain at n - 5 meets the two
// first frames' exceptions only in outputs that are overwritten before
// frame n. Frames 0 to 4 of a render from 0 show the black of allocation
// coming through the chain, so they need the same fresh start at 0.
int64_t firstFrameToRender(int64_t frame) { return std::max<int64_t>(0, frame - chainMemoryFrames); }

FrameClock::FrameClock(ofSoundPlayer& musicPlayer, int fps) : player(musicPlayer), rate(fps) {
    player.setPositionSource([this] { return positionMS(); });
}

FrameClock::~FrameClock() { player.setPositionSource(nullptr); }

void FrameClock::setFrame(int64_t frame) { current = frame; }
