/*
 * Resolves file names against a data folder, by default the one beside the executable that Linux's
 * /proc/self/exe link names.
 */
#include "ofDataPath.h"

#include <filesystem>
#include <system_error>

std::string ofExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

namespace {
std::string& dataRoot() {
    // Found on first use, then kept until ofSetDataFolder() replaces it.
    static std::string root = ofExecutableDir() + "/data/";
    return root;
}
} // namespace

std::string ofToDataPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return dataRoot() + name;
}

void ofSetDataFolder(const std::string& folder) { dataRoot() = folder + "/"; }
