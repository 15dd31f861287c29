// captureResume: what capture --resume keeps of a folder of frames, and
// what it renders.
//
//   ResumePlan plan;
//   std::string error;
//   if (int status = planResume(options, mine, plan, error)) return fail(status, error);
//   ... open the PngFolder in place ...
//   if (!writeResumeManifest(options, plan, error)) ...;   // before the first frame
//   renderer.render(plan.toRender, ...);
//
// A folder is resumed only when its manifest (renderManifest.h) is the one
// this run would write; a frame is kept only when it is whole
// (PngFolder::isWholeFrame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "captureOptions.h"
#include "frameRange.h"

// The first line of a frames folder's manifest.
extern const char resumeManifestTitle[];

struct ResumePlan {
    std::string manifest;            // this run's
    std::vector<FrameSpan> toRender; // the frames not yet whole there, in order
    int64_t kept = 0;                // frames whole there, kept
    std::vector<int64_t> broken;     // frames there but not whole, rendered again
};

// 0, or the exit status with error: 1 when the folder holds frames of other
// settings or inputs (error says which), or frames with no manifest.
int planResume(const CaptureOptions& options, FrameSpan mine, ResumePlan& plan, std::string& error);

// The manifest into the folder, whole or not at all.
bool writeResumeManifest(const CaptureOptions& options, const ResumePlan& plan, std::string& error);

// The line that tells what is kept: "resuming DIR/: 40 of 120 frames kept
// (000007.png not whole, rendered again), 80 to render".
std::string resumeSummary(const CaptureOptions& options, FrameSpan mine, const ResumePlan& plan);
