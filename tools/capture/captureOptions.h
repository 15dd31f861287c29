// captureOptions: capture's command line.
//
//   CaptureOptions options;
//   std::string error;
//   if (!parseCaptureOptions(argc, argv, options, error)) { print error; exit 2; }
//
// Long options take their value as "--fps 30" or "--fps=30". Every check
// that needs nothing but the command line is made here; those that need the
// music's length are made once it is loaded (checkAgainstMusic).
#pragma once

#include <optional>
#include <string>

#include "frameRange.h"

struct CaptureOptions {
    bool help = false;
    bool version = false;
    int fps = 60;
    std::optional<Seconds> from;
    std::optional<Seconds> to;
    std::string out;          // FILE.mp4, or a folder DIR/ for PNG files
    std::string contactSheet; // FILE.png
    Seconds every{10'000'000};
    int chunk = 1;
    int chunks = 1;
    bool allRuns = false;  // all twelve runs a frame, as the window renders them
    bool headless = false; // EGL even with a display

    bool videoOut() const;
};

extern const char* const captureUsage;

bool parseCaptureOptions(int argc, char** argv, CaptureOptions& options, std::string& error);

// The frames the options select once the music's length is known
// (durationMS 0: the music did not load): all of them, and this chunk's.
// 0, or with error the exit status: 1 when the length is needed and there
// is none, 2 when the options select no frame or reach past the music.
int selectCaptureFrames(const CaptureOptions& options, int durationMS, FrameSpan& all, FrameSpan& mine,
                         std::string& error);
