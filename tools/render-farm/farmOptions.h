// farmOptions: render-farm's command line.
//
//   FarmOptions options;
//   if (std::optional<int> stop = parseFarmOptions(argc, argv, options)) return *stop;
//
// Every check that needs nothing but the command line is made here, so that
// a wrong one ends the farm (exit code 2) before any chunk starts.
#pragma once

#include <optional>
#include <string>

#include "pieceConstants.h"
#include "toolSeconds.h"

struct FarmOptions {
    int chunks = 4;
    std::string out; // FILE.mp4
    int fps = pieceFps;
    std::optional<Seconds> from; // capture's defaults when not given
    std::optional<Seconds> to;
    std::string logins = ":";         // parallel's --sshlogin; ":" is this machine
    std::optional<int> jobs;          // chunks at once on each host; all when not given
    std::optional<std::string> piece; // --piece DIR, as given
    bool noTracks = false;            // passed on to every chunk

    bool remote() const { return logins != ":"; }
    int jobsAtOnce() const { return jobs.value_or(chunks); }
};

extern const char farmHelp[];

// The exit code to stop with (help, version, a fault in the command line
// reported), or nothing when options are filled and the farm goes on.
std::optional<int> parseFarmOptions(int argc, char** argv, FarmOptions& options);
