// capture: the capture tool, which renders the piece frame by frame into a
// video, PNG files or a contact sheet; see capture --help.
//
//   int main(int argc, char** argv) { return captureMain(argc, argv); }
//
// runCapture() does the work once a GL context is current, so that a test
// or a benchmark can run it on a context of its own.
#pragma once

#include <atomic>

#include "captureOptions.h"

// Exit statuses.
constexpr int captureDone = 0;
constexpr int captureFailed = 1;
constexpr int captureBadCommandLine = 2;
constexpr int captureInterrupted = 130;

int captureMain(int argc, char** argv);

// Set by Ctrl-C (and SIGTERM): the capture stops after the frame it is on,
// keeps what it rendered and returns captureInterrupted.
extern std::atomic<bool> captureStopRequested;

int runCapture(const CaptureOptions& options);
