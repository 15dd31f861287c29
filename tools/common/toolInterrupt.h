// toolInterrupt: what Ctrl-C (SIGINT) and SIGTERM do to a tool. Each tool's
// main says so once, before its work begins:
//
//   #include "toolInterrupt.h"
//
//   onInterrupt(InterruptPolicy::removePartialOutput);  // fxrun, tracks
//   ... an output still being written (ToolOutput, toolFiles.h) is removed
//       and the tool ends by the signal, which a shell shows as exit code 130
//
//   onInterrupt(InterruptPolicy::finishAndKeep);        // capture, preview
//   while (more && !interruptRequested()) render the next frame;
//   ... close and keep what was made, then
//   return interruptRequested() ? toolInterrupted : toolDone;   // 130
//
// A signal that the tool was started with ignored (a background job of a
// shell script) stays ignored. A second call changes the policy.
#pragma once

#include <atomic>
#include <string>

enum class InterruptPolicy {
    // For outputs of use only when whole: every aside file is removed and
    // the tool ends by the signal at once.
    removePartialOutput,
    // For long work of which every finished part is of use: the signal only
    // sets a flag; the tool stops where it can, keeps what it finished and
    // exits with toolInterrupted.
    finishAndKeep,
};

void onInterrupt(InterruptPolicy policy);

// Whether a signal came under finishAndKeep.
bool interruptRequested();
// The same flag, for code that polls it while it works.
const std::atomic<bool>* interruptFlag();

// The aside files that removePartialOutput removes, as ToolOutput keeps
// them: a slot for path (-1 when none is free or the path is too long; the
// file is then left on a signal), given back once the file is renamed into
// place or removed.
int holdAsideFile(const std::string& path);
void releaseAsideFile(int slot);
