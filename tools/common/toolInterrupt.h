// toolInterrupt: what Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal
// closed) do to a tool. Each tool's main says so once, before its work
// begins:
//
//   #include "toolInterrupt.h"
//
//   onInterrupt(InterruptPolicy::removePartialOutput);  // fxrun, tracks
//   ... an output still being written (OutputFile, outputFile.h) is removed,
//       the children still running are killed, and the tool ends by the
//       signal, which a shell shows as exit code 130
//
//   onInterrupt(InterruptPolicy::finishAndKeep);        // capture, preview
//   setStopDeadline(15);                                // optional; this is the default
//   while (more && !interruptRequested()) render the next frame;
//   ... close and keep what was made, then
//   return interruptRequested() ? toolInterrupted : toolDone;   // 130
//
// Under finishAndKeep a stop cannot hang: the deadline's seconds after the
// first signal (at once after a second one) every child still running is
// killed with its process group (stopOverdue() then tells so), which ends
// whatever waits for it; a tool still running a second after that removes
// its aside files and exits with 130 there and then, saying so unless it
// has said how it stopped (stopReported()). The children are those
// started by ChildProcess (childProcess.h), which holds them here.
//
// A signal that the tool was started with ignored (a background job of a
// shell script, nohup) stays ignored. A second call changes the policy.
#pragma once

#include <sys/types.h>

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

// How long a stop under finishAndKeep leaves the children to finish, in
// whole seconds (at least 1); the tool ends at most a second later.
constexpr int defaultStopSeconds = 15;
void setStopDeadline(int seconds);

// Whether a signal came under finishAndKeep.
bool interruptRequested();
// The same flag, for code that polls it while it works.
const std::atomic<bool>* interruptFlag();
// Whether the deadline of a stop has passed and the children were killed.
bool stopOverdue();
// The tool has said how it stopped and only tidies up: an end at the last
// second then says nothing more.
void stopReported();

// The process groups of the children still running, killed on a stop as
// above: a slot (-1 when none is free), given back once the child has
// ended and before it is reaped, so that its number is never another's.
int holdChildGroup(pid_t group);
void releaseChildGroup(int slot);
