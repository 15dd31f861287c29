// capture --checksums: each frame's line against the digest that ffmpeg
// and sha256sum give of its PNG file, the same lines whatever number of
// threads renders them, and the lines of an interrupted capture kept.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "captureProcess.h"
#include "captureTestSupport.h"

namespace fs = std::filesystem;

namespace {
// The SHA-256 of the PNG file's pixels as 8-bit RGB, by other programs.
std::string pixelDigest(const fs::path& png, const fs::path& scratch) {
    const std::string raw = scratch / "pixels.rgb";
    commandOutput({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
    const std::string line = commandOutput({"sha256sum", raw});
    return line.substr(0, line.find(' '));
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
} // namespace

TEST(CaptureChecksums, AreTheDigestsOfTheFramesPixelsTheSameWithTwoThreads) {
    TemporaryFolder folder;
    const std::vector<std::string> range = {"--fps", "10", "--from", "40", "--to", "40.3"};
    std::vector<std::string> args = range;
    args.insert(args.end(), {"--out", folder / "frames/", "--checksums", folder / "sums.txt"});
    const CaptureRun run = runCapture(args);
    ASSERT_EQ(run.status, 0) << run.log;
    const std::vector<std::string> lines = linesOf(readFile(folder / "sums.txt"));
    ASSERT_EQ(lines.size(), 3u);
    for (int k = 400; k < 403; ++k)
        EXPECT_EQ(lines[size_t(k - 400)],
                  std::to_string(k) + " " + pixelDigest(folder.path / "frames" / frameFile(k), folder.path))
            << "frame " << k;
    EXPECT_NE(lines[0].substr(4), lines[1].substr(4)) << "two frames that differ";

    // llvmpipe with two threads instead of one a core.
    args = range;
    args.insert(args.end(), {"--checksums", folder / "two.txt"});
    CaptureSettings two;
    two.env = {"LP_NUM_THREADS=2"};
    const CaptureRun again = runCapture(args, two);
    ASSERT_EQ(again.status, 0) << again.log;
    EXPECT_EQ(readFile(folder / "two.txt"), readFile(folder / "sums.txt"));
}

// Stopped, it keeps the line of every frame it rendered beside the file of
// an earlier run, which stays as it was.
TEST(CaptureChecksums, AStopKeepsTheLinesOfTheFramesRenderedBesideTheEarlierFile) {
    TemporaryFolder folder;
    std::ofstream(folder / "sums.txt") << "an earlier run";
    CaptureProcess process({"--fps", "10", "--from", "10", "--to", "40", "--checksums", folder / "sums.txt"});
    // Two lines written to the file with no name that it holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto written = [&] {
        for (long long size : unnamedFilesHeld(process.pid(), folder.path))
            if (size >= 2 * 68) return true;
        return false;
    };
    while (!written() && process.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(written()) << process.log();
    process.signal(SIGINT);
    const CaptureRun run = process.wait();
    EXPECT_EQ(run.status, 130) << run.log;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"sums.partial.txt", "sums.txt"}));
    EXPECT_EQ(readFile(folder / "sums.txt"), "an earlier run");
    const std::vector<std::string> lines = linesOf(readFile(folder / "sums.partial.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LT(lines.size(), 300u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::to_string(100 + i) + " [0-9a-f]{64}")))
            << "line " << i << ": " << lines[i];
    EXPECT_NE(run.log.find("kept them in \"" + (folder / "sums.partial.txt") + "\" (the checksums of " +
                           std::to_string(lines.size()) + " frames); \"" + (folder / "sums.txt") + "\" is as it was"),
              std::string::npos)
        << run.log;
}
