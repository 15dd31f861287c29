#include "renderManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "passRegistry.h"
#include "pieceConstants.h"
#include "syncSource.h"
#include "toolFiles.h"
#include "toolHash.h"

namespace fs = std::filesystem;

namespace {
// The SHA-256 of the file's bytes, read through one descriptor.
bool hashFile(const std::string& path, std::string& hash, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = cannotRead(path, std::strerror(errno));
        return false;
    }
    const int fault = sha256OfFile(fd, hash);
    ::close(fd);
    if (fault != 0) error = cannotRead(path, std::strerror(fault));
    return fault == 0;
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

// Every track file the piece reads; one it lacks is "none", as the piece
// then takes its track for 0.
bool trackLines(const std::string& folder, std::string& lines, std::string& error) {
    for (const char* track : trackNames) {
        const std::string name = trackFileName(trackSetName, track), path = folder + "/" + name;
        std::error_code fault;
        if (!fs::exists(path, fault)) {
            lines += "track " + name + " none\n";
            continue;
        }
        if (!fileLine("track", name, path, lines, error)) return false;
    }
    return true;
}

// The texts each pass is compiled from, as built in.
void passLines(std::string& lines) {
    for (const std::string& name : passNames()) {
        const std::unique_ptr<ofxFXObject> pass = makePass(name);
        Sha256 sha;
        sha.add(pass->fragmentSource);
        sha.add("\0", 1); // so that no text moved from one to the other hashes the same
        sha.add(pass->vertexSource);
        lines += "pass " + name + " " + sha.hexDigest() + "\n";
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool namesAFile(const std::string& line) {
    for (const char* kind : {"track ", "data ", "pass ", "program "})
        if (line.starts_with(kind)) return true;
    return false;
}

// What a manifest line is about: its kind and name ("setting fps", "track
// sync_s3.track").
std::string subject(const std::string& line) {
    const size_t first = line.find(' ');
    if (first == std::string::npos) return line;
    return line.substr(0, line.find(' ', first + 1));
}

// "setting fps 60" as "fps 60".
std::string settingText(const std::string& line) { return line.substr(line.find(' ') + 1); }

std::string fileChanged(const std::string& about, const std::string& what) {
    const std::string kind = about.substr(0, about.find(' ')), name = about.substr(about.find(' ') + 1);
    if (kind == "pass") return "the program of pass " + name + " has changed since " + what + " were rendered";
    return name + " has changed since " + what + " were rendered";
}
} // namespace

bool makeManifest(const RenderSources& sources, std::string& manifest, std::string& error) {
    std::string lines = sources.title + "\n";
    for (const auto& [name, value] : sources.settings) lines += "setting " + name + " " + value + "\n";
    if (sources.readsTracks && !trackLines(sources.pieceFolder, lines, error)) return false;
    const std::string data = sources.pieceFolder + "/data";
    for (const std::string& name : filesIn(data))
        if (!fileLine("data", name, data + "/" + name, lines, error)) return false;
    passLines(lines);
    // Last, so that a change of the programs or the data is named as that:
    // the binary changes with every build of the renderer.
    const std::string renderer = sources.renderer.empty() ? "/proc/self/exe" : sources.renderer;
    if (!fileLine("program", "capture", renderer, lines, error)) return false;
    manifest = lines;
    return true;
}

std::optional<std::string> readManifest(const std::string& path, const std::string& title, std::string& error) {
    // A frames folder's manifest holds a line for each frame: some 80
    // bytes, 12 MB for ten minutes at 240 fps.
    constexpr size_t maxManifestBytes = size_t(64) << 20;
    error.clear();
    std::error_code fault;
    if (!fs::exists(fs::symlink_status(path, fault))) return std::nullopt;
    std::string text, readFault;
    if (!checkReadable(path, readFault)) {
        error = readFault;
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char block[4096];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, block, sizeof block)) > 0 && text.size() < maxManifestBytes;)
        text.append(block, size_t(got));
    if (fd >= 0) ::close(fd);
    if (!text.starts_with(title + "\n")) {
        error = path + " is not a manifest of " + title.substr(0, title.rfind(' ')) + " (its first line is not '" +
                title + "')";
        return std::nullopt;
    }
    return text;
}

std::string manifestChange(const std::string& kept, const std::string& now, const std::string& what) {
    const std::vector<std::string> before = linesOf(kept), after = linesOf(now);
    for (const std::string& line : after) {
        if (std::find(before.begin(), before.end(), line) != before.end()) continue;
        const std::string about = subject(line);
        const auto old =
            std::find_if(before.begin(), before.end(), [&](const std::string& b) { return subject(b) == about; });
        if (old == before.end()) return what + " were rendered without " + about;
        if (namesAFile(line)) return fileChanged(about, what);
        return what + " were rendered with " + settingText(*old) + ", this run has " + settingText(line);
    }
    for (const std::string& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end())
            return what + " were rendered with " + subject(line) + ", which this run has not";
    return "the manifests differ";
}
