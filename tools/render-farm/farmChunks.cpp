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
const char manifestTitle[] = "render-farm chunks 1";

// FNV-1a over the file's bytes: enough to tell a changed file from the same
// one, which is all the manifest asks of it.
bool hashFile(const std::string& path, std::string& hash, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = cannotRead(path, std::strerror(errno));
        return false;
    }
    uint64_t value = 0xcbf29ce484222325ull;
    char block[1 << 16];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
            value ^= static_cast<unsigned char>(block[i]);
            value *= 0x100000001b3ull;
        }
    }
    if (file.bad()) {
        error = cannotRead(path, "a read failed");
        return false;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    hash = text;
    return true;
}

// The regular files directly in folder, sorted by name.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code fault;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, fault))
        if (entry.is_regular_file(fault)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool fileLine(const std::string& kind, const std::string& name, const std::string& path, std::string& lines,
              std::string& error) {
    std::string hash;
    if (!hashFile(path, hash, error)) return false;
    lines += kind + " " + name + " " + hash + "\n";
    return true;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool namesAFile(const std::string& line) {
    return line.starts_with("track ") || line.starts_with("data ") || line.starts_with("program ");
}

// What a manifest line is about: its first word, and for a file its name.
std::string subject(const std::string& line) {
    const size_t first = line.find(' ');
    if (first == std::string::npos) return line;
    return namesAFile(line) ? line.substr(0, line.find(' ', first + 1)) : line.substr(0, first);
}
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

bool chunkManifest(const ManifestSources& sources, std::string& manifest, std::string& error) {
    const FarmOptions& options = sources.options;
    std::string lines = std::string(manifestTitle) + "\n";
    lines += "frames " + std::to_string(sources.all.first) + " to " + std::to_string(sources.all.end) + " at " +
             std::to_string(options.fps) + " fps\n";
    lines += "chunks " + std::to_string(options.chunks) + "\n";
    lines += "encoding " + describeEncoding(options.encoding) + "\n";
    lines += std::string("tracks ") + (options.noTracks ? "none" : "read") + "\n";
    if (!options.noTracks)
        for (const std::string& name : filesIn(sources.pieceFolder))
            if (name.ends_with(".track") && !fileLine("track", name, sources.pieceFolder + "/" + name, lines, error))
                return false;
    const std::string data = sources.pieceFolder + "/data";
    for (const std::string& name : filesIn(data))
        if (!fileLine("data", name, data + "/" + name, lines, error)) return false;
    if (!fileLine("program", "capture", sources.capture, lines, error)) return false;
    manifest = lines;
    return true;
}

std::optional<std::string> readKeptManifest(const std::string& folder, std::string& error) {
    std::error_code fault;
    if (!fs::exists(fs::symlink_status(folder, fault))) return std::nullopt;
    const std::string path = manifestPath(folder);
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (fs::is_directory(folder, fault) && file) text << file.rdbuf();
    if (!text.str().starts_with(std::string(manifestTitle) + "\n")) {
        error = folder + " is there but holds no chunks of render-farm's (no manifest in it): move it away";
        return std::nullopt;
    }
    return text.str();
}

std::string manifestChange(const std::string& kept, const std::string& now) {
    const std::vector<std::string> before = linesOf(kept), after = linesOf(now);
    for (const std::string& line : after) {
        if (std::find(before.begin(), before.end(), line) != before.end()) continue;
        const std::string about = subject(line);
        const auto old =
            std::find_if(before.begin(), before.end(), [&](const std::string& b) { return subject(b) == about; });
        if (old == before.end()) return "the kept chunks were rendered without " + about;
        if (namesAFile(line))
            return about.substr(about.find(' ') + 1) + " has changed since the kept chunks were rendered";
        return "the kept chunks were rendered with '" + *old + "', this run has '" + line + "'";
    }
    for (const std::string& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end())
            return "the kept chunks were rendered with " + subject(line) + ", which is gone";
    return "the manifests differ";
}
