// Small file and text helpers shared by the tests.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// How many times part occurs in text, overlaps counted.
inline int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The words of text split at spaces, for cases written as a command line
// would be.
inline std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A word in single quotes for the stand-in programs that tests write as
// shell scripts.
inline std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The sizes of the files with no name in folder (made with O_TMPFILE, as
// every tool's output is while it is written) that process pid holds open:
// what a test watches to know that an output has begun.
inline std::vector<long long> unnamedFilesHeld(pid_t pid, const std::filesystem::path& folder) {
    std::vector<long long> sizes;
    std::error_code ignored;
    const std::string prefix = std::filesystem::canonical(folder, ignored).string() + "/#";
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        struct stat status {};
        if (target.rfind(prefix, 0) == 0 && target.ends_with(" (deleted)") &&
            ::stat(entry.path().c_str(), &status) == 0)
            sizes.push_back(status.st_size);
    }
    return sizes;
}
