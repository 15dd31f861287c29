// What a folder holds, as the output tests compare it before and after a
// write, and what they plant in it first.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testFiles.h"

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What a folder holds, a line each: "name=bytes" for a file, "name->target"
// for a link, "name/" for a folder.
inline std::map<std::string, std::string> contents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            seen[name] = "->" + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            seen[name] = "/";
        else
            seen[name] = "=" + readFile(entry.path().string());
    }
    return seen;
}

// What is planted before the write, as contents() shows it.
struct Plant {
    std::string name;
    std::string as; // "=bytes", "->target" or "/"
};

inline void plant(const std::filesystem::path& folder, const Plant& p) {
    if (p.as == "/")
        std::filesystem::create_directory(folder / p.name);
    else if (p.as.rfind("->", 0) == 0)
        std::filesystem::create_symlink(p.as.substr(2), folder / p.name);
    else
        writeText((folder / p.name).string(), p.as.substr(1));
}
