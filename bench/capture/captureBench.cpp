// What capturing costs: the same frames of the piece rendered as the window
// renders them (update with twelve runs, and draw) and kept nowhere; the
// same with the six unseen runs left out; those updates alone, without the
// draw; and the frames captured to video in each codec (six runs, drawn,
// read back, encoded by ffmpeg, the music muxed in at the end): H.264 as
// by default, H.264 in 4:4:4, H.265 and lossless FFV1.
//
//   build/bench/capture/capture_bench [FRAMES [FIRST_FRAME]]   (default 300 from frame 1800, 30 s in)
//   LP_NUM_THREADS=2 build/bench/capture/capture_bench
//
// Renders headless, so it needs no display. Prints frames per second for
// each case and the ratios, from one run. The machine's other work changes
// from second to second, so the three cases take turns in blocks of frames
// (each with a piece of its own, kept between its blocks), and each case's
// time is the sum of its blocks: a busy spell slows all three alike. Set-up
// and the five frames the first one depends on are not timed; the final
// mux of the video is.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "encodingChoice.h"
#include "frameOutputs.h"
#include "frameWriter.h"
#include "ofDataPath.h"
#include "ofGL.h"
#include "ofHeadless.h"
#include "pieceRenderer.h"
#include "toolCommandLine.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int64_t blockFrames = 20;
const std::string tool = "capture_bench";

const char help[] = R"(Usage: capture_bench [FRAMES [FIRST_FRAME]]

Renders FRAMES frames of the piece (default 300) from frame FIRST_FRAME
(default 1800, 30 s in) seven ways, in turn in blocks of 20 frames: twelve
runs and draw as the window does, six runs and draw, six runs without the
draw, and six runs captured with the music to H.264 in MP4 (the default),
H.264 4:4:4, H.265 and FFV1 (scratch files in the temporary folder,
removed at the end). Prints frames per second for each and their ratios.
Renders headless: needs no display.

Environment: LP_NUM_THREADS sets the software renderer's threads.

)" TOOL_EXIT_CODES_HELP;

void check(bool ok, const std::string& error) {
    if (ok) return;
    std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
    std::exit(1);
}

enum Work { updateOnly, updateAndDraw, capture };

struct Case {
    const char* name;
    std::unique_ptr<PieceRenderer> renderer;
    Work work;
    std::unique_ptr<VideoFile> video = {};
    std::unique_ptr<FrameWriter> writer = {};
    double seconds = 0;

    // Renders the frames, adding the time they take (to the GL's finish).
    void run(FrameSpan frames) {
        const Clock::time_point start = Clock::now();
        if (work == capture)
            renderer->render({frames}, [&](int64_t frame, Picture& p) { return writer->push(frame, p); });
        else
            renderer->renderWithoutReadBack({frames}, work == updateAndDraw);
        glFinish();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    void finish(int64_t frames) {
        if (!video) return;
        const Clock::time_point start = Clock::now();
        std::string error;
        check(writer->finish(error), error);
        check(writer->written() == frames, "not every frame reached the video");
        check(video->close(frames, error), error);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
};
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, {}, line)) return *stop;
    if (line.operands.size() > 2) return toolUsageError(tool, "expected at most FRAMES and FIRST_FRAME");
    int frames = 300, from = 1800;
    if (line.operands.size() > 0 && (!parseToolNumber(line.operands[0], frames) || frames <= 0))
        return toolUsageError(tool, "FRAMES needs a positive whole number, not '" + line.operands[0] + "'");
    if (line.operands.size() > 1 && (!parseToolNumber(line.operands[1], from) || from < 0))
        return toolUsageError(tool, "FIRST_FRAME needs a whole number from 0, not '" + line.operands[1] + "'");
    const int64_t count = frames, first = from;
    std::filesystem::current_path(PIECE_BIN_DIR); // the track files
    ofSetupHeadlessGL();
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("%lld frames from frame %lld, LP_NUM_THREADS=%s, %s, blocks of %lld frames in turn\n", (long long)count,
                (long long)first, threads ? threads : "(default)",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), (long long)blockFrames);

    struct Encoding {
        const char* name;
        EncodingChoice choice; // its container set from the file's name below
        const char* extension;
    };
    EncodingChoice fullChroma, h265, ffv1;
    fullChroma.pixFmt = "yuv444p";
    h265.codec = VideoCodec::h265;
    ffv1.codec = VideoCodec::ffv1;
    Encoding encodings[] = {{"captured to H.264 (default)", {}, ".mp4"},
                            {"captured to H.264 4:4:4", fullChroma, ".mp4"},
                            {"captured to H.265", h265, ".mp4"},
                            {"captured to FFV1", ffv1, ".mkv"}};
    constexpr int videoCases = int(std::size(encodings));
    Case cases[3 + videoCases];
    cases[0] = {"twelve runs and draw", std::make_unique<PieceRenderer>(60, false), updateAndDraw};
    cases[1] = {"six runs and draw", std::make_unique<PieceRenderer>(60, true), updateAndDraw};
    cases[2] = {"six runs, no draw", std::make_unique<PieceRenderer>(60, true), updateOnly};
    std::vector<std::string> files;
    for (int i = 0; i < videoCases; ++i) {
        Encoding& encoding = encodings[i];
        Case& video = cases[3 + i];
        video = {encoding.name, std::make_unique<PieceRenderer>(60, true), capture};
        files.push_back((std::filesystem::temp_directory_path() /
                         ("capture-bench-" + std::to_string(getpid()) + "-" + std::to_string(i) + encoding.extension))
                            .string());
        std::string fault;
        check(checkEncodingChoice(encoding.choice, files.back(), fault), fault);
        video.video = std::make_unique<VideoFile>(files.back(), 60, first, ofToDataPath("music.mp3"), encoding.choice);
        check(video.video->open(fault), fault);
        video.writer = std::make_unique<FrameWriter>(std::vector<FrameOutput*>{video.video.get()});
    }

    // Untimed: the frames the first one depends on, so that each timed
    // frame is one update.
    if (first > 0)
        for (Case& c : cases) c.renderer->frames().renderTo(first - 1);
    for (int64_t at = first; at < first + count; at += blockFrames) {
        const int64_t end = std::min(first + count, at + blockFrames);
        for (Case& c : cases) c.run({at, end});
    }
    for (Case& c : cases) c.finish(count);
    for (const std::string& file : files) std::filesystem::remove(file);

    const auto fps = [&](const Case& c) { return double(count) / c.seconds; };
    std::printf("%-28s %6.2f fps\n", cases[0].name, fps(cases[0]));
    std::printf("%-28s %6.2f fps  (%.2f x the twelve; goal >= 1.9)\n", cases[1].name, fps(cases[1]),
                cases[0].seconds / cases[1].seconds);
    std::printf("%-28s %6.2f fps  (%.2f x the twelve with draw)\n", cases[2].name, fps(cases[2]),
                cases[0].seconds / cases[2].seconds);
    for (int i = 0; i < videoCases; ++i) {
        const Case& video = cases[3 + i];
        std::printf("%-28s %6.2f fps  (%+.1f %% time over six runs and draw%s; %+.1f %% over six runs "
                    "without draw)\n",
                    video.name, fps(video), 100.0 * (video.seconds / cases[1].seconds - 1.0),
                    i == 0 ? ", goal <= 10 %" : "", 100.0 * (video.seconds / cases[2].seconds - 1.0));
    }
    for (Case& c : cases) c.renderer.reset();
    ofCloseHeadlessGL();
    return 0;
}
