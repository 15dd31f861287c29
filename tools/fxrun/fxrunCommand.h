// fxrunCommand: the fxrun tool, which runs one of the piece's passes once on
// pictures given in files and writes what it renders.
//
//   int main(int argc, char** argv) { return fxrunMain(argc, argv); }
//
// Exit codes as every tool's (toolCommandLine.h): 0 done; 1 an input file
// missing, unreadable, malformed or of the wrong size, or the output not
// written; 2 a wrong command line; 130 stopped by Ctrl-C.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "pieceConstants.h"

struct FxrunOptions {
    bool source = false;
    std::string pass;
    int width = pieceWidth; // the piece's own size
    int height = pieceHeight;
    float time = 0;
    std::array<std::optional<float>, trackCount> tracks; // s1 to s9, as given
    std::string trackFolder;                             // --tracks DIR; empty: the piece's folder
    std::optional<std::string> piece;                    // --piece DIR, as given
    bool noTracks = false;                               // --no-tracks
    std::string tex0;
    std::string tex1;
    std::string out;
    bool keepAlpha = false; // --alpha keep
};

// The exit code to stop with (help, version, a fault in the command line),
// or nothing when options are filled and the tool goes on.
std::optional<int> parseFxrunOptions(int argc, char** argv, FxrunOptions& options);
int fxrunMain(int argc, char** argv);
