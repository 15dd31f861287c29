// Small file helpers shared by the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}
