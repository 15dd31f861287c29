// farmProgress: one progress line for the whole farm, made from the lines
// that every chunk's capture writes, read from parallel's messages as they
// come.
//
//   FarmProgress progress(all, options.chunks, missing);
//   int messages = progress.start(error);       // parallel's stderr
//   ... run parallel with its stderr on messages ...
//   progress.finish();                          // once parallel has ended
//
// parallel tags each line of a chunk "chunk K/N" (--tagstring). A chunk's
// progress line ("capture: 120 of 600 frames, ...") and its closing line
// ("capture: wrote ...") move the farm's count; every other line is passed
// on as it is, above the farm's line on a terminal.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frameRange.h"
#include "progress.h"

class FarmProgress {
public:
    FarmProgress(FrameSpan all, int chunks, const std::vector<int>& rendered);
    ~FarmProgress();
    FarmProgress(const FarmProgress&) = delete;
    FarmProgress& operator=(const FarmProgress&) = delete;

    // The descriptor for the children's stderr; -1 with error when no pipe
    // can be made.
    int start(std::string& error);
    // Reads what is left, ends the line.
    void finish();

    // One line, as parallel gives it; for the reader and for tests.
    void take(const std::string& line);

private:
    void read();

    std::map<int, int64_t> size; // each chunk rendered: its frames
    std::map<int, int64_t> done; // and how many of them are done
    Progress progress;
    std::mutex lock;
    int readEnd = -1, writeEnd = -1;
    std::thread reader;
};
