// captureEstimate: how long a render would take here and how much it would
// write, for --dry-run.
//
//   RenderEstimate e = estimateRender(6000, true, renderCores());
//   std::puts(e.text.c_str());   // "estimate: 4:10 here (24 fps on 13 cores), 59 MB"
//
// The time is the frames over a rate measured with capture itself on a
// machine with no GPU (llvmpipe), per core, scaled by the cores this
// process may run on up to the number where more stopped helping; the size
// is the frames times what a frame took there (a PNG file, or a second of
// video in proportion to its frames). Both hold to within a factor of two
// or so: the machine's other work and the piece's busy stretches move them.
#pragma once

#include <cstdint>
#include <string>

struct RenderEstimate {
    double seconds = 0;
    int64_t bytes = 0;
    std::string text;
};

// The cores this process may run on (its affinity).
int renderCores();

RenderEstimate estimateRender(int64_t frames, bool video, int cores);

// "12.3 MB" of bytes.
std::string megabytes(int64_t bytes);
