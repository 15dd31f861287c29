// captureOptions: capture's command line.
//
//   CaptureOptions options;
//   if (std::optional<int> stop = parseCaptureOptions(argc, argv, options)) return *stop;
//
// The command line is every tool's (toolCommandLine.h): a fault is reported
// on stderr and parseCaptureOptions gives the exit code, as it does after
// --help and --version. Every check that needs nothing but the command line
// is made here; those that need the music's length are made once it is
// loaded (selectCaptureFrames).
#pragma once

#include <optional>
#include <string>

#include "frameRange.h"
#include "pieceConstants.h"
#include "toolInterrupt.h"

struct CaptureOptions {
    int fps = pieceFps;
    std::optional<Seconds> from;
    std::optional<Seconds> to;
    std::string out;          // FILE.mp4, or a folder DIR/ for PNG files
    std::string contactSheet; // FILE.png
    std::string checksums;    // FILE: a line for each frame (frameChecksums.h)
    Seconds every{10'000'000};
    int chunk = 1;
    int chunks = 1;
    bool allRuns = false;                 // all twelve runs a frame, as the window renders them
    bool headless = false;                // EGL even with a display
    std::optional<std::string> piece;     // --piece DIR, as given
    bool noTracks = false;                // every track 0, no track file read
    int stopSeconds = defaultStopSeconds; // what a stop leaves ffmpeg to finish in
    // Where the track files are read from: empty for the current folder.
    // captureMain sets the piece's folder (toolPieceFolder.h).
    std::string trackFolder;

    bool videoOut() const;
};

extern const char* const captureUsage;

// The exit code to stop with (help, version, a fault in the command line),
// or nothing when options are filled and the capture goes on.
std::optional<int> parseCaptureOptions(int argc, char** argv, CaptureOptions& options);

// The frames the options select once the music's length is known
// (durationMS 0: the music did not load): all of them, and this chunk's.
// 0, or with error the exit status: 1 when the length is needed and there
// is none, 2 when the options select no frame or reach past the music.
int selectCaptureFrames(const CaptureOptions& options, int durationMS, FrameSpan& all, FrameSpan& mine,
                        std::string& error);
