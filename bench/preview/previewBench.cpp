// How long the preview takes to show what was asked of it, against the
// time of one frame measured in the same run:
// - a seek (forward, backward, into the first frames) to the frame shown;
// - a saved track source, and a saved pass program, to the first frame that
//   shows it, while playing and while paused;
// - a key moved on the timeline (as the mouse lets it go: written to the
//   source, which the watcher then sees as our own) to the first frame that
//   shows it, playing and paused, and held in a drag, paused; and the
//   drawing of the timeline over the window's picture, against the picture
//   alone.
// The preview runs in-process with the piece's real passes and track
// source, on a clock that moves one frame per turn of the loop. glFinish
// closes each measurement, so the renderer's queue is timed too. A save is
// timed from the moment the file is closed; in the window the loop may take
// up to a frame more to come round to it.
//
//   tests/xsession.sh build/bench/preview/preview_bench [--runs N] [--only seek|save]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "benchTiming.h"
#include "ofAppRunner.h"
#include "ofGL.h"
#include "previewApp.h"
#include "toolCommandLine.h"

namespace fs = std::filesystem;

namespace {
using Clock = PreviewApp::Clock;
constexpr auto frameStep = std::chrono::nanoseconds(1'000'000'000 / PreviewApp::fps + 1);

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Medians of a measurement and of its ratio to a frame rendered just
// before it, so that the ratio holds while the machine's load changes.
struct Figure {
    double ms;
    double frames;
};

class Bench {
public:
    Bench(const fs::path& folder, int runs) : runs(runs) {
        tracksPath = (folder / "sync.tracks").string();
        tracksText = readText(PIECE_SOURCE_DIR "/tracks/sync.tracks");
        writeText(tracksPath, tracksText);
        programPath = (folder / "overlay.frag").string();
        {
            ofxFrontSide overlay;
            programText = overlay.fragmentSource;
        }
        writeText(programPath, programText);
        PreviewOptions options;
        options.tracks = tracksPath;
        options.programs = {{"ofxFrontSide", programPath}};
        options.fromSeconds = Seconds{30'000'000};
        options.fromGiven = true;
        app = std::make_unique<PreviewApp>(options, [this] { return now; });
        app->setup();
        for (int i = 0; i < 3; ++i) step();
    }

    void step() {
        now += frameStep;
        app->update();
    }
    void setPlaying(bool playing) {
        if (app->transport().playing() != playing) app->handleKey(' ', false);
        step();
    }

    // One frame more, as playing renders it: the chain goes on by one.
    double frame() {
        const bool playing = app->transport().playing();
        setPlaying(false);
        const double ms = millisecondsOf([this] {
            app->seekFrame(app->shownFrame() + 1);
            app->update();
        });
        setPlaying(playing);
        return ms;
    }

    Figure measure(bool playing, const std::function<void(int)>& prepare, const std::function<void(int)>& work) {
        std::vector<double> times, ratios;
        for (int i = 0; i < runs; ++i) {
            setPlaying(playing);
            prepare(i);
            const double frameMs = frame();
            times.push_back(millisecondsOf([&] { work(i); }));
            ratios.push_back(times.back() / frameMs);
        }
        frames.push_back(median(times) / median(ratios));
        return {median(times), median(ratios)};
    }

    // From the frame where each run starts: forward, backward, or to frame
    // 2 when by is 0.
    Figure seek(int64_t by, bool playing) {
        return measure(
            playing,
            [this](int i) {
                app->seekFrame(1800 + 240 * i);
                step();
            },
            [&](int) {
                app->seekFrame(by == 0 ? 2 : app->shownFrame() + by);
                app->update();
            });
    }

    // A key of s3 moved and back, as the mouse lets it go (or, held, as it
    // moves), to the next frame.
    Figure edit(bool playing, TimelineEdit kind = TimelineEdit::moveDone) {
        const Figure figure = measure(
            playing, [](int) {},
            [&](int i) {
                const SyncSourceTrack* s3 = app->trackEditor().track("s3");
                TimelineAction action;
                action.edit = kind;
                action.track = "s3";
                action.index = 4;
                action.key = s3->keys[4];
                action.key.value += i % 2 == 0 ? 5000.0f : -5000.0f;
                app->applyEdit(action);
                step();
            });
        return figure;
    }

    // The window's draw with the timeline, or the picture alone.
    Figure draw(bool timeline) {
        if (app->timelineShown() != timeline) app->handleKey('T', false);
        return measure(
            false, [](int) {}, [&](int) { app->draw(); });
    }

    // Saves of the file, changed and back again, each to the next frame.
    Figure save(const std::string& path, const std::string& text, const std::string& changed, bool playing) {
        const Figure figure = measure(
            playing, [](int) {},
            [&](int i) {
                writeText(path, i % 2 == 0 ? changed : text);
                step();
            });
        writeText(path, text);
        step();
        return figure;
    }

    int runs;
    std::string tracksPath, tracksText, programPath, programText;
    std::unique_ptr<PreviewApp> app;
    Clock::time_point now{};
    std::vector<double> frames; // the frame's time around each figure
};

void report(const char* what, Figure figure) {
    std::printf("%-40s %8.1f ms  %5.2f frames\n", what, figure.ms, figure.frames);
}
} // namespace

namespace {
const std::string tool = "preview_bench";

const char help[] = R"(Usage: preview_bench [--runs N] [--only seek|save|edit]

Times how long the preview, in-process with the piece's passes and track
source, takes to show what was asked of it: seeks forward, backward and
into the first frames, a saved track source and pass program, and a key
moved on the timeline, while playing and paused, and what drawing the
timeline costs (--only seek, save or edit: one of the three). Prints the
median of N runs of each (default 5) in milliseconds and in frames. Needs a display (run it under
tests/xsession.sh); works in a scratch folder that goes when it ends.

Environment: LP_NUM_THREADS sets the software renderer's threads.

)" TOOL_EXIT_CODES_HELP;

const ToolOption benchOptions[] = {{"runs", "N"}, {"only", "seek|save|edit"}};
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, benchOptions, line)) return *stop;
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    int runs = 5;
    if (line.has("runs") && (!parseToolNumber(line.value("runs"), runs) || runs <= 0))
        return toolUsageError(tool, "--runs needs a positive whole number, not '" + line.value("runs") + "'");
    const std::string only = line.value("only");
    if (!only.empty() && only != "seek" && only != "save" && only != "edit")
        return toolUsageError(tool, "--only needs seek, save or edit, not '" + only + "'");
    const fs::path folder = fs::temp_directory_path() / ("preview-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    ofSetupOpenGL(1280, 720 + int(Timeline::height), OF_WINDOW);
    Bench bench(folder, runs);
    std::string changedTracks = bench.tracksText;
    // The first key at 0 s gets another value (a digit before it), however
    // the committed values stand.
    const size_t key = changedTracks.find("\n0s");
    if (key == std::string::npos) return toolInputError(tool, bench.tracksPath + ": no key at 0s to change");
    changedTracks.insert(changedTracks.find_first_not_of(" \t", key + 3), "1");
    const std::string changedProgram = bench.programText + "\n// saved again\n";

    struct Line {
        const char* kind; // what --only picks
        const char* what;
        std::function<Figure()> measure;
    };
    const Line all[] = {
        {"seek", "seek forward 10 s, playing", [&] { return bench.seek(600, true); }},
        {"seek", "seek back 5 s, paused", [&] { return bench.seek(-300, false); }},
        {"seek", "seek back one frame, paused", [&] { return bench.seek(-1, false); }},
        {"seek", "seek forward one frame, paused", [&] { return bench.seek(1, false); }},
        {"seek", "seek into the first frames, paused", [&] { return bench.seek(0, false); }},
        {"save", "track source saved, playing",
         [&] { return bench.save(bench.tracksPath, bench.tracksText, changedTracks, true); }},
        {"save", "track source saved, paused",
         [&] { return bench.save(bench.tracksPath, bench.tracksText, changedTracks, false); }},
        {"save", "overlay program saved, playing",
         [&] { return bench.save(bench.programPath, bench.programText, changedProgram, true); }},
        {"save", "overlay program saved, paused",
         [&] { return bench.save(bench.programPath, bench.programText, changedProgram, false); }},
        {"edit", "key moved on the timeline, playing", [&] { return bench.edit(true); }},
        {"edit", "key moved on the timeline, paused", [&] { return bench.edit(false); }},
        {"edit", "key held in a drag, moved, paused", [&] { return bench.edit(false, TimelineEdit::moving); }},
        {"edit", "window drawn: picture alone", [&] { return bench.draw(false); }},
        {"edit", "window drawn: picture and timeline", [&] { return bench.draw(true); }},
    };
    std::vector<std::pair<const char*, Figure>> lines;
    for (const Line& l : all)
        if (only.empty() || only == l.kind) lines.emplace_back(l.what, l.measure());
    std::printf("\n1280x720, medians of %d; a frame (twelve runs) took %.0f to %.0f ms around them\n", runs,
                *std::min_element(bench.frames.begin(), bench.frames.end()),
                *std::max_element(bench.frames.begin(), bench.frames.end()));
    std::printf("goal: under 100 ms plus one frame\n");
    for (const auto& [what, figure] : lines) report(what, figure);

    bench.app.reset();
    fs::current_path(previous);
    fs::remove_all(folder);
    return 0;
}
