/*
 * Walks the wanted frames through a fresh chain's memory and lists the updates they need,
 * rendering nothing.
 */
#include "renderPlan.h"

#include "frameDriver.h"

std::vector<RenderStep> renderPlan(const std::vector<FrameSpan>& wanted) {
    std::vector<RenderStep> steps;
    ChainMemory chain;
    for (const FrameSpan& span : wanted)
        for (int64_t k = span.first; k < span.end; ++k) {
            const ChainMemory::Path path = chain.pathTo(k);
            for (const FrameStep& step : path.steps)
                steps.push_back({step.frame, step.framesBeforeShown == 0, step.framesBeforeShown});
            // Remembered so that the next frame's path can build on the frames just listed.
            chain.took(path);
        }
    return steps;
}
