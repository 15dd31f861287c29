#include "captureResume.h"

#include <sys/stat.h>

#include <filesystem>

#include "frameOutputs.h"
#include "toolFiles.h"

namespace fs = std::filesystem;

const char resumeManifestTitle[] = "capture frames 1";

namespace {

std::string folderOf(const CaptureOptions& options) {
    return options.out.back() == '/' ? options.out : options.out + "/";
}

std::string manifestFile(const CaptureOptions& options) { return folderOf(options) + PngFolder::manifestName; }

bool anyFrameIn(const std::string& folder, FrameSpan frames) {
    std::error_code fault;
    for (int64_t k = frames.first; k < frames.end; ++k)
        if (fs::exists(fs::symlink_status(folder + PngFolder::fileName(k), fault))) return true;
    return false;
}

// What a refused folder leaves the user to do.
std::string refused(const CaptureOptions& options, const std::string& why) {
    return "cannot resume " + folderOf(options) + ": " + why +
           "; nothing rendered (move the folder away, or run without --resume to render every frame afresh)";
}
} // namespace

int planResume(const CaptureOptions& options, FrameSpan mine, ResumePlan& plan, std::string& error) {
    const RenderSources sources{resumeManifestTitle, renderSettings(options, mine), options.trackFolder,
                                !options.noTracks, ""};
    if (!makeManifest(sources, plan.manifest, error)) return 1;
    const std::string folder = folderOf(options);
    const std::optional<std::string> kept = readManifest(manifestFile(options), resumeManifestTitle, error);
    if (!error.empty()) {
        error = refused(options, error);
        return 1;
    }
    if (kept && *kept != plan.manifest) {
        error = refused(options, manifestChange(*kept, plan.manifest, "the kept frames"));
        return 1;
    }
    if (!kept && anyFrameIn(folder, mine)) {
        error = refused(options, std::string("it holds frames but no ") + PngFolder::manifestName +
                                     ", so what they were rendered from is unknown");
        return 1;
    }
    plan.toRender.clear();
    plan.kept = 0;
    plan.broken.clear();
    for (int64_t k = mine.first; k < mine.end; ++k) {
        const std::string file = folder + PngFolder::fileName(k);
        if (kept && PngFolder::isWholeFrame(file)) {
            ++plan.kept;
            continue;
        }
        std::error_code fault;
        if (fs::exists(fs::symlink_status(file, fault))) plan.broken.push_back(k);
        if (!plan.toRender.empty() && plan.toRender.back().end == k)
            ++plan.toRender.back().end;
        else
            plan.toRender.push_back({k, k + 1});
    }
    return 0;
}

bool writeResumeManifest(const CaptureOptions& options, const ResumePlan& plan, std::string& error) {
    return writeOutputFile(manifestFile(options), plan.manifest, error);
}

std::string resumeSummary(const CaptureOptions& options, FrameSpan mine, const ResumePlan& plan) {
    int64_t toRender = 0;
    for (const FrameSpan& span : plan.toRender) toRender += span.count();
    std::string text = "resuming " + folderOf(options) + ": " + std::to_string(plan.kept) + " of " +
                       std::to_string(mine.count()) + " frames kept";
    if (!plan.broken.empty()) {
        text += " (" + PngFolder::fileName(plan.broken.front());
        if (plan.broken.size() > 1) text += " and " + std::to_string(plan.broken.size() - 1) + " more";
        text += " not whole, rendered again)";
    }
    return text + ", " + std::to_string(toRender) + " to render";
}
