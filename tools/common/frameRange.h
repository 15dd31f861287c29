// frameRange: which frames a capture renders and keeps.
//
//   Seconds from, to;                             // pieceSeconds.h
//   parseSeconds("1.5", from);                    // exact: 1500000 microseconds
//   FrameSpan all = selectFrames(from, to, 60);   // S <= k / 60 < E
//   FrameSpan mine = chunkOf(all, 2, 3);          // the second of three
//   std::vector<int64_t> cells = sheetFrames(mine, from, every, 60);
//
// A time falls on frames as every tool rounds it: firstFrameAt, ceil(t * fps).
// Which frames render to bring the chain to the kept ones is capture's
// (renderPlan.h): the range itself needs neither the piece nor GL.
#pragma once

#include <cstdint>
#include <vector>

#include "pieceSeconds.h"

// The frames first, first + 1, ..., end - 1.
struct FrameSpan {
    int64_t first = 0;
    int64_t end = 0;
    int64_t count() const { return end - first; }
    bool empty() const { return end <= first; }
    bool operator==(const FrameSpan&) const = default;
};

// The frames k with from <= k / fps < to.
FrameSpan selectFrames(Seconds from, Seconds to, int fps);

// The chunk-th (from 1) of chunks consecutive spans that together make up
// all; their sizes differ by at most one frame, the larger ones last.
FrameSpan chunkOf(FrameSpan all, int chunk, int chunks);

// The cells of a contact sheet: the first frames at or after from,
// from + every, from + 2 * every, ..., each once, those of them that lie
// within (a chunk of the sheet's frames has the sheet's cells that fall in it).
std::vector<int64_t> sheetFrames(FrameSpan within, Seconds from, Seconds every, int fps);
