// Frame pacing of the main loop with an empty draw, and the music clock
// against the frame clock, over 10 s.
//
//   bench/of/frame_loop_bench [SOUND.mp3]     (default: the piece's music)
//
// Prints the frame-interval distribution (median, 1st and 99th percentile),
// the music clock's drift against the frame clock, and how many frames saw
// the same music position as the frame before.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ofMain.h"
#include "toolCommandLine.h"

namespace {
using Clock = std::chrono::steady_clock;
const double runSeconds = 10.0;

class FrameLoopBench : public ofBaseApp {
public:
    explicit FrameLoopBench(std::string sound) : soundPath(std::move(sound)) {}

    void setup() override {
        ofSetFrameRate(60);
        music.loadSound(soundPath);
        frameTimes.reserve(2000);
        positions.reserve(2000);
        music.play();
    }

    void update() override {
        frameTimes.push_back(Clock::now());
        positions.push_back(music.getPositionMS());
        if (std::chrono::duration<double>(frameTimes.back() - frameTimes.front()).count() >= runSeconds) report();
    }

private:
    void report() {
        std::vector<double> intervals;
        for (size_t i = 1; i < frameTimes.size(); ++i)
            intervals.push_back(std::chrono::duration<double, std::milli>(frameTimes[i] - frameTimes[i - 1]).count());
        std::sort(intervals.begin(), intervals.end());
        auto percentile = [&](double p) { return intervals[size_t(p * double(intervals.size() - 1))]; };
        std::printf("frames %zu over %.1f s\n", frameTimes.size(), runSeconds);
        std::printf("frame interval ms: median %.3f  p1 %.3f  p99 %.3f  (target %.3f)\n", percentile(0.5),
                    percentile(0.01), percentile(0.99), 1000.0 / 60);

        // Drift: the music clock's advance minus the frame clock's, from the
        // first frame the music moved to the last frame it played.
        size_t first = 0, last = positions.size() - 1;
        while (first < last && positions[first] == 0) ++first;
        while (last > first && positions[last] == 0) --last;
        if (first >= last) {
            std::printf("music: not playing (%s)\n", soundPath.c_str());
        } else {
            const double frameMs =
                std::chrono::duration<double, std::milli>(frameTimes[last] - frameTimes[first]).count();
            const double musicMs = positions[last] - positions[first];
            size_t repeats = 0, backwards = 0;
            for (size_t i = first + 1; i <= last; ++i) {
                repeats += positions[i] == positions[i - 1];
                backwards += positions[i] < positions[i - 1];
            }
            std::printf("music clock: advanced %.0f ms in %.0f ms of frames: drift %+.1f ms (%+.3f%%)\n", musicMs,
                        frameMs, musicMs - frameMs, 100.0 * (musicMs - frameMs) / frameMs);
            std::printf("music clock: %zu of %zu frames repeated a position, %zu went backwards\n", repeats,
                        last - first, backwards);
        }
        std::fflush(stdout);
        // A benchmark ends itself; the window goes with the process.
        std::_Exit(0);
    }

    std::string soundPath;
    ofSoundPlayer music;
    std::vector<Clock::time_point> frameTimes;
    std::vector<int> positions;
};
} // namespace

namespace {
const std::string tool = "frame_loop_bench";

const char help[] = R"(Usage: frame_loop_bench [SOUND.mp3]

Runs the main loop with an empty draw for 10 s at 60 fps, playing SOUND.mp3
(default: the piece's music), and prints the frame-interval distribution
and the drift of the music clock against the frame clock. Needs a display
(run it under tests/xsession.sh). Without a sound device the music runs on
the silent clock.

)" TOOL_EXIT_CODES_HELP;
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, {}, line)) return *stop;
    if (line.operands.size() > 1) return toolUsageError(tool, "expected at most one sound file");
    ofSetupOpenGL(1280, 720, OF_WINDOW);
    ofRunApp(new FrameLoopBench(line.operands.empty() ? PIECE_MUSIC : line.operands[0]));
    return 0;
}
