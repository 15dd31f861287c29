// previewCommand: the preview tool's command line, and its main.
//
//   int main(int argc, char** argv) { return previewMain(argc, argv); }
//
// The exit codes are every tool's (toolCommandLine.h): 0 the window was
// closed; 1 a file given cannot be read, or no window opens; 2 a fault in
// the command line; 130 Ctrl-C closed the window.
#pragma once

#include <optional>

#include "previewApp.h"

// The exit code to stop with (help, version, a fault in the command line,
// reported), or nothing when options are filled; argv as main gets it.
std::optional<int> parsePreviewCommand(int argc, char** argv, PreviewOptions& options);
int previewMain(int argc, char** argv);
