// ofWebSeam: the page's test seam, ?t=S&paused in its address.
//
//   if (ofWebSeamHolds())
//       ofWebSetHeldFrameHook([&] { ...render the frame of ofWebAddressSeconds()...; return frame; });
//
// With paused, every player plays no sound and the page shows one frame of
// S and holds it: on the first animation frame after setup, the runner
// calls the hook in place of the application's update, draws, titles the
// page "frame K" and tells the page that the frame is on the canvas; then it
// renders nothing more. Which frame S falls on, and how the chain gets
// there, is the frame driver's (frameDriver.h), as for every render outside
// the window. Without paused, the music starts at S seconds when it starts.
#pragma once

#include <cstdint>
#include <functional>

// True with ?t=S&paused: every player stays silent and the hook, once set,
// renders the frame held.
bool ofWebSeamHolds();
// S of ?t=S as the page's address gives it; -1 without it.
double ofWebAddressSeconds();
// Where the music starts: S of ?t=S in whole milliseconds, 0 without it.
int ofWebStartMS();
// Renders the frame that the page holds and returns its number.
using ofWebHeldFrameHook = std::function<int64_t()>;
void ofWebSetHeldFrameHook(ofWebHeldFrameHook hook);
