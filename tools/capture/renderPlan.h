// renderPlan: the frames a render of some spans updates the chain with, by
// the chain's rule (frameDriver.h), and which of them it keeps.
//
//   for (const RenderStep& step : renderPlan({mine})) ...   // frames to render, and whether to keep each
#pragma once

#include <cstdint>
#include <vector>

#include "frameRange.h"

// One frame to render: kept ones are pictures wanted; the others only bring
// the chain's state to what the next kept frame needs.
struct RenderStep {
    int64_t frame;
    bool keep;
    // For a frame not kept: how many frames before the next kept one it is
    // (1 to 5), so that it renders only what that frame needs.
    int64_t framesBeforeKept = 0;
};
// Every update that rendering the wanted spans (in order, not overlapping)
// makes on a chain fresh from set-up, by the chain's rule (frameDriver.h):
// each span begins with the frames its first frame depends on, unless the
// frames just rendered already lead up to it. What a FrameDriver renders
// for them, and what a window replays to show the same frames.
std::vector<RenderStep> renderPlan(const std::vector<FrameSpan>& wanted);
