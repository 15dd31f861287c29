#include "farmChunks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "toolCommandLine.h"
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

KeptFolderLock::~KeptFolderLock() {
    if (fd < 0) return;
    // Still held, so no other farm has put anything in it since.
    if (made || owned) ::rmdir(path.c_str());
    ::close(fd);
}

bool KeptFolderLock::take(const std::string& folder, bool (*stop)(), std::string& error) {
    bool told = false;
    while (!stop()) {
        made = ::mkdir(folder.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            error = "cannot make " + folder + "/: " + std::strerror(errno);
            return false;
        }
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) {
            if (errno == ENOENT) continue; // removed by the farm before us: made again
            error = "cannot open " + folder + "/: " + std::strerror(errno);
            return false;
        }
        if (::flock(held, LOCK_EX | LOCK_NB) == 0) {
            struct stat opened {
            }, named{};
            if (::fstat(held, &opened) == 0 && ::lstat(folder.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                opened.st_ino == named.st_ino) {
                path = folder;
                fd = held;
                return true;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "cannot lock " + folder + "/: " + std::strerror(errno);
            ::close(held);
            return false;
        } else if (!told) {
            toolNote("render-farm",
                     "another render-farm writes the same video; waiting for it to end (it holds " + folder + "/)");
            told = true;
        }
        ::close(held);
        ::usleep(200 * 1000);
    }
    return false;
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
