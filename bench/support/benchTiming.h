// Timing shared by the benchmarks.
//
//   const double ms = millisecondsOf([&] { ...GL work... });   // queue included
//   const double typical = median(times);
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "ofGL.h"

// Wall milliseconds of work, glFinish on both sides so that the renderer's
// queue is timed too.
inline double millisecondsOf(const std::function<void()>& work) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    work();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The middle value (the upper one of an even count); values must not be empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
