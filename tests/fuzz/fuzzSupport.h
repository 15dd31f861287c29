// Shared by the fuzz targets: a check that aborts (so that libFuzzer keeps
// the input), and the input written to a file of a given name, for loaders
// that read from a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline void fuzzCheck(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

// A file of the process's own in the temporary folder, rewritten for every
// input; extension tells the loader the format.
inline std::string fuzzInputFile(const uint8_t* data, size_t size, const std::string& extension) {
    const char* folder = std::getenv("TMPDIR");
    const std::string path =
        std::string(folder ? folder : "/tmp") + "/fuzz-input-" + std::to_string(::getpid()) + extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    fuzzCheck(file != nullptr, "cannot write the input file");
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}
