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
//   onInterrupt(InterruptPolicy::passToChildren);       // render-farm
//   setStopDeadline(5);
//   child.start(command, {.passStop = true}, error);    // childProcess.h
//   child.finish(error);             // it was passed the stop and has ended
//   endDescendants();                // whatever it left running is ended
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
// Under passToChildren the children do the work and know best how to stop
// it: each signal is passed on as SIGINT to every child started with
// passStop, and to one started after it; the deadline's seconds after the
// first signal each of them still running is killed with its process
// group, and the tool then tidies up as it would (no last second: what it
// keeps it keeps by its children's files, and its other children, the
// checks it keeps them by, run to their end as without a stop).
// A child such as GNU parallel starts its jobs in process groups of their
// own, which a stop may leave running: the tool becomes the parent of every
// orphan below it (PR_SET_CHILD_SUBREAPER), so that endDescendants() finds
// them by the tree of its own descendants.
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
    // For work done by children that stop it themselves and keep what they
    // finished: the signal sets the flag and goes on to them; the tool ends
    // them, keeps what is whole and exits with toolInterrupted. A child
    // that stops reading its input makes a write fail, not end the tool.
    passToChildren,
};

void onInterrupt(InterruptPolicy policy);

// How long a stop leaves the children to finish, in whole seconds (at
// least 1); under finishAndKeep the tool ends at most a second later.
constexpr int defaultStopSeconds = 15;
void setStopDeadline(int seconds);

// Whether a signal came under finishAndKeep or passToChildren.
bool interruptRequested();
// The same flag, for code that polls it while it works.
const std::atomic<bool>* interruptFlag();
// Whether the deadline of a stop under finishAndKeep has passed and the
// children were killed; no child starts after it.
bool stopOverdue();
// The tool has said how it stopped and only tidies up: an end at the last
// second then says nothing more.
void stopReported();

// The process groups of the children still running, killed on a stop as
// above: a slot (-1 when none is free), given back once the child has
// ended and before it is reaped, so that its number is never another's.
// passStop: under passToChildren the stop goes on to the group's leader.
int holdChildGroup(pid_t group, bool passStop = false);
void releaseChildGroup(int slot);

// Every process below this one, orphans adopted under passToChildren among
// them, killed (SIGKILL) and those that become its own reaped, until none
// is left: for when no child started by ChildProcess runs any more, so
// that nothing a child started renders on unseen. Found by the children
// lists of this process's descendants (/proc/PID/task/TID/children), not
// by looking at every process of the machine.
void endDescendants();
