// Soak: the capture binary renders 20 s of the piece headless into an MP4,
// as on a machine without a display. Its resident memory, sampled every
// second, must not grow by more than the window soak allows after its
// first frames; it ends with 0 and no error in its log; and the file holds
// every frame and the music of the range, its frames those that capture
// writes as pictures. The memory curve is printed.
//
// It takes a minute on many cores and some minutes on two: PIECE_SKIP_SOAK=1
// skips it for a quick local run of the suite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "captureProcess.h"
#include "captureTestSupport.h"
#include "memorySoak.h"
#include "videoProbe.h"

namespace {
// 15 frames a second keep it to a couple of minutes on a two-core machine
// while it still runs through 20 s of the music's sections; each frame
// costs what it costs at any rate.
constexpr int fps = 15;
constexpr int seconds = 20;
constexpr int frames = fps * seconds;
// Capture has made all it keeps once its first frames are out, some two
// seconds in.
constexpr size_t settleSeconds = 5;
constexpr int longestRun = 3000;

// Mesa's on-disk shader cache grows for minutes as the driver finds its
// programs again (see the window soak); without the test session's Mesa
// settings, as on a machine with no X server.
const std::vector<std::string> headlessEnv = {"MESA_SHADER_CACHE_DISABLE=true",
                                              "LIBGL_ALWAYS_SOFTWARE=", "MESA_GL_VERSION_OVERRIDE="};

// Mean difference of two pictures of the same size, per channel, 0 to 255.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// The time of frame k in whole microseconds, rounded down: the range from
// it to that of frame k + 1 holds frame k alone.
std::string frameTime(int64_t k) {
    const int64_t microseconds = k * 1000000 / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", (long long)(microseconds / 1000000),
                  (long long)(microseconds % 1000000));
    return text;
}

// Frame k as capture writes it as a picture.
std::vector<unsigned char> capturedPicture(int64_t k) {
    TemporaryFolder folder;
    const std::string from = frameTime(k), to = frameTime(k + 1);
    const CaptureRun run = runCapture(
        {"--headless", "--fps", std::to_string(fps), "--from", from, "--to", to, "--out", folder.path.string() + "/"},
        {headlessEnv});
    EXPECT_EQ(run.status, 0) << run.log;
    int width = 0, height = 0;
    return readPng(folder / frameFile(k), width, height);
}

TEST(CaptureSoak, Renders20sHeadlessToAValidVideoWithFlatMemory) {
    if (soakSkipped()) GTEST_SKIP() << "PIECE_SKIP_SOAK=1";
    TemporaryFolder folder;
    const std::string video = folder / "soak.mp4";
    CaptureProcess capture(
        {"--headless", "--fps", std::to_string(fps), "--to", std::to_string(seconds), "--out", video}, {headlessEnv});
    // Capture's own memory is judged; ffmpeg's, its encoder's and muxer's,
    // which index every frame written, is shown beside it.
    std::vector<long> kib, encoderKib;
    std::string refusal;
    everySecond(
        longestRun, [&] { return capture.running(); },
        [&] {
            // From the first second on: at 0 the child may not have run capture yet.
            if (!kib.empty() && refusal.empty()) refusal = soakRefusal(capture.pid());
            kib.push_back(residentKiB(capture.pid()));
            long encoder = 0;
            for (pid_t child : childrenOf(capture.pid())) encoder += residentKiB(child);
            encoderKib.push_back(encoder);
        });
    const CaptureRun run = capture.wait();
    ASSERT_EQ(refusal, "");
    ASSERT_EQ(run.status, 0) << run.log;
    std::printf("capture soak: %d frames in %zu s\n", frames, kib.size());
    EXPECT_EQ(run.log.find("[error]"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("capture: wrote \"" + video + "\" (" + std::to_string(frames) + " frames, with the music)"),
              std::string::npos)
        << run.log;

    // Half the samples after settling for each floor, at most 30 s as in
    // the window soak.
    const size_t span = std::min<size_t>(30, (kib.size() - std::min(kib.size(), settleSeconds)) / 2);
    ASSERT_GE(span, size_t(5)) << "the capture ended too soon to judge its memory";
    expectFlatMemory("capture soak", kib, settleSeconds, span);
    std::printf("capture soak: ffmpeg every 10 s, MiB:%s\n", everyTenSecondsMiB(encoderKib).c_str());

    expectVideo(video, frames, fps);
    // A frame from the middle and the last, against the pictures capture
    // makes of them: the right frames, whole, not blank. Encoded, a frame
    // differs from its picture by some 2.5 on average, the frame next to it
    // by some 9.
    for (const int k : {frames / 2, frames - 1}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        int width = 0, height = 0;
        const std::vector<unsigned char> decoded = decodedFrame(video, k, width, height);
        ASSERT_EQ(width * height, 1280 * 720);
        const std::vector<unsigned char> picture = capturedPicture(k);
        ASSERT_EQ(picture.size(), decoded.size());
        const auto [darkest, brightest] = std::minmax_element(decoded.begin(), decoded.end());
        EXPECT_GT(int(*brightest) - int(*darkest), 64) << "a blank frame";
        EXPECT_LT(meanDifference(decoded, picture), 4.0) << "not the frame capture renders";
    }
}
} // namespace
