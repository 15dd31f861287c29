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
#include <vector>

#include "encodingChoice.h"
#include "frameRange.h"
#include "pieceConstants.h"
#include "renderManifest.h"
#include "toolInterrupt.h"

// What --frames writes each frame as: 8-bit PNG, 16-bit PNG or float EXR;
// the last two from the picture in float, before any 8-bit rounding.
enum class FrameFormat { png, png16, exr };
// Its name as --frames takes it.
const char* frameFormatName(FrameFormat format);

// The manifest of a folder of frames rendered with --resume, in it.
inline constexpr const char* frameManifestName = "frames.manifest";

struct CaptureOptions {
    int fps = pieceFps;
    std::optional<Seconds> from;
    std::optional<Seconds> to;
    std::string out;          // FILE.mp4|.mkv|.mov, a folder DIR/ for PNG files, or a still FILE.png|.exr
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
    bool resume = false;                  // keep the whole frames of DIR/ that its manifest vouches for
    bool dryRun = false;                  // say what would be rendered, render nothing
    // Where the track files are read from: empty for the current folder.
    // captureMain sets the piece's folder (toolPieceFolder.h).
    std::string trackFolder;
    // How a video is encoded, its container from --out's name.
    EncodingChoice encoding;
    // --at T: the one frame ceil(T * fps), as a still at --out.
    std::optional<Seconds> at;
    FrameFormat frameFormat = FrameFormat::png;

    bool videoOut() const;
    bool stillOut() const { return at.has_value(); }
};

extern const char* const captureUsage;

// The exit code to stop with (help, version, a fault in the command line),
// or nothing when options are filled and the capture goes on.
std::optional<int> parseCaptureOptions(int argc, char** argv, CaptureOptions& options);

// The frames the options select once the music's length is known
// (durationMS 0: the music did not load): all of them, and this chunk's.
// 0, or with error the exit status: 1 when the length is needed and there
// is none, 2 when the options select no frame or reach past the music.
// Every setting of these options that changes the pixels of frames or
// their encoding, for the manifest of kept work (renderManifest.h): the
// normalised values, not the words given, so that "--to 2" and "--to
// 2.000" are the same setting. Each option that reaches the renderer or
// the encoder adds its line here.
std::vector<RenderSetting> renderSettings(const CaptureOptions& options, FrameSpan frames);

// 0, or 2 (toolBadUsage) with error when two outputs would be one file:
// the same path once the links of their folders are followed (a link at
// the name itself is replaced, so it is the name that counts), or a file
// of --contact-sheet or --checksums at the name of one of frames in --out
// DIR/ (or of its manifest with --resume). The error names both options.
int checkOutputPaths(const CaptureOptions& options, FrameSpan frames, std::string& error);

int selectCaptureFrames(const CaptureOptions& options, int durationMS, FrameSpan& all, FrameSpan& mine,
                        std::string& error);
