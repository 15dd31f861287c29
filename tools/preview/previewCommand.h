// previewCommand: the preview tool's command line, and its main.
//
//   int main(int argc, char** argv) { return previewMain(argc, argv); }
//
// Exit codes: 0 the window was closed; 1 a file given cannot be read (or no
// window opens); 2 a fault in the command line; 130 ended by Ctrl-C.
#pragma once

#include <string>

#include "previewApp.h"

enum PreviewExit { previewDone = 0, previewBadInput = 1, previewBadUsage = 2, previewInterrupted = 130 };

struct PreviewCommand {
    PreviewOptions options;
    bool help = false;
};

// False with error set on a fault; argv as main gets it.
bool parsePreviewCommand(int argc, char** argv, PreviewCommand& command, std::string& error);
int previewMain(int argc, char** argv);
