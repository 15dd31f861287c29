// app_bench: the cost of the piece's frame, in-process, at 1280 by 720.
//
//   app_bench [--frames N]        the application offscreen, N frames (300)
//   app_bench --window SECONDS    the application in its window with its music
//
// Offscreen, it runs the real update and draw at positions a frame apart,
// and beside them twelve runs of a pass-through program of the same size,
// measured in the same run, as the floor that the chain's twelve runs stand
// on. It reports the frame time and its ratio to that floor; the CPU time of
// update's own work outside GL (the position, the row, nine tracks); the
// main thread's CPU time in update and draw, GL calls included; peak
// resident memory; and what the frames after the first create: GL objects
// and heap allocations (bench/support/resourceCounting.h).
//
// In the window it plays the piece as the piece does, for SECONDS, and
// reports the frame rate reached and how far the music position strays from
// the wall clock since play(): frames may drop, the time must not slip.
//
// Run it under a display from bin/ (for the track files), e.g.
//   cd bin && ../tests/xsession.sh ../build/bench/app/app_bench
// with LP_NUM_THREADS=2 in front for two renderer threads.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "benchTiming.h"
#include "frameClock.h"
#include "ofApp.h"
#include "ofGLState.h"
#include "resourceCounting.h"
#include "toolCommandLine.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int fps = 60;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class PassThrough : public ofxFXObject {
public:
    PassThrough() {
        internalFormat = GL_RGBA32F;
        fragmentSource = "uniform sampler2D tex0;\nuniform vec2 resolution;\n"
                         "void main() { gl_FragColor = texture2D(tex0, gl_FragCoord.xy / resolution); }\n";
    }
};

// Twelve pass-through runs in the split form, as the chain's twelve are
// made, each reading the one before.
double passThroughFrameSeconds(int frames) {
    PassThrough passes[2];
    for (PassThrough& pass : passes) pass.allocate(1280, 720);
    std::vector<double> times;
    for (int f = 0; f < frames; ++f) {
        glFinish();
        const Clock::time_point start = Clock::now();
        for (int run = 0; run < 12; ++run) {
            PassThrough& pass = passes[run % 2];
            pass.beginProgram();
            pass.setTextureUniform("tex0", passes[(run + 1) % 2].getTexture(), 0);
            pass.program.setUniform2f("resolution", 1280, 720);
            pass.endProgram();
        }
        glFinish();
        times.push_back(secondsSince(start));
    }
    return median(times);
}

// The window's frame set-up, onto the window's back buffer.
void beginWindowPixels() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 1280, 720);
    ofSetupWindowPixels(1280, 720);
}

int offscreen(int frames) {
    ofSetupOpenGL(1280, 720, OF_WINDOW);
    ofApp app;
    app.setup();
    FrameClock clock(app.music, fps);
    wrapGLCreators();

    // The first frame compiles the driver's state variants; it is not counted.
    clock.setFrame(0);
    app.update();
    beginWindowPixels();
    app.draw();
    glFinish();

    std::vector<double> frameTimes;
    frameTimes.reserve(size_t(frames)); // the benchmark's own allocations stay out of the count
    double updateCpu = 0, evaluateCpu = 0;
    startCounting(true);
    for (int k = 1; k < frames; ++k) {
        clock.setFrame(k * 30); // half a second apart: the tracks move
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadSeconds();
        app.update();
        beginWindowPixels();
        app.draw();
        updateCpu += threadSeconds() - cpuStart;
        glFinish();
        frameTimes.push_back(secondsSince(start));
    }
    const ResourceCount counted = stopCounting();

    // Update's own work, the same calls update makes before the chain.
    float values[trackCount];
    const double evaluateStart = threadSeconds();
    for (int k = 1; k < frames; ++k) {
        clock.setFrame(k * 30);
        app.evaluateFrame(values);
    }
    evaluateCpu = threadSeconds() - evaluateStart;

    const double frame = median(frameTimes);
    const double floor = passThroughFrameSeconds(std::max(30, frames / 5));
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("%d frames at 1280x720, LP_NUM_THREADS=%s\n\n", frames, threads ? threads : "(default)");
    std::printf("  frame (update + draw), median       %9.2f ms\n", frame * 1e3);
    std::printf("  twelve pass-through runs, median    %9.2f ms\n", floor * 1e3);
    std::printf("  ratio                               %9.2f\n", frame / floor);
    std::printf("  update's work outside GL, per frame %9.2f us CPU\n", evaluateCpu / (frames - 1) * 1e6);
    std::printf("  main thread in update and draw      %9.2f ms CPU per frame (GL calls included)\n",
                updateCpu / (frames - 1) * 1e3);
    std::printf("  peak resident memory                %9.1f MiB\n", double(peakResidentKiB()) / 1024);
    std::printf("\nafter the first frame, in the %d frames that follow it:\n", frames - 1);
    const long ours = counted.heapAllocations - counted.driverAllocations;
    std::printf("  GL objects created:                       %ld (goal 0)\n", counted.glObjects);
    std::printf("  heap allocations by the piece and toolkit: %ld (goal 0)\n", ours);
    std::printf("  heap allocations inside the GL driver:    %ld\n", counted.driverAllocations);
    return counted.glObjects == 0 && ours == 0 ? 0 : 1;
}

// The piece in its window, playing its music, for a while.
class TimedApp : public ofApp {
public:
    explicit TimedApp(double seconds) : length(seconds) {}
    void setup() override {
        ofApp::setup();
        started = Clock::now();
    }
    void update() override {
        // The position is read first thing in update.
        const double wall = secondsSince(started);
        ofApp::update();
        const double drift = double(musicSeconds) - wall;
        if (frames == 0) firstDrift = drift;
        largestDrift = std::max(largestDrift, std::abs(drift - firstDrift));
        lastDrift = drift;
        ++frames;
        if (wall >= length) report(wall);
    }

private:
    [[noreturn]] void report(double wall) const {
        std::printf("window, %.0f s of the piece with its music%s\n\n", wall, music.isLoaded() ? "" : " (NOT LOADED)");
        std::printf("  frames per second reached                 %8.2f\n", frames / wall);
        std::printf("  music position minus wall clock, first    %8.1f ms\n", firstDrift * 1e3);
        std::printf("  the same, last                            %8.1f ms\n", lastDrift * 1e3);
        std::printf("  largest change of it over the run         %8.1f ms\n", largestDrift * 1e3);
        std::fflush(stdout);
        // The window's teardown is not what is measured.
        std::quick_exit(0);
    }

    double length;
    Clock::time_point started;
    int frames = 0;
    double firstDrift = 0, lastDrift = 0, largestDrift = 0;
};

const std::string tool = "app_bench";

const char help[] = R"(Usage: app_bench [--frames N | --window SECONDS]

The cost of the piece's frame at 1280x720, in-process.
  --frames N        the piece's update and draw offscreen, N frames
                    (default 300), against twelve pass-through runs
  --window SECONDS  the piece in its window with its music for SECONDS:
                    frame rate and clock drift
Run it from bin/, where the track files are, under a display
(tests/xsession.sh).

Environment: LP_NUM_THREADS sets the software renderer's threads.

)" TOOL_EXIT_CODES_HELP;

const ToolOption benchOptions[] = {{"frames", "N"}, {"window", "SECONDS"}};
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, benchOptions, line)) return *stop;
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    int frames = 300, seconds = 0;
    for (const char* option : {"frames", "window"}) {
        int& value = std::string(option) == "frames" ? frames : seconds;
        if (line.has(option) && (!parseToolNumber(line.value(option), value) || value < 2 || value > 100000))
            return toolUsageError(tool, std::string("--") + option + " takes a whole number from 2 to 100000, not '" +
                                            line.value(option) + "'");
    }
    if (seconds == 0) return offscreen(frames);
    ofSetupOpenGL(1280, 720, OF_WINDOW);
    ofRunApp(new TimedApp(double(seconds)));
    return 0;
}
