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
#include <optional>
#include <string>

// True with ?t=S&paused: every player stays silent and the hook, once set,
// renders the frame held.
bool ofWebSeamHolds();
// S of ?t=S as the page's address gives it; -1 without it.
double ofWebAddressSeconds();
// The text of ?NAME=TEXT in the page's address, as the viewer gave it (a
// NUL and every other byte kept); nothing without it.
std::optional<std::string> ofWebAddressText(const char* name);
// True while a sound loaded is still being decoded, so that its length is
// not known yet.
bool ofWebSoundsDecoding();
// Where the music starts: S of ?t=S in whole milliseconds, 0 without it.
int ofWebStartMS();
// Renders the frame that the page holds and returns its number.
using ofWebHeldFrameHook = std::function<int64_t()>;
void ofWebSetHeldFrameHook(ofWebHeldFrameHook hook);
