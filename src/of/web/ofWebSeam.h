// ofWebSeam: the page's test seam, ?t=S&paused in its address.
//
//   if (ofWebSeamHolds()) player.setPositionSource(ofWebSeamPositionMS);
//
// With paused, the page renders the frames from a little before frame
// ceil(S * fps) up to it, each at its music position as a render frame by
// frame gives it (floor(k * 1000 / fps) ms), through the players' position
// source, and then holds that frame, with no sound. Without paused, the
// music starts at S seconds when it starts. The runner (ofAppRunnerWeb.cpp)
// reads the address and moves the seam's frame.
#pragma once

#include <cstdint>

// True with ?t=S&paused: every player follows the seam and plays no sound.
bool ofWebSeamHolds();
// The music position of the seam's current frame.
int ofWebSeamPositionMS();
// Where the music starts: S of ?t=S in whole milliseconds, 0 without it.
int ofWebStartMS();
