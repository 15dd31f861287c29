// What the tests of the preview's timeline in a real window share, beside
// the window's pixels and title (previewWindow.h): its colours, the mouse
// moved and pressed as xdotool moves it, and the lines of a source.
//
//   const unsigned long window = preview.waitForWindow();
//   const int band = sectionBand(window);          // the top of the timeline's sections
//   const std::vector<KeyMark> keys = keyMarks(shoot(window), band);
//   moveTo(window, keys[0].x, keys[0].y); mouse({"mousedown", "1"}); ...
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pieceProcess.h"
#include "previewWindow.h"
#include "testChild.h"

// Each test file's own, as its helpers are: pause() then names this one
// there, not the system's.
namespace {

// The colours the timeline draws its keys and its sections in.
constexpr Rgb keyColour{255, 140, 40};
constexpr Rgb sectionColour{45, 70, 70};

// The value the title gives for a track, "s3 -13871.2".
inline double titleTrack(const std::string& text, const std::string& track) {
    const size_t at = text.find(" " + track + " ");
    return at == std::string::npos ? NAN : std::atof(text.c_str() + at + track.size() + 2);
}

// The pointer's buttons: xdotool sends them to where the pointer is.
inline void mouse(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    commandOutput(argv);
}

inline void moveTo(unsigned long window, int x, int y) {
    mouse({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
}

inline void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The first row under the picture where the first section's colour is, at
// x = 20, once the timeline is drawn; 0 when it is not drawn in time.
inline int sectionBand(unsigned long window) {
    int band = 0;
    waitFor([&] {
        const Shot shot = shoot(window);
        for (band = 720; band < shot.height; ++band)
            if (same(shot.at(20, band), sectionColour)) return true;
        band = 0;
        return false;
    });
    return band;
}

// A key's mark on the chosen track's curve: where to press to grab it.
struct KeyMark {
    int x, y;
};

// The marks below the sections' band, left to right: each run of the key
// colour along a row, taken once, at the middle of its widest row.
inline std::vector<KeyMark> keyMarks(const Shot& shot, int band) {
    struct Run {
        int left, right, top, bottom, widest, y;
    };
    std::vector<Run> runs;
    for (int y = band + 60; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (!same(shot.at(x, y), keyColour)) continue;
            int end = x;
            while (end + 1 < shot.width && same(shot.at(end + 1, y), keyColour)) ++end;
            bool joined = false;
            for (Run& run : runs)
                if (run.bottom == y - 1 && x <= run.right + 1 && end >= run.left - 1) {
                    run.left = std::min(run.left, x), run.right = std::max(run.right, end), run.bottom = y;
                    if (end - x > run.widest) run.widest = end - x, run.y = y;
                    joined = true;
                    break;
                }
            if (!joined) runs.push_back({x, end, y, y, end - x, y});
            x = end;
        }
    std::vector<KeyMark> marks;
    for (const Run& run : runs) marks.push_back({(run.left + run.right) / 2, run.y});
    std::sort(marks.begin(), marks.end(), [](const KeyMark& a, const KeyMark& b) { return a.x < b.x; });
    return marks;
}

} // namespace
