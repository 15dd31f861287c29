// capture: the capture tool, which renders the piece frame by frame into a
// video, PNG files or a contact sheet; see capture --help.
//
//   int main(int argc, char** argv) { return captureMain(argc, argv); }
//
// runCapture() does the work once a GL context is current, so that a test
// or a benchmark can run it on a context of its own.
#pragma once

#include "captureOptions.h"

// Exit codes are every tool's (toolCommandLine.h). Ctrl-C (and SIGTERM)
// stop the capture after the frame it is on: it keeps what it rendered and
// returns toolInterrupted (InterruptPolicy::finishAndKeep, toolInterrupt.h).
int captureMain(int argc, char** argv);

int runCapture(const CaptureOptions& options);
