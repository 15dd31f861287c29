// Runs the real piece binary in a folder of its own, under the test's X
// display, and talks to its window the way a person would: xdotool for keys
// and the mouse, wmctrl for closing, a drag source of its own for dropping
// files, ImageMagick's import for reading what the window shows.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"

// A temporary folder holding a copy of the piece binary and a data/ folder
// with the given files (name -> bytes). Removed on destruction.
class TestPieceFolder {
public:
    explicit TestPieceFolder(const std::map<std::string, std::string>& dataFiles);
    const std::string& path() const { return dir; }

private:
    TemporaryFolder folder{"piece-test"};
    std::string dir = folder.string();
};

class PieceProcess {
public:
    // Starts ./piece (or the command given) in folder with extra environment
    // (NAME=VALUE entries, or NAME= to unset). stderr is read by log().
    PieceProcess(const std::string& folder, const std::vector<std::string>& env = {},
                 const std::vector<std::string>& command = {"./piece"});

    // X window id of its visible window, or 0 when none shows in time.
    unsigned long waitForWindow(double seconds = 40);
    // Exit code, or 128 + the signal that ended it, or -1 when it did not end
    // in time (it is then killed).
    int waitForExit(double seconds = 40) { return child.wait(seconds).status(); }
    bool running() { return child.running(); }
    std::string log() const { return child.err(); }
    pid_t pid() const { return child.pid(); }

private:
    TestChild child;
};

// Escape on the window. The piece ends on the press, before xdotool sends
// the release; a key left down would repeat into the next test's window, so
// it is released afterwards.
void pressEscape(unsigned long window);

struct WindowGeometry {
    int width = 0, height = 0;
};
WindowGeometry windowGeometry(unsigned long window);
// Drags a file list onto the window and drops it there, as a file manager
// does. True once the window has taken the drop and said it is finished.
bool dropFiles(unsigned long window, const std::vector<std::string>& paths);
// Whether the window manager shows the window full screen.
bool windowIsFullscreen(unsigned long window);
// RGB of every pixel of the window, top row first, as a screenshot shows
// it; empty when none could be taken.
std::vector<unsigned char> windowPixels(unsigned long window, int& width, int& height);
