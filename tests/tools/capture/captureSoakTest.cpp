// Soak: the capture binary renders the piece headless into an MP4, as on a
// machine without a display, until the test has judged its memory over a
// span long enough on any machine: at least soakSeconds of samples and at
// least soakFrames frames, whichever comes later; then a Ctrl-C stops it.
// Its resident memory, sampled every second, must not grow by more than the
// window soak allows after its first frames; no error in its log; and the
// video it keeps holds every frame it rendered and their music, its frames
// those that capture writes as pictures. The memory curve is printed.
//
// It takes over a minute on many cores and some minutes on two:
// PIECE_SKIP_SOAK=1 skips it for a quick local run of the suite.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "captureProcess.h"
#include "captureTestSupport.h"
#include "memorySoak.h"
#include "videoProbe.h"

namespace {
// Each frame costs what it costs at any rate; at 15 a second the whole
// piece is some 1500 frames, which a quick machine (some 25 a second on 15
// cores) renders in about soakSeconds: the test stops the run once it has
// its samples, or the run ends first with nearly as many.
constexpr int fps = 15;
// Capture has made all it keeps once its first frames are out, some two
// seconds in; each floor is then judged over spanSeconds.
constexpr size_t settleSeconds = 5;
constexpr size_t spanSeconds = 30;
constexpr size_t soakSeconds = settleSeconds + 2 * spanSeconds;
// A leak grows with the frames: a slow machine renders on until this many.
constexpr long soakFrames = 300;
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

// The frames done as capture's last progress line tells, 0 before the first.
long framesDone(const std::string& log) {
    long last = 0;
    for (size_t at = log.find("capture: "); at != std::string::npos; at = log.find("capture: ", at + 1))
        if (long done = 0, total = 0; std::sscanf(log.c_str() + at, "capture: %ld of %ld frames,", &done, &total) == 2)
            last = done;
    return last;
}

TEST(CaptureSoak, RendersHeadlessToAValidVideoWithFlatMemory) {
    if (soakSkipped()) GTEST_SKIP() << "PIECE_SKIP_SOAK=1";
    TemporaryFolder folder;
    const std::string video = folder / "soak.mp4";
    CaptureProcess capture({"--headless", "--fps", std::to_string(fps), "--out", video}, {headlessEnv});
    // Capture's own memory is judged; ffmpeg's, its encoder's and muxer's,
    // which index every frame written, is shown beside it.
    std::vector<long> kib, encoderKib;
    std::string refusal;
    const auto enough = [&] { return kib.size() > soakSeconds && framesDone(capture.log()) >= soakFrames; };
    everySecond(
        longestRun, [&] { return capture.running() && !enough(); },
        [&] {
            // From the first second on: at 0 the child may not have run capture yet.
            if (!kib.empty() && refusal.empty()) refusal = soakRefusal(capture.pid());
            kib.push_back(residentKiB(capture.pid()));
            long encoder = 0;
            for (pid_t child : childrenOf(capture.pid())) encoder += residentKiB(child);
            encoderKib.push_back(encoder);
        });
    // Stopped by the test, capture keeps what it rendered as a video of its
    // own; a machine quick enough to render the whole piece first writes it.
    const bool stoppedByTheTest = capture.running();
    if (stoppedByTheTest) capture.signal(SIGINT);
    const CaptureRun run = capture.wait();
    ASSERT_EQ(refusal, "");
    ASSERT_EQ(run.status, stoppedByTheTest ? 130 : 0) << run.log;
    EXPECT_EQ(run.log.find("[error]"), std::string::npos) << run.log;
    const std::string kept = stoppedByTheTest ? folder / "soak.partial.mp4" : video;
    int frames = 0;
    const size_t said = run.log.find("\"" + kept + "\" (");
    ASSERT_NE(said, std::string::npos) << run.log;
    ASSERT_EQ(std::sscanf(run.log.c_str() + said + kept.size() + 4, "%d frames, with the music)", &frames), 1)
        << run.log;
    std::printf("capture soak: %d frames in %zu s\n", frames, kib.size());
    ASSERT_GE(size_t(frames), size_t(soakFrames)) << run.log;

    // Half the samples after settling for each floor, at most spanSeconds
    // as in the window soak.
    const size_t span = std::min(spanSeconds, (kib.size() - std::min(kib.size(), settleSeconds)) / 2);
    ASSERT_GE(span, size_t(5)) << "the capture ended too soon to judge its memory";
    expectFlatMemory("capture soak", kib, settleSeconds, span);
    std::printf("capture soak: ffmpeg every 10 s, MiB:%s\n", everyTenSecondsMiB(encoderKib).c_str());

    expectVideo(kept, frames, fps);
    // Two frames every run holds (at 10 s and at the end of 20 s), against
    // the pictures capture makes of them: the right frames, whole, not
    // blank. Encoded, each differs from its picture by some 2.5 on average,
    // the frame next to it by some 9; elsewhere in the piece the encoding
    // costs more, so the frames are these whatever the machine reaches.
    for (const int k : {int(soakFrames / 2), int(soakFrames - 1)}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        int width = 0, height = 0;
        const std::vector<unsigned char> decoded = decodedFrame(kept, k, width, height);
        ASSERT_EQ(width * height, 1280 * 720);
        const std::vector<unsigned char> picture = capturedPicture(k);
        ASSERT_EQ(picture.size(), decoded.size());
        const auto [darkest, brightest] = std::minmax_element(decoded.begin(), decoded.end());
        EXPECT_GT(int(*brightest) - int(*darkest), 64) << "a blank frame";
        EXPECT_LT(meanDifference(decoded, picture), 4.0) << "not the frame capture renders";
    }
}
} // namespace
