// captureResume: what capture --resume keeps of a folder of frames, and
// what it renders.
//
//   ResumePlan plan;
//   std::string error;
//   if (int status = planResume(options, mine, plan, error)) return fail(status, error);
//   ... open the PngFolder in place ...
//   ResumeManifest manifest;
//   if (!writeResumeManifest(options, plan, manifest, error)) ...;   // before the first frame
//   folder.recordDigestsIn(manifest.fd);
//   renderer.render(plan.toRender, ...);
//
// A folder is resumed only when its manifest (renderManifest.h) tells of
// the settings and inputs this run has; a frame is kept only when its name
// is a regular file whose SHA-256 is the one the manifest recorded when the
// frame was finished (PngFolder). Anything else at a frame's name is this
// run's to render: a file of other bytes is rendered again, and a name
// that is not a regular file (a link, a pipe, a device) is never opened
// and is replaced by the frame. A manifest of an earlier capture, which
// recorded no digests, is refused: none of its frames can be vouched for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "captureOptions.h"
#include "frameRange.h"

// The first line of a frames folder's manifest.
extern const char resumeManifestTitle[];

struct ResumePlan {
    std::string manifest;            // this run's settings and inputs
    std::string keptDigests;         // the kept frames' lines, for the manifest written anew
    std::vector<FrameSpan> toRender; // the frames not yet there as this render's, in order
    int64_t kept = 0;                // frames there with their recorded digest, kept
    std::vector<int64_t> broken;     // files there but not whole, rendered again
    std::vector<int64_t> foreign;    // whole files there of other bytes, rendered again
    std::vector<int64_t> notFiles;   // names there that are not regular files, replaced
};

// 0, or the exit status with error: 1 when the folder holds frames of other
// settings or inputs (error says which), frames with no manifest, or a
// manifest without digests.
int planResume(const CaptureOptions& options, FrameSpan mine, ResumePlan& plan, std::string& error);

// The folder's manifest, kept open for the frames' lines.
struct ResumeManifest {
    ResumeManifest() = default;
    ResumeManifest(const ResumeManifest&) = delete;
    ResumeManifest& operator=(const ResumeManifest&) = delete;
    ~ResumeManifest();
    int fd = -1; // at its end
};

// The manifest into the folder, whole or not at all: this run's lines and
// those of the kept frames; manifest then holds it open at its end.
bool writeResumeManifest(const CaptureOptions& options, const ResumePlan& plan, ResumeManifest& manifest,
                         std::string& error);

// Whether the manifest could be written there, as writeResumeManifest
// would find it: for a dry run, which writes nothing.
bool checkResumeManifest(const CaptureOptions& options, std::string& error);

// The line that tells what is kept: "resuming DIR/: 40 of 120 frames kept
// (000007.png not whole, rendered again), 80 to render".
std::string resumeSummary(const CaptureOptions& options, FrameSpan mine, const ResumePlan& plan);
