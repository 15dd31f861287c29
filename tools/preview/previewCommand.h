// previewCommand: the preview tool's command line, and its main.
//
//   int main(int argc, char** argv) { return previewMain(argc, argv); }
//
// The exit codes are every tool's (toolCommandLine.h): 0 the window was
// closed; 1 a file given cannot be read, or no window opens; 2 a fault in
// the command line; Ctrl-C ends it by the signal (130 in a shell).
#pragma once

#include <string>

#include "previewApp.h"

struct PreviewCommand {
    PreviewOptions options;
    bool help = false;
    bool version = false;
};

// False with error set on a fault; argv as main gets it.
bool parsePreviewCommand(int argc, char** argv, PreviewCommand& command, std::string& error);
int previewMain(int argc, char** argv);
