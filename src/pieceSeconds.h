// pieceSeconds: times on a command line or in the page's address, and the
// frame a time falls on, as every tool and the page read and round them.
//
//   Seconds from;
//   if (!parseSeconds("1.1", from)) ...;         // exact: 1100000 microseconds
//   int64_t first = firstFrameAt(from, 60);      // 66: the first frame at or after it
//   formatSeconds(frameStart(61, 60));           // "1.016666"
//
// Times are decimal seconds held exactly, in whole microseconds, so that
// 1.1 s at 60 fps is frame 66 and not 67 as a binary fraction would make it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Seconds {
    int64_t microseconds = 0;
    auto operator<=>(const Seconds&) const = default;
};

// A non-negative decimal number of seconds with at most six decimals and
// at most nine whole digits, with or without an 's' after it ("90", "1.5",
// ".25", "12.5s"); false for anything else.
bool parseSeconds(std::string_view text, Seconds& seconds);
// The fault of a word that parseSeconds refuses, for the option given:
// "bad time 'WORD' for --from: give seconds, ...".
std::string badSeconds(std::string_view option, std::string_view word);
// Whole and fractional digits, at most six decimals, trailing zeros dropped.
std::string formatSeconds(Seconds seconds);

// The first frame k with k / fps >= t: ceil(t * fps).
int64_t firstFrameAt(Seconds t, int fps);
// The start of frame k, k / fps, in whole microseconds rounded down.
Seconds frameStart(int64_t frame, int fps);

// The fault of a range of the piece against its music's length, in the
// words of every tool that takes one, "" when there is none: an end past
// the music ("--to 90 is past the end of the music, at 83.5 s"), told
// before a start at or after its end ("--from 84 is not before ..."). Each
// option is named as the user gave it; no end, no end to check.
std::string musicRangeFault(Seconds length, std::string_view fromOption, Seconds from, std::string_view toOption,
                            std::optional<Seconds> to);
// The fault of one frame of time t that does not start before the end of
// the music, "" when it does or when the length is not known (0): "--at 90
// falls on frame 5400, not before the end of the music, at 83.5 s"; an
// option that ends in '=' ("?t=") is joined to its value.
std::string stillFrameFault(std::string_view option, Seconds t, int fps, Seconds length);
