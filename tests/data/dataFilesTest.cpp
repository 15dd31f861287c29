// scripts/make_noise.sh against the committed bin/data/noise.png: the same
// bytes, written where it is told and nowhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"

namespace {

const std::string source = PIECE_SOURCE_DIR;

TEST(MakeNoise, WritesTheCommittedImageByteForByteIntoTheFolderItIsGiven) {
    const std::string committedPath = source + "/bin/data/noise.png";
    const std::string committed = readFile(committedPath);
    ASSERT_FALSE(committed.empty()) << committedPath << " cannot be read";
    // Taken before the script runs and compared at the end: rewriting the committed image with the
    // same bytes would pass the byte check but move this time.
    const auto committedTime = std::filesystem::last_write_time(committedPath);

    TemporaryFolder folder("make-noise");
    ChildOptions options;
    options.folder = folder.path; // not the project's folder: the script finds its sources itself
    const ChildRun run = runChild({source + "/scripts/make_noise.sh", folder / "noise.png"}, options, 100);
    ASSERT_TRUE(run.ended) << "make_noise.sh did not end within 100 s";
    ASSERT_EQ(run.code, 0) << run.err;
    // The expected size is the committed file's, so an image of another length already fails here,
    // with the script's own figure shown.
    EXPECT_EQ(run.out, "make_noise: wrote " + folder / "noise.png" + " (1280x720 RGB, " +
                           std::to_string(committed.size()) + " bytes)\n");

    const std::string written = readFile(folder / "noise.png");
    // Equal lengths are required first, as the loop below bounds its index by written alone.
    ASSERT_EQ(written.size(), committed.size());
    size_t first = 0;
    while (first < written.size() && written[first] == committed[first]) ++first;
    // first reaches the size when no byte differs; otherwise it is the index of the first
    // difference, counted from 0.
    EXPECT_EQ(first, written.size()) << "the bytes differ from byte " << first;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"noise.png"}) << "left more than its image";
    EXPECT_EQ(std::filesystem::last_write_time(committedPath), committedTime) << "it wrote into bin/data";
}

} // namespace
