// Shared by the capture tests: the piece's folder, PNG files read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "temporaryFolder.h"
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
