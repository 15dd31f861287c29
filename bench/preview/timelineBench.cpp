// How long the preview's timeline takes to draw, with the window's
// controls rendered, as the chosen track holds 10, 1,000 and 100,000 keys
// (a row apart from row 0, the piece's music 103 s long, so that keys fill
// the view and run on past the music's end), against 10 keys in the same
// run; with the vertices of its frame, which must stay under 65536.
//
//   tests/xsession.sh build/bench/preview/timeline_bench [--runs N]
#include <chrono>
#include <cstdio>
#include <imgui.h>
#include <string>
#include <vector>

#include "benchTiming.h"
#include "ofAppRunner.h"
#include "ofGui.h"
#include "syncSource.h"
#include "timeline.h"
#include "toolCommandLine.h"

namespace {
const std::string tool = "timeline_bench";

const char help[] = R"(Usage: timeline_bench [--runs N]

Times the preview's timeline drawn (its calls into the controls, and the
controls' whole frame rendered) in a window of 1280 by 940, as its chosen
track holds 10, 1,000 and 100,000 keys, and how that compares with 10 keys
in the same run, and counts the vertices of its frame. Prints the median
of N draws of each (default 20) in milliseconds. Needs a display (run it
under tests/xsession.sh).

Environment: LP_NUM_THREADS sets the software renderer's threads.

)" TOOL_EXIT_CODES_HELP;

const ToolOption benchOptions[] = {{"runs", "N"}};

constexpr double musicSeconds = 103;

// A source whose track s1 holds count keys, a row apart.
std::string sourceText(int count) {
    std::string text = "track s1\n";
    for (int row = 0; row < count; ++row)
        text += std::to_string(row) + "  " + std::to_string((row * 37) % 100) + "  linear\n";
    return text;
}

struct Figure {
    double drawMs;  // the timeline's calls into the controls
    double frameMs; // and the controls' frame rendered, glFinish after it
    int vertices;
};

Figure measure(int count, int runs) {
    const std::string text = sourceText(count);
    SyncSource source;
    std::vector<std::string> faults;
    parseTrackSource(text, "sync.tracks", source, faults);
    Timeline timeline;
    TimelineInput in;
    in.lengthSeconds = musicSeconds;
    in.nowSeconds = 20;
    in.source = &source;
    std::vector<double> draws, frames;
    int vertices = 0;
    for (int i = 0; i < runs; ++i) {
        frames.push_back(millisecondsOf([&] {
            ofGuiBeginFrame();
            const auto start = std::chrono::steady_clock::now();
            timeline.draw(0, 720, 1280, Timeline::height, in);
            draws.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ofGuiEndFrame();
        }));
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l)
            vertices = std::max(vertices, data->CmdLists[l]->VtxBuffer.Size);
    }
    return {median(draws), median(frames), vertices};
}
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, benchOptions, line)) return *stop;
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    int runs = 20;
    if (line.has("runs") && (!parseToolNumber(line.value("runs"), runs) || runs <= 0))
        return toolUsageError(tool, "--runs needs a positive whole number, not '" + line.value("runs") + "'");
    ofSetupOpenGL(1280, 720 + int(Timeline::height), OF_WINDOW);
    if (!ofGuiSetup()) return toolInputError(tool, "no window for the controls");
    std::printf("1280x940, the piece's music of %.0f s, medians of %d\n", musicSeconds, runs);
    std::printf("%8s %9s %7s %10s %7s %10s\n", "keys", "draw ms", "vs 10", "frame ms", "vs 10", "vertices");
    const Figure few = measure(10, runs);
    for (const int count : {10, 1000, 100000}) {
        const Figure f = count == 10 ? few : measure(count, runs);
        std::printf("%8d %9.2f %7.2f %10.2f %7.2f %10d\n", count, f.drawMs, f.drawMs / few.drawMs, f.frameMs,
                    f.frameMs / few.frameMs, f.vertices);
    }
    ofGuiShutdown();
    return 0;
}
