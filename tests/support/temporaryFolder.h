// A new, empty folder of the test's own, removed with everything in it when
// the object goes. Made with mkdtemp under TMPDIR (else /tmp), so that runs
// side by side never share one and a crashed run leaves no name that the
// next run trips over.
//
//   TemporaryFolder folder("capture-test");
//   std::ofstream(folder / "in.tracks") << "track s1\n0 1 hold\n";
//   run(..., folder / "out.png");                 // "/tmp/capture-test-Ab3xYz/out.png"
//   folder.names();                               // {"in.tracks", "out.png"}
//
// It throws when no folder can be made: a test without its folder would
// write where it should not.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// A new folder "PREFIX-XXXXXX" that nothing removes, for a fixture that
// removes it itself.
inline std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::filesystem::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a folder " + pattern);
    return pattern;
}

// The names of what a folder holds, sorted.
inline std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> list;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) list.push_back(entry.path().filename());
    std::sort(list.begin(), list.end());
    return list;
}

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "piece-test") : path(makeTemporaryFolder(prefix)) {}
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::string string() const { return path.string(); }

    // The names of what it holds, sorted.
    std::vector<std::string> names() const { return folderNames(path); }

    const std::filesystem::path path;
};
