// What the music costs the preview's timeline: its drawing (the controls'
// frame, glFinish on both sides) with the waveform and beats and without
// them, at full zoom out and at the closest zoom, against a frame of the
// piece's rate; and the analysis of the whole music once: decoding, peaks,
// onsets and beats.
//
//   tests/xsession.sh build/bench/preview/timeline_music_bench [--runs N]
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchTiming.h"
#include "musicBeats.h"
#include "musicWaveform.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofGui.h"
#include "ofSoundFile.h"
#include "pieceConstants.h"
#include "syncSource.h"
#include "timeline.h"
#include "toolCommandLine.h"

namespace {
const std::string tool = "timeline_music_bench";

const char help[] = R"(Usage: timeline_music_bench [--runs N]

Times the preview's timeline drawn with the music's waveform and beats and
without them, over the whole music and at the closest zoom (half a second),
as the median of N frames each (default 60), in milliseconds and as a share
of a frame at the piece's rate; then the analysis of the whole music, once:
decoding, the waveform's peaks, aubio's onsets and beats. Needs a display
(run it under tests/xsession.sh).

)" TOOL_EXIT_CODES_HELP;

const ToolOption benchOptions[] = {{"runs", "N"}};

// No glFinish here, unlike millisecondsOf: this times processor work only, and it is called before
// ofSetupOpenGL, when there is no context to finish.
double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    // An engaged optional carries the exit code to leave with, so nothing below runs once the
    // command line has asked for a stop.
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, benchOptions, line)) return *stop;
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    int runs = 60;
    // The value is parsed only when the option was given; after this test runs is at least 1,
    // which keeps the lists handed to median from being empty.
    if (line.has("runs") && (!parseToolNumber(line.value("runs"), runs) || runs <= 0))
        return toolUsageError(tool, "--runs needs a positive whole number, not '" + line.value("runs") + "'");

    const std::string musicPath = PIECE_SOURCE_DIR "/bin/data/music.mp3";
    ofSoundSamples sound;
    std::string error, warning;
    const double decoding = secondsOf([&] { ofDecodeSoundFile(musicPath, sound, error, warning); });
    if (sound.frames() == 0) return toolInputError(tool, "cannot read " + musicPath + ": " + error);
    std::unique_ptr<MusicWaveform> waveform;
    // The waveform is built inside the timed call but held by a pointer outside it, because the
    // drawing further down still reads it.
    const double peaks = secondsOf([&] { waveform = std::make_unique<MusicWaveform>(sound); });
    MusicBeats beats;
    const double analysis = secondsOf([&] { analyseBeats(sound, beats, error); });

    SyncSource source;
    std::vector<std::string> faults;
    if (!readTrackSource(PIECE_SOURCE_DIR "/tracks/sync.tracks", source, faults))
        return toolInputError(tool, faults.empty() ? "cannot read the track source" : faults[0]);
    std::vector<std::string> sectionFaults;
    const std::vector<MusicSection> sections = readSections(PIECE_SOURCE_DIR "/bin/data/sections.txt", sectionFaults);

    // The window is taller than 720 by the timeline's height, because draw is given y = 720 as its
    // top edge and needs the rows below it.
    ofSetupOpenGL(1280, 720 + int(Timeline::height), OF_WINDOW);
    // Textures are plain 2D ones, as the piece makes them.
    ofDisableArbTex();
    if (!ofGuiSetup()) return toolInputError(tool, "no window for the controls");
    const double length = double(sound.frames()) / double(sound.rate);
    // Frames with and without the music in turn, so that both see the
    // machine's load alike.
    const auto drawing = [&](double begin, double end) {
        // Index 0 is drawn without the music and index 1 with it. Each has its own Timeline, so
        // neither draws with state left by the other.
        Timeline timelines[2];
        TimelineInput in[2];
        for (int music = 0; music < 2; ++music) {
            in[music].lengthSeconds = length;
            // The current time sits in the middle of the shown span: 20.25 s for the span from 20
            // to 20.5 s.
            in[music].nowSeconds = (begin + end) / 2;
            in[music].source = &source;
            in[music].sections = &sections;
            timelines[music].showSpan(begin, end);
        }
        // This is the one difference between the two inputs. Length, time, source, sections and
        // span are equal, so the gap between the medians is what the waveform and beats cost.
        in[1].waveform = waveform.get(), in[1].beats = &beats;
        std::vector<double> times[2];
        // With runs = 60 this makes 122 draws: i = 0 and 1 are dropped, and 2 to 121 leave 60
        // times in each list.
        for (int i = 0; i < 2 * (runs + 1); ++i) {
            const int music = i % 2;
            // The controls' frame is begun and ended inside the timed work, so its own fixed cost
            // is in both medians and cancels out in their difference.
            const double ms = millisecondsOf([&] {
                ofGuiBeginFrame();
                timelines[music].draw(0, 720, 1280, Timeline::height, in[music]);
                ofGuiEndFrame();
            });
            if (i > 1) times[music].push_back(ms); // the first of each lays out the fonts
        }
        return std::pair(median(times[0]), median(times[1]));
    };
    const double frameMs = 1000.0 / pieceFps;
    std::printf("timeline drawn, medians of %d, against a frame of %.1f ms:\n", runs, frameMs);
    std::printf("%-28s %10s %10s %12s\n", "", "without", "with", "music costs");
    struct View {
        const char* what;
        double begin, end;
    };
    const View views[] = {{"whole music (103 s)", 0, length}, {"closest zoom (0.5 s at 20 s)", 20, 20.5}};
    for (const View& view : views) {
        // The share is the difference over the frame's length: against a frame of 16.7 ms, an
        // extra 0.5 ms would print as 3.0%.
        const auto [without, with] = drawing(view.begin, view.end);
        std::printf("%-28s %7.2f ms %7.2f ms %7.2f ms = %4.1f%% of a frame (goal: under 5%%)\n", view.what, without,
                    with, with - without, (with - without) / frameMs * 100);
    }
    std::printf("\nthe whole music (%.1f s) analysed once: decoding %.2f s, peaks %.2f s, onsets and beats %.2f s "
                "(%zu beats, %zu onsets)\n",
                length, decoding, peaks, analysis, beats.beats.size(), beats.onsets.size());
    // The controls are shut down after the last drawing; the timelines are local to the drawing
    // lambda and are already gone by then.
    ofGuiShutdown();
    return toolDone;
}
