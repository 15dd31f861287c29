// programProbe: a program's text compiled first in a process of its own, so
// that a compiler that crashes on it (a driver's compiler can run out of
// stack on a long expression) ends that process and not the preview.
//
//   startProgramProbe();            // at the start, before any thread or GL context
//   std::string reason;
//   if (!probeProgram(text, reason)) ...;
//       // "the compiler crashed on it in a trial compile (Segmentation fault)"
//
// The probe is forked at the start, while the preview is one thread, and
// keeps a headless context of its own in a second process, which it forks
// again when the compiler killed it, or took so long that it was stopped. A
// reload then pays for one more compile and link of the program, not for a
// new process or context. A text that merely does not compile passes the
// probe: the preview's own compile reports it with the compiler's text.
// Without a started probe every text passes.
#pragma once

#include <string>

void startProgramProbe();
// False with reason set when the compiler died on the text or was stopped.
bool probeProgram(const std::string& text, std::string& reason);
