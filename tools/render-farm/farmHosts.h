// farmHosts: the checks that every other host passes before any chunk is
// sent to it, so that a host which would render other frames, or none, is
// refused by name at the start rather than found out in the video.
//
//   HostExpectation here;
//   if (!expectHere(options, places, all, here, error)) fail(error);
//   for (const FarmLogin& host : hosts)
//       if (std::optional<std::string> fault = checkHost(host, places, here)) fail(*fault);
//   if (!renderHere(here, error)) fail(error);          // the frame, once every host has passed the rest
//   for (const FarmLogin& host : hosts)
//       if (std::optional<std::string> fault = checkHostFrame(host, here)) fail(*fault);
//
// A host must run the same capture (its --version, which names the
// revision), have ffmpeg and ffprobe that run, a piece's folder at the same
// path with the same track files and data/ (each by SHA-256), and render
// the range's first frame to the same checksum as this machine
// (capture --checksums).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "farmCommands.h"
#include "farmOptions.h"
#include "frameRange.h"

// A program run to its end, its stdout kept and its messages too, for a
// check: its status (-1 when it did not start), and the last message.
struct Ran {
    int status = -1;
    std::string output, error;
};
Ran runKept(const std::vector<std::string>& command);

struct HostExpectation {
    std::string version;            // capture --version here
    std::vector<std::string> files; // "HASH  NAME" of each track file and data/ file, sorted
    std::string frameCheck;         // the job that renders the one frame's checksum on stdout
    std::string frameSum;           // its line here
};

// What this machine gives, from its own capture and piece's folder; the
// frame's checksum is left to renderHere, which takes a render.
bool expectHere(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, HostExpectation& here,
                std::string& error);
bool renderHere(HostExpectation& here, std::string& error);

// Nothing when the host has the same capture, ffmpeg and piece's files;
// else "host NAME: " and why.
std::optional<std::string> checkHost(const FarmLogin& host, const FarmPlaces& places, const HostExpectation& here);
// Nothing when the host renders the frame to here's checksum; else
// "host NAME: " and why.
std::optional<std::string> checkHostFrame(const FarmLogin& host, const HostExpectation& here);

// An attempt at a chunk that failed: the chunk, the host ("user@host",
// ":" for this machine) and how it ended.
struct FailedAttempt {
    int chunk = 0;
    std::string host, how;
    std::string told() const; // "chunk 2 failed on host bob@beta: ..."
};
// What parallel's job log (jobLog) says of every attempt that failed;
// chunks: those given to parallel, in order.
std::vector<FailedAttempt> failedAttempts(const std::string& log, const std::vector<int>& chunks);
