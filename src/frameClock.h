// frameClock: the music position of each frame of a render done frame by
// frame, and where such a render must begin so that its first frame comes
// out as it would after playing from the start.
//
//   ofApp app;  app.setup();
//   FrameClock clock(app.music, 60);          // the music now follows the clock
//   for (int64_t k = firstFrameToRender(k0); k <= k1; ++k) {
//       clock.setFrame(k);                    // position floor(k * 1000 / 60) ms
//       app.update();
//       if (k >= k0) { app.draw(); ...keep the picture... }
//   }
//
// Starting at firstFrameToRender(k0) needs a chain fresh from allocation
// when k0 is one of the first frames (see frameClock.cpp), as after setup().
#pragma once

#include <cstdint>

#include "ofSoundPlayer.h"

// Whole milliseconds of frame k (from 0) at fps frames a second:
// floor(k * 1000 / fps), as the sound player would report them.
int32_t frameMilliseconds(int64_t frame, int fps);

// The frames before k that the chain's state at frame k depends on.
constexpr int64_t chainMemoryFrames = 5;

// The frame to start rendering from (without keeping the pictures before
// frame): frame - chainMemoryFrames, or 0 for the first frames, which
// depend on the black of allocation.
int64_t firstFrameToRender(int64_t frame);

// Drives a player's position by frame number. The player must outlive it;
// on destruction the player gets its own clock back.
class FrameClock {
public:
    FrameClock(ofSoundPlayer& player, int fps);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    void setFrame(int64_t frame);
    int64_t frame() const { return current; }
    int fps() const { return rate; }
    int32_t positionMS() const { return frameMilliseconds(current, rate); }

private:
    ofSoundPlayer& player;
    int rate;
    int64_t current = 0;
};
