// pieceTime: the piece's time, its track rows and the durations the tools
// show, counted one way for the piece and for every tool.
//
//   float seconds = secondsOfPosition(music.getPositionMS()); // 1234 ms: 1.234f
//   double row = rowOfSeconds(seconds);                       // 19.744...: where the tracks are read
//   double back = secondsOfRow(40);                           // 2.5
//   clockText(250 * 100);                                     // "4:10"
//   clockText(3907 * 100, ClockForm::hours);                  // "1:05:07"
//   clockText(6250, ClockForm::hundredths);                   // "1:02.50"
//
// The piece takes its time in single precision, as its programs see it,
// and reads its tracks at the row of that time; a tool that shows what the
// piece shows rounds its times the same way (pieceTrackValue in sync.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pieceConstants.h"

// The time of a music position in whole milliseconds, rounded to single
// precision.
inline float secondsOfPosition(int32_t milliseconds) { return float(milliseconds * 0.001); }

// The row of a time, and the time of a row: no rounding beyond double's.
constexpr double rowOfSeconds(double seconds) { return seconds * rowsPerSecond; }
constexpr double secondsOfRow(double row) { return row / rowsPerSecond; }

enum class ClockForm {
    minutes,    // "m:ss", with as many minutes as there are: "4:10", "75:03"
    hours,      // "h:mm:ss" from an hour on, "m:ss" below it: "1:05:07"
    hundredths, // "m:ss.hh", as minutes: "1:02.50"
};

// A duration of whole hundredths of a second. The forms of whole seconds
// leave the hundredths out: whoever rounds to a second does so first.
inline std::string clockText(int64_t hundredths, ClockForm form = ClockForm::minutes) {
    const long long h = hundredths, s = h / 100;
    char text[48];
    if (form == ClockForm::hundredths)
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", h / 6000, s % 60, h % 100);
    else if (form == ClockForm::hours && s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}
