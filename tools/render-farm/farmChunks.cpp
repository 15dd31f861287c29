#include "farmChunks.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "toolFiles.h"

namespace fs = std::filesystem;

namespace {
const char manifestTitle[] = "render-farm chunks 2";
} // namespace

// The video's whole name and ".chunks", cut so that a name at the system's
// limit still gives a folder it can make.
std::string keptFolder(const std::string& out) {
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    return folder + nameWithin(out.substr(folder.size()), ".chunks", "");
}

std::string chunkFile(const std::string& folder, int chunk, VideoContainer container) {
    return folder + "/chunk-" + std::to_string(chunk) + "." + containerName(container);
}

std::string manifestPath(const std::string& folder) { return folder + "/manifest"; }

CaptureOptions chunkCapture(const FarmOptions& options) {
    CaptureOptions chunk;
    chunk.fps = options.fps;
    chunk.from = options.from;
    chunk.to = options.to;
    chunk.noTracks = options.noTracks;
    chunk.encoding = options.encoding;
    chunk.out = "chunk.mp4";
    return chunk;
}

bool chunkManifest(const ManifestSources& sources, std::string& manifest, std::string& error) {
    std::vector<RenderSetting> settings = renderSettings(chunkCapture(sources.options), sources.all);
    settings.emplace_back("chunks", std::to_string(sources.options.chunks));
    return makeManifest({manifestTitle, settings, sources.pieceFolder, !sources.options.noTracks, sources.capture},
                        manifest, error);
}

std::optional<std::string> readKeptManifest(const std::string& folder, std::string& error) {
    std::error_code fault;
    if (!fs::exists(fs::symlink_status(folder, fault))) return std::nullopt;
    std::optional<std::string> manifest;
    if (fs::is_directory(folder, fault)) manifest = readManifest(manifestPath(folder), manifestTitle, error);
    if (!manifest) {
        error = folder + " is there but holds no chunks of render-farm's (no manifest in it): move it away";
        return std::nullopt;
    }
    return manifest;
}
