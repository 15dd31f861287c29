// The binaries a suite runs are the ones its own build folder made: built
// inside it, and with the address checker exactly when the build has it.
// Two build folders once wrote one bin/piece, and the plain suite's window
// tests and soak ran the sanitized piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testChild.h"

namespace {
namespace fs = std::filesystem;

// The shared libraries the binary names, as readelf lists them.
std::string neededLibraries(const std::string& binary) {
    const ChildRun run = runChild({"readelf", "-d", binary});
    return run.out + run.err;
}

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = fs::canonical(path).lexically_relative(fs::canonical(folder));
    return !relative.empty() && *relative.begin() != "..";
}

TEST(BuildOutputs, EveryBinaryTheSuiteRunsIsThisBuildFoldersOwn) {
    const struct {
        const char* name;
        const char* path;
    } binaries[] = {{"piece", PIECE_BINARY}, {"capture", CAPTURE_BINARY}, {"preview", PREVIEW_BINARY},
                    {"fxrun", FXRUN_BINARY}, {"tracks", TRACKS_BINARY},   {"render-farm", FARM_BINARY}};
    for (const auto& binary : binaries) {
        SCOPED_TRACE(std::string(binary.name) + " at " + binary.path);
        ASSERT_TRUE(fs::is_regular_file(binary.path));
        EXPECT_TRUE(inside(binary.path, BUILD_DIR)) << "not inside the build folder " << BUILD_DIR;
        const std::string needed = neededLibraries(binary.path);
        ASSERT_NE(needed.find("Shared library:"), std::string::npos) << needed;
        EXPECT_EQ(needed.find("libasan") != std::string::npos, PIECE_SANITIZE != 0)
            << (PIECE_SANITIZE ? "a sanitized build running a binary without the address checker"
                               : "the plain build running a binary with the address checker")
            << "\n"
            << needed;
    }
}

// The project's bin/ is the piece's working folder, not a place any build
// puts a binary into: one left there would be taken for this build's.
TEST(BuildOutputs, NoPieceBinaryInTheProjectsBinFolder) {
    EXPECT_FALSE(fs::exists(PIECE_SOURCE_DIR "/bin/piece"));
    EXPECT_TRUE(fs::is_regular_file(PIECE_BIN_DIR "/sync_s1.track")) << "the working folder " << PIECE_BIN_DIR;
}
} // namespace
