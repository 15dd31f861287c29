#include "capture.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "captureEstimate.h"
#include "captureResume.h"
#include "frameChecksums.h"
#include "frameOutputs.h"
#include "frameWriter.h"
#include "ofAppRunner.h"
#include "ofDataPath.h"
#include "ofHeadless.h"
#include "pieceRenderer.h"
#include "pieceText.h"
#include "progress.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolInterrupt.h"
#include "toolPieceFolder.h"

namespace fs = std::filesystem;

namespace {
// A line on stderr. Its names and ffmpeg's words are outside text.
void say(const std::string& message) { toolNote("capture", message); }

int fail(int status, const std::string& message) {
    say(message);
    if (status == toolInterrupted) stopReported();
    return status;
}

// The deadline's, or a second stop's.
const char* const overdueStop =
    "stopped; ffmpeg had not finished the video in time, so it was killed and the video is not kept "
    "(--stop-within gives it longer)";

// An output that failed after a stop: the stop is what the exit status
// tells, and a deadline that killed ffmpeg is why.
int failAfter(const std::string& error) {
    if (!interruptRequested()) return fail(toolBadInput, error);
    return fail(toolInterrupted, stopOverdue() ? overdueStop : "stopped; " + error);
}

// A stop, however the encoder behaves, ends the capture in time
// (toolInterrupt.h).
void installSignals() {
    onInterrupt(InterruptPolicy::finishAndKeep);
    // A child that stops reading, or a full file, is an error to report,
    // not a reason to die.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

// The piece's folder for the tracks and the music; 0 or the status to
// fail with. Each track file it lacks is told; one it cannot read stops
// the run.
int usePieceFolder(CaptureOptions& options) {
    PieceFolder piece;
    std::string fault;
    if (!findPieceFolder("capture", options.piece, piece, fault)) return fail(toolBadInput, fault);
    if (!options.noTracks) {
        if (std::optional<std::string> bad = trackFilesFault(piece.path)) return fail(toolBadInput, *bad);
        for (const std::string& warning : missingTrackFileWarnings(piece.path)) say(warning);
    }
    options.trackFolder = piece.path;
    ofSetDataFolder(piece.dataFolder());
    return toolDone;
}

struct Outputs {
    std::unique_ptr<FrameOutput> frames; // the video or the PNG files
    PngFolder* folder = nullptr;         // frames, when they are PNG files
    std::unique_ptr<ContactSheet> sheet;
    std::unique_ptr<FrameChecksums> checksums;

    std::vector<FrameOutput*> all() const {
        std::vector<FrameOutput*> list;
        if (frames) list.push_back(frames.get());
        if (sheet) list.push_back(sheet.get());
        if (checksums) list.push_back(checksums.get());
        return list;
    }
    void discard() const {
        for (FrameOutput* output : all()) output->discard();
    }
};

Outputs makeOutputs(const CaptureOptions& options, FrameSpan mine, const std::vector<int64_t>& cells, int durationMS) {
    Outputs outputs;
    if (options.videoOut()) {
        std::string music;
        if (durationMS > 0)
            music = ofToDataPath(pieceMusicFile);
        else
            say("warning: the music did not load, so the video has no sound");
        outputs.frames = std::make_unique<VideoFile>(options.out, options.fps, mine.first, music, options.encoding);
    } else if (options.stillOut()) {
        outputs.frames = std::make_unique<StillPicture>(options.out, mine.first, options.frameFormat);
    } else if (!options.out.empty()) {
        auto folder = std::make_unique<PngFolder>(options.out, mine, options.resume, options.frameFormat);
        outputs.folder = folder.get();
        outputs.frames = std::move(folder);
    }
    if (!options.contactSheet.empty())
        outputs.sheet = std::make_unique<ContactSheet>(options.contactSheet, cells, options.fps);
    if (!options.checksums.empty()) outputs.checksums = std::make_unique<FrameChecksums>(options.checksums);
    return outputs;
}

// Stops at the first output that fails, leaving its message in error, and discards all of them so
// that one opened earlier does not stay behind.
bool openOutputs(const Outputs& outputs, std::string& error) {
    for (FrameOutput* output : outputs.all())
        if (!output->open(error)) {
            outputs.discard();
            return false;
        }
    return true;
}

// Every frame for the video, the PNG files or the checksums; for a contact
// sheet alone, only its cells.
std::vector<FrameSpan> wantedFrames(const Outputs& outputs, FrameSpan mine, const std::vector<int64_t>& cells) {
    if (outputs.frames || outputs.checksums) return {mine};
    std::vector<FrameSpan> spans;
    spans.reserve(cells.size());
    for (int64_t cell : cells) spans.push_back({cell, cell + 1});
    return spans;
}

// Whether file's folder is one that opening the frames' folder makes (it,
// or one above it), which is not there yet.
bool madeByFrames(const Outputs& outputs, const CaptureOptions& options, const std::string& file) {
    std::error_code ignored;
    const fs::path folder = fs::absolute(file, ignored).parent_path();
    if (!outputs.folder || fs::exists(folder, ignored)) return false;
    const fs::path frames = fs::weakly_canonical(fs::absolute(options.out, ignored).parent_path(), ignored);
    const fs::path made = fs::weakly_canonical(folder, ignored);
    return std::mismatch(made.begin(), made.end(), frames.begin(), frames.end()).first == made.end();
}

// Every output checked as the run opens it, in the same order: the
// frames' folder first, made with its parents, where the others may go.
bool checkOutputs(const Outputs& outputs, const CaptureOptions& options, std::string& error) {
    if (outputs.frames && !outputs.frames->check(error)) return false;
    const std::pair<FrameOutput*, const std::string*> others[] = {{outputs.sheet.get(), &options.contactSheet},
                                                                  {outputs.checksums.get(), &options.checksums}};
    for (const auto& [output, path] : others)
        if (output && !madeByFrames(outputs, options, *path) && !output->check(error)) return false;
    return true;
}

// What the run would render and write, on stdout, and nothing rendered;
// every output checked first as the run opens it, failing as it would.
int dryRun(const CaptureOptions& options, FrameSpan mine, const std::vector<int64_t>& cells, const ResumePlan& plan,
           const Outputs& outputs) {
    std::string error;
    if (!checkOutputs(outputs, options, error)) return fail(toolBadInput, error);
    if (options.resume && !checkResumeManifest(options, error)) return fail(toolBadInput, error);
    int64_t frames = options.out.empty() ? int64_t(cells.size()) : mine.count();
    std::printf("frames %lld to %lld at %d fps: %lld frames\n", (long long)mine.first, (long long)mine.end - 1,
                options.fps, (long long)mine.count());
    if (options.resume) {
        std::printf("%s\n", resumeSummary(options, mine, plan).c_str());
        frames -= plan.kept;
    }
    if (!options.contactSheet.empty()) std::printf("contact sheet: %zu cells\n", cells.size());
    const RenderEstimate estimate = estimateRender(frames, options.videoOut(), renderCores());
    std::printf("%s\n", estimate.text.c_str());
    return toolFinishStdout("capture", toolDone);
}

std::string joinDescriptions(const Outputs& outputs, int64_t written) {
    std::string text;
    for (FrameOutput* output : outputs.all()) text += (text.empty() ? "" : " and ") + output->describe(written);
    return text;
}
} // namespace

int runCapture(const CaptureOptions& options) {
    PieceRenderer renderer(options.fps, !options.allRuns, options.trackFolder, options.noTracks);
    if (!renderer.isReady()) return fail(toolBadInput, "cannot allocate the picture's framebuffer");
    FrameSpan all, mine;
    std::string error;
    if (const int status = selectCaptureFrames(options, renderer.musicDurationMS(), all, mine, error))
        return fail(status, error);
    if (const int status = checkOutputPaths(options, mine, error)) return fail(status, error);

    const std::vector<int64_t> cells = sheetFrames(mine, options.from.value_or(Seconds{}), options.every, options.fps);
    if (!options.contactSheet.empty() && !ContactSheet::fits(cells.size(), error)) return fail(toolBadUsage, error);
    ResumePlan plan;
    if (options.resume)
        if (const int status = planResume(options, mine, plan, error)) return fail(status, error);
    // Outlives the outputs: the frames' lines are written to it until the
    // last frame.
    ResumeManifest manifest;
    const Outputs outputs = makeOutputs(options, mine, cells, renderer.musicDurationMS());
    if (options.dryRun) return dryRun(options, mine, cells, plan, outputs);
    if (!openOutputs(outputs, error)) return fail(toolBadInput, error);
    if (options.resume) {
        // Before the first frame: every frame in the folder is then one
        // that the manifest tells of.
        if (!writeResumeManifest(options, plan, manifest, error)) {
            outputs.discard();
            return fail(toolBadInput, error);
        }
        outputs.folder->recordDigestsIn(manifest.fd);
        say(resumeSummary(options, mine, plan));
    }
    const std::vector<FrameSpan> wanted = options.resume ? plan.toRender : wantedFrames(outputs, mine, cells);
    int64_t total = 0;
    for (const FrameSpan& span : wanted) total += span.count();
    if (options.resume && total == 0) {
        outputs.discard();
        say("every frame is whole in " + options.out + " already; nothing to render");
        return toolDone;
    }

    Progress progress("capture", total);
    FrameWriter writer(outputs.all());
    if (outputs.frames && outputs.frames->wantsFloat())
        renderer.alsoInFloat([&](int64_t frame, ofFloatImage& picture) { outputs.frames->takeFloat(frame, picture); });
    renderer.render(
        wanted,
        [&](int64_t frame, Picture& picture) {
            if (!writer.push(frame, picture)) return false;
            progress.advance();
            return true;
        },
        interruptFlag());
    const bool written = writer.finish(error);
    progress.finish();
    if (!written) {
        outputs.discard();
        return failAfter(error);
    }
    const int64_t count = writer.written();
    const bool stopped = interruptRequested() && count < total;
    if (stopped && count == 0) {
        outputs.discard(); // waits for ffmpeg, which the deadline may have to kill
        return fail(toolInterrupted, stopOverdue() ? overdueStop : "stopped before the first frame; nothing written");
    }
    // Every output whole before any replaces what is there.
    for (FrameOutput* output : outputs.all())
        if (!output->finish(count, error)) {
            outputs.discard();
            return failAfter(error);
        }
    for (FrameOutput* output : outputs.all())
        if (!output->canPlace(stopped, error)) {
            outputs.discard();
            return fail(toolBadInput, error);
        }
    for (FrameOutput* output : outputs.all())
        if (!output->place(stopped, error)) {
            outputs.discard();
            return fail(toolBadInput, error);
        }
    if (stopped) {
        std::vector<std::string> untouched;
        for (FrameOutput* output : outputs.all())
            if (!output->leftAsItWas().empty()) untouched.push_back(output->leftAsItWas());
        std::string after;
        if (untouched.size() == 1) after = "; " + untouched[0] + " is as it was";
        if (untouched.size() > 1) {
            after = "; " + untouched[0];
            for (size_t i = 1; i < untouched.size(); ++i)
                after += (i + 1 == untouched.size() ? " and " : ", ") + untouched[i];
            after += " are as they were";
        }
        if (options.resume) after += "; the same command renders the rest";
        return fail(toolInterrupted, "stopped after " + std::to_string(count) + " of " + std::to_string(total) +
                                         " frames; kept them in " + joinDescriptions(outputs, count) + after);
    }
    say("wrote " + joinDescriptions(outputs, count));
    return toolDone;
}

int captureMain(int argc, char** argv) {
    installSignals();
    CaptureOptions options;
    if (const std::optional<int> stop = parseCaptureOptions(argc, argv, options)) return *stop;
    setStopDeadline(options.stopSeconds);
    if (const int status = usePieceFolder(options)) return status;
    const bool headless = options.headless || !ofHasDisplay();
    // The window's context needs a window, but nothing is shown in it.
    if (headless) {
        ofSetupHeadlessGL();
    } else {
        ofSetWindowFailureHint("--headless renders without a display");
        ofSetupOpenGL(16, 16, OF_WINDOW);
    }
    const int status = runCapture(options);
    if (headless) ofCloseHeadlessGL();
    return status;
}
