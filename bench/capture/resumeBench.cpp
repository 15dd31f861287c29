// What capture --resume costs before it renders: its manifest (the SHA-256
// of the track files, data/, the passes' programs and capture itself) and
// the check of every frame already in the folder, for a folder of 6000
// frames; against rendering and writing frames to PNG, in the same run.
//
//   build/bench/capture/resume_bench [FRAMES]   (default 6000)
//
// The folder is made without rendering its frames: one picture of the
// piece's size written as capture writes a frame, copied to every frame's
// name (the check reads each file's chunk headers, not its pixels, so its
// cost is that of the file and not of the picture). Renders headless for
// the comparison: needs no display.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "captureResume.h"
#include "frameOutputs.h"
#include "frameWriter.h"
#include "ofHeadless.h"
#include "ofImageFile.h"
#include "pieceRenderer.h"
#include "toolCommandLine.h"

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;
const std::string tool = "resume_bench";
constexpr int64_t renderedFrames = 6;

const char help[] = R"(Usage: resume_bench [FRAMES]

Makes a folder of FRAMES frames (default 6000) with its manifest, as
capture --resume leaves one, in the temporary folder, and times what
capture --resume does with it before rendering: the manifest, then the
check of every frame; then times 6 frames rendered and written to PNG,
and prints the ratio. Removes the folder at the end.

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

    // One picture of the piece's size, with a gradient, as every frame.
    Picture picture(size_t(PieceRenderer::width) * PieceRenderer::height * 3);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = (unsigned char)(i * 7 / 3);
    const std::string first = (folder / PngFolder::fileName(0)).string();
    check(ofSavePngFile(first, PieceRenderer::width, PieceRenderer::height, 3, picture.data(), error), error);
    for (int64_t k = 1; k < frames; ++k) fs::copy_file(first, folder / PngFolder::fileName(k));
    const RenderSources sources{resumeManifestTitle, renderSettings(options, all), PIECE_BIN_DIR, true, ""};
    ResumePlan plan;
    check(makeManifest(sources, plan.manifest, error), error);
    ResumeManifest written;
    check(writeResumeManifest(options, plan, written, error), error);

    // Each measured three times; the least is what the work itself costs.
    double manifest = 1e9, whole = 1e9;
    for (int round = 0; round < 3; ++round) {
        Clock::time_point start = Clock::now();
        std::string text;
        check(makeManifest(sources, text, error), error);
        manifest = std::min(manifest, since(start));
        start = Clock::now();
        check(planResume(options, all, plan, error) == 0, error);
        whole = std::min(whole, since(start));
        check(plan.kept == frames, "not every frame was kept");
    }

    fs::current_path(PIECE_BIN_DIR);
    ofSetupHeadlessGL();
    const fs::path rendered = folder / "rendered";
    PieceRenderer renderer(60, true);
    PngFolder png(rendered.string() + "/", {1800, 1800 + renderedFrames});
    check(png.open(error), error);
    const Clock::time_point start = Clock::now();
    {
        FrameWriter writer({&png});
        renderer.render({{1800, 1800 + renderedFrames}},
                        [&](int64_t frame, Picture& p) { return writer.push(frame, p); });
        check(writer.finish(error), error);
    }
    const double perFrame = since(start) / double(renderedFrames);
    png.discard();
    ofCloseHeadlessGL();
    fs::remove_all(folder);

    std::printf("%d frames kept: manifest %.1f ms, manifest and the check of every frame %.1f ms (%.1f us a frame)\n",
                frames, manifest * 1e3, whole * 1e3, (whole - manifest) / frames * 1e6);
    std::printf("a frame rendered and written to PNG: %.0f ms; resuming the folder costs %.2f frames' rendering\n",
                perFrame * 1e3, whole / perFrame);
    return 0;
}
