// What capture --resume costs before it renders: its manifest (the SHA-256
// of the track files, data/, the passes' programs and capture itself) and
// the check of every frame already in the folder (the SHA-256 of each
// frame's file against the one the manifest recorded), for a folder of
// 6000 frames; against rendering and writing those frames to PNG, as a
// share of it.
//
//   build/bench/capture/resume_bench [FRAMES]   (default 6000)
//
// A few frames are rendered and written, timed; the folder is then made of
// one of them under every frame's name (hard links: the check reads every
// byte of each name, so its cost is the file's size, not the picture's),
// with the manifest and a digest line for each, as capture --resume leaves
// it. The files are in the page cache, as after a run that just stopped;
// a folder read from disk adds the disk's time. Renders headless: needs no
// display.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "captureResume.h"
#include "frameOutputs.h"
#include "frameWriter.h"
#include "ofHeadless.h"
#include "pieceRenderer.h"
#include "toolCommandLine.h"
#include "toolHash.h"

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;
const std::string tool = "resume_bench";
constexpr int64_t renderedFrames = 6;

const char help[] = R"(Usage: resume_bench [FRAMES]

Renders 6 frames and writes them to PNG, timed; then makes a folder of
FRAMES frames (default 6000) with its manifest and each frame's digest, as
capture --resume leaves one, in the temporary folder, and times what
capture --resume does with it before rendering: the manifest, then the
check of every frame's digest. Prints each, and the check as a share of
the time it takes to render the frames it keeps. Removes the folder at the
end.

)" TOOL_EXIT_CODES_HELP;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void check(bool ok, const std::string& error) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), error.c_str());
    std::exit(1);
}
} // namespace

int main(int argc, char** argv) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, help, argc, argv, {}, line)) return *stop;
    int frames = 6000;
    if (!line.operands.empty() && (!parseToolNumber(line.operands[0], frames) || frames <= 0))
        return toolUsageError(tool, "FRAMES needs a positive whole number, not '" + line.operands[0] + "'");
    const fs::path folder = fs::temp_directory_path() / ("resume-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    CaptureOptions options;
    options.fps = 60;
    options.to = Seconds{int64_t(frames) * 1'000'000 / 60};
    options.out = folder.string() + "/";
    options.resume = true;
    options.trackFolder = PIECE_BIN_DIR;
    const FrameSpan all{0, frames};
    std::string error;

    // A few frames rendered and written, as a resumed run renders them.
    const fs::path previous = fs::current_path();
    fs::current_path(PIECE_BIN_DIR);
    ofSetupHeadlessGL();
    const fs::path rendered = folder / "rendered";
    const FrameSpan some{1800, 1800 + renderedFrames};
    PieceRenderer renderer(60, true);
    PngFolder png(rendered.string() + "/", some, true);
    check(png.open(error), error);
    const Clock::time_point start = Clock::now();
    {
        FrameWriter writer({&png});
        renderer.render({some}, [&](int64_t frame, Picture& p) { return writer.push(frame, p); });
        check(writer.finish(error), error);
    }
    const double perFrame = since(start) / double(renderedFrames);
    png.discard();
    ofCloseHeadlessGL();
    fs::current_path(previous);

    // The folder: one rendered frame under every name, each with its line.
    const fs::path one = rendered / PngFolder::fileName(some.first);
    const int fd = ::open(one.c_str(), O_RDONLY | O_CLOEXEC);
    std::string digest;
    check(fd >= 0 && sha256OfFile(fd, digest) == 0, "cannot read " + one.string());
    ::close(fd);
    const RenderSources sources{resumeManifestTitle, renderSettings(options, all), PIECE_BIN_DIR, true, ""};
    ResumePlan plan;
    check(makeManifest(sources, plan.manifest, error), error);
    for (int64_t k = 0; k < frames; ++k) {
        fs::create_hard_link(one, folder / PngFolder::fileName(k));
        plan.keptDigests += PngFolder::digestLine(PngFolder::fileName(k), digest);
    }
    {
        ResumeManifest written;
        check(writeResumeManifest(options, plan, written, error), error);
    }

    // Each measured three times; the least is what the work itself costs.
    double manifest = 1e9, whole = 1e9;
    for (int round = 0; round < 3; ++round) {
        Clock::time_point begin = Clock::now();
        std::string text;
        check(makeManifest(sources, text, error), error);
        manifest = std::min(manifest, since(begin));
        begin = Clock::now();
        check(planResume(options, all, plan, error) == 0, error);
        whole = std::min(whole, since(begin));
        check(plan.kept == frames, "not every frame was kept");
    }
    const double perCheck = (whole - manifest) / frames;
    const uintmax_t bytes = fs::file_size(one);
    fs::remove_all(folder);

    std::printf("%d frames kept (%.2f MB each): manifest %.1f ms, manifest and the digest of every frame %.1f ms "
                "(%.2f ms a frame)\n",
                frames, double(bytes) / 1e6, manifest * 1e3, whole * 1e3, perCheck * 1e3);
    std::printf("a frame rendered and written to PNG: %.0f ms; the digest check costs %.2f%% of rendering the frames "
                "it keeps\n",
                perFrame * 1e3, 100 * perCheck / perFrame);
    return 0;
}
