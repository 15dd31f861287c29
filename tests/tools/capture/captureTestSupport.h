// Shared by the capture tests: the piece's folder, PNG files read back,
// temporary folders.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "testFiles.h"

// Runs the test in the piece's folder, where the track files are.
class InPieceFolder {
public:
    InPieceFolder() : previous(std::filesystem::current_path()) { std::filesystem::current_path(PIECE_BIN_DIR); }
    ~InPieceFolder() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

// 8-bit RGB, top row first; empty when the file cannot be read.
inline std::vector<unsigned char> readPng(const std::string& path, int& width, int& height) {
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!pixels) return {};
    std::vector<unsigned char> rgb(pixels, pixels + size_t(width) * size_t(height) * 3);
    stbi_image_free(pixels);
    return rgb;
}

// The name capture gives frame k in a folder.
inline std::string frameFile(int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", (long long)frame);
    return name;
}

// A new, empty folder, removed with everything in it on destruction.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "capture-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : std::filesystem::directory_iterator(path)) list.push_back(entry.path().filename());
        std::sort(list.begin(), list.end());
        return list;
    }
    std::filesystem::path path;
};
