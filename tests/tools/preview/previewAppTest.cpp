// The preview in-process on a real context, on a clock of the test's own:
// a frame shown after a seek against the same frame reached by playing, and
// the reload of a track source and of a pass program saved on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fxTestSupport.h"
#include "ofAppRunner.h"
#include "previewApp.h"
#include "trackFiles.h"

namespace fs = std::filesystem;

namespace {
using Clock = PreviewApp::Clock;
// A whole number of nanoseconds no shorter than a frame, so that each step
// reaches the next frame.
constexpr auto frameStep = std::chrono::nanoseconds(1'000'000'000 / PreviewApp::fps + 1);

// Shows s1 and s2 in red and green and "time" in blue, so that a pixel
// says which values the overlay ran with.
const char* const overlayMarker = R"(
uniform float time, s1, s2;
void main() { gl_FragColor = vec4(s1, s2, time, 1.0); }
)";

std::string trackSource(float s1, float s2) {
    return "track s1\n0 " + std::to_string(s1) + " hold\ntrack s2\n0 " + std::to_string(s2) + " hold\n";
}

class PreviewTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        folder = makeTemporaryFolder("preview-app");
        previous = fs::current_path();
        // Where the piece's setup looks for its track files: none here.
        fs::current_path(folder);
        options.tracks = (folder / "sync.tracks").string();
        writeFile(options.tracks, trackSource(1.5f, -2.f));
    }
    void TearDown() override {
        app.reset();
        fs::current_path(previous);
        fs::remove_all(folder);
        GLTest::TearDown();
    }
    void start() {
        app = std::make_unique<PreviewApp>(options, [this] { return now; });
        app->setup();
    }
    // One turn of the main loop, a frame's time after the last.
    void step() {
        now += frameStep;
        app->update();
    }
    std::vector<float> picture() const {
        std::vector<float> pixels;
        app->overlay.outputPair.destination->readPixels(pixels);
        return pixels;
    }
    Rgba centre() const { return Pixels(*app->overlay.outputPair.destination).at(640, 360); }
    std::string program(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        writeFile(path, text);
        return path;
    }

    fs::path folder, previous;
    PreviewOptions options;
    std::unique_ptr<PreviewApp> app;
    Clock::time_point now{};
};

// Playing from 0 frame by frame is the reference; every seek must show the
// same bytes, whatever the chain held before it.
TEST_F(PreviewTest, AFrameShownAfterASeekIsTheFrameThatPlayingToItShows) {
    start();
    std::vector<std::vector<float>> played;
    for (int64_t k = 0; k <= 12; ++k) {
        if (k == 0)
            app->update();
        else
            step();
        ASSERT_EQ(app->shownFrame(), k);
        played.push_back(picture());
    }
    ASSERT_NE(played[11], played[12]) << "frames a sixtieth apart must differ for the test to tell them apart";

    struct Seek {
        const char* what;
        int64_t frame;
    };
    const Seek seeks[] = {
        {"back into the first frames", 2}, {"forward by one frame", 3}, {"forward over the chain's memory", 12},
        {"back by one frame", 11},         {"back by four", 7},         {"to 0", 0},
    };
    for (const Seek& seek : seeks) {
        SCOPED_TRACE(seek.what);
        app->seekFrame(seek.frame);
        app->update(); // the clock stands still: paused or not, this is the frame
        ASSERT_EQ(app->shownFrame(), seek.frame);
        EXPECT_TRUE(picture() == played[size_t(seek.frame)]) << "frame " << seek.frame << " differs";
        app->handleKey(' ', false); // pausing changes nothing on screen
        app->update();
        EXPECT_TRUE(picture() == played[size_t(seek.frame)]) << "frame " << seek.frame << " paused";
        app->handleKey(' ', false);
    }
}

TEST_F(PreviewTest, APausedFrameStaysTheSameFrameAndPlayingOnContinuesFromIt) {
    options.paused = true;
    options.fromSeconds = Seconds{100'000}; // frame 6
    options.fromGiven = true;
    start();
    app->update();
    ASSERT_EQ(app->shownFrame(), 6);
    const std::vector<float> still = picture();
    const int64_t renderedBefore = app->framesRendered();
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(app->framesRendered(), renderedBefore) << "a paused frame is not rendered again";
    EXPECT_TRUE(picture() == still);
    app->handleKey(' ', false);
    step();
    EXPECT_EQ(app->shownFrame(), 7);
}

TEST_F(PreviewTest, ASavedTrackSourceShowsInTheNextFrameAndABrokenOneKeepsTheTracks) {
    options.programs = {{"ofxFrontSide", program("overlay.frag", overlayMarker)}};
    start();
    step();
    expectRgba(centre(), {1.5f, -2.f, app->musicSeconds, 1}, 0);

    writeFile(options.tracks, trackSource(4.25f, 8.f));
    step();
    expectRgba(centre(), {4.25f, 8.f, app->musicSeconds, 1}, 0);

    testing::internal::CaptureStderr();
    writeFile(options.tracks, "track s1\n0 7 hold\n5 oops linear\n");
    step();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(options.tracks + ":3: "), std::string::npos) << log;
    expectRgba(centre(), {4.25f, 8.f, app->musicSeconds, 1}, 0);

    // Fixed again, and saved the way many editors do: aside, then renamed.
    const std::string aside = options.tracks + ".new";
    writeFile(aside, trackSource(-1.f, 0.5f));
    fs::rename(aside, options.tracks);
    step();
    expectRgba(centre(), {-1.f, 0.5f, app->musicSeconds, 1}, 0);
}

TEST_F(PreviewTest, ASavedChangeShowsInAPausedFrameToo) {
    options.paused = true;
    options.programs = {{"ofxFrontSide", program("overlay.frag", overlayMarker)}};
    start();
    app->update();
    writeFile(options.tracks, trackSource(3.f, 5.f));
    app->update();
    expectRgba(centre(), {3.f, 5.f, 0, 1}, 0);
}

TEST_F(PreviewTest, AProgramThatDoesNotCompileKeepsTheOldOneAndTheCompilersTextIsPrinted) {
    const std::string path = program("overlay.frag", overlayMarker);
    options.programs = {{"ofxFrontSide", path}};
    start();
    step();
    expectRgba(centre(), {1.5f, -2.f, app->musicSeconds, 1}, 0);

    testing::internal::CaptureStderr();
    writeFile(path, "uniform float s1;\nvoid main() { gl_FragColor = vec4(s1) + ; }\n");
    step();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(path + ":2: error"), std::string::npos) << log;
    EXPECT_NE(log.find(path + ": ofxFrontSide keeps its program"), std::string::npos) << log;
    expectRgba(centre(), {1.5f, -2.f, app->musicSeconds, 1}, 0);

    writeFile(path, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
    step();
    expectRgba(centre(), {0.25f, 0.5f, 0.75f, 1}, 0);
}

// The pass's own program with a fault on one line: the fault is told by
// that line of the file, without the compiler's warnings about the rest of
// the program or the link's line, and stays among the window's faults
// until the file holds a program that compiles, even the very one the pass
// still runs.
TEST_F(PreviewTest, AProgramsFaultIsToldByItsLineAndMendedOnceTheFileCompiles) {
    start();
    const std::string shipped = app->overlay.fragmentSource;
    app.reset();
    const std::string path = program("overlay.frag", shipped);
    options.programs = {{"ofxFrontSide", path}};
    start();
    step();
    // A fault on the twentieth line, the lines around it as they were; the
    // compiler goes on past it and warns of globals used uninitialized.
    size_t at = 0;
    for (int line = 1; line < 20; ++line) at = shipped.find('\n', at) + 1;
    testing::internal::CaptureStderr();
    writeFile(path, shipped.substr(0, at) + "float broken = nothing;\n" + shipped.substr(at));
    step();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(path + ":20: error"), std::string::npos) << log;
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("link"), std::string::npos) << log;
    ASSERT_EQ(app->faults().size(), 1u) << log;
    EXPECT_EQ(app->faults()[0].rfind(path + ":20: error", 0), 0u) << app->faults()[0];

    testing::internal::CaptureStderr();
    writeFile(path, shipped);
    step();
    const std::string mended = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app->faults().empty());
    EXPECT_NE(mended.find(path + ": mended"), std::string::npos) << mended;
    EXPECT_EQ(mended.find("does not compile"), std::string::npos) << mended;
}

// A program reloaded into a pass early in the chain comes through to the
// picture at once: the frame is rendered from the frames it depends on.
TEST_F(PreviewTest, AReloadedProgramEarlyInTheChainShowsInTheNextFrame) {
    const char* const passOn = "uniform sampler2D tex0;\nvoid main() { gl_FragColor = texture2D(tex0, vec2(0.5)); }\n";
    const std::string field = program("field.frag", "void main() { gl_FragColor = vec4(0.5, 0.0, 0.0, 1.0); }\n");
    options.programs = {{"ofxTuringPattern_A", field},
                        {"ofxTuringPattern_B", program("b.frag", passOn)},
                        {"ofxTuringPattern_C", program("c.frag", passOn)},
                        {"ofxTuringPattern_D", program("d.frag", passOn)},
                        {"ofxTuringPattern", program("grading.frag", passOn)},
                        {"ofxFrontSide", program("overlay.frag", passOn)}};
    start();
    for (int i = 0; i < 8; ++i) step();
    expectRgba(centre(), {0.5f, 0, 0, 1}, 0);
    writeFile(field, "void main() { gl_FragColor = vec4(0.0, 0.25, 0.0, 1.0); }\n");
    step();
    expectRgba(centre(), {0, 0.25f, 0, 1}, 0);
}

// A program from elsewhere may discard fragments, which keeps in its buffer
// what an earlier run left there: a run the piece's own programs let go
// unrendered would then show. With such a program the preview renders all
// twelve runs, and a frame after a seek is the window's, which plays every
// frame from 0 with every run.
TEST_F(PreviewTest, WithAProgramThatDiscardsASeekShowsTheWindowsPicture) {
    // Every other frame the left half keeps what the buffer held.
    const std::string flicker = R"(
uniform sampler2D tex0;
uniform vec2 resolution;
uniform float time;
void main() {
    if (gl_FragCoord.x < resolution.x * 0.5 && mod(floor(time * 60.0 + 0.5), 2.0) > 0.5) discard;
    gl_FragColor = texture2D(tex0, gl_FragCoord.xy / resolution) + vec4(0.25 * time, 0.0, 0.0, 0.0);
}
)";
    const std::string passOn = R"(
uniform sampler2D tex0;
uniform vec2 resolution;
void main() { gl_FragColor = texture2D(tex0, gl_FragCoord.xy / resolution); }
)";
    const int64_t target = 12;
    std::vector<float> window;
    {
        ofApp piece;
        piece.setup();
        ASSERT_TRUE(piece.verticalBlur.setSources(flicker, ""));
        ASSERT_TRUE(piece.overlay.setSources(passOn, ""));
        FrameDriver frames(piece, PreviewApp::fps, false);
        for (int64_t k = 0; k <= target; ++k) frames.renderInTime(k);
        piece.overlay.outputPair.destination->readPixels(window);
        releaseTrackSet(trackSet);
        trackSet = nullptr;
    }
    options.programs = {{"ofxTuringPattern_C", program("flicker.frag", flicker)},
                        {"ofxFrontSide", program("passOn.frag", passOn)}};
    options.paused = true;
    start();
    app->update();
    EXPECT_FALSE(app->frames().skipsUnseenRuns());
    for (int64_t seek : {target, int64_t(3), target}) {
        SCOPED_TRACE("seek to " + std::to_string(seek));
        app->seekFrame(seek);
        app->update();
        ASSERT_EQ(app->shownFrame(), seek);
    }
    const std::vector<float> shown = picture();
    ASSERT_EQ(shown.size(), window.size());
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != window[i];
    EXPECT_EQ(differing, size_t(0)) << "of " << shown.size() << " floats";
}

TEST_F(PreviewTest, TheReloadKeyReadsTheSourcesAtOnce) {
    start();
    writeFile(options.tracks, trackSource(6.f, 7.f));
    // Before any update has seen the save.
    app->handleKey('R', false);
    EXPECT_EQ(trackValue(syncTracks[0], 0), 6.0);
    EXPECT_EQ(trackValue(syncTracks[1], 0), 7.0);
    EXPECT_EQ(trackValue(syncTracks[2], 0), 0.0) << "a track the source lacks reads 0";
}

// The arrows, home and the loop key move the transport as the help says.
TEST_F(PreviewTest, KeysSeekPauseAndLoop) {
    options.paused = true;
    options.fromSeconds = Seconds{20'000'000};
    options.fromGiven = true;
    start();
    struct Case {
        int key;
        bool shift;
        int64_t frame;
    };
    const Case cases[] = {
        {OF_KEY_RIGHT, false, 1260}, {OF_KEY_RIGHT, true, 1261}, {OF_KEY_LEFT, true, 1260},
        {OF_KEY_LEFT, false, 1200},  {OF_KEY_UP, false, 1800},   {OF_KEY_DOWN, false, 1200},
        {OF_KEY_HOME, false, 0},     {OF_KEY_LEFT, false, 0},    {OF_KEY_DOWN, true, 0},
    };
    for (const Case& c : cases) {
        app->handleKey(c.key, c.shift);
        EXPECT_EQ(app->transport().frame(), c.frame) << "key " << c.key << (c.shift ? " with shift" : "");
        EXPECT_FALSE(app->transport().playing());
    }
    app->seekFrame(170); // 2.833 s
    app->handleKey('L', false);
    ASSERT_TRUE(app->transport().loop());
    EXPECT_EQ(app->transport().loop()->begin, 120);
    EXPECT_EQ(app->transport().loop()->end, 180);
    app->handleKey(' ', false);
    EXPECT_TRUE(app->transport().playing());
    app->update();
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(app->shownFrame(), 120) << "wrapped at the loop's end";
    app->handleKey('L', false);
    EXPECT_FALSE(app->transport().loop());
    app->update();
    EXPECT_NE(app->statusText().find("playing"), std::string::npos) << app->statusText();
}
} // namespace

namespace {
// The time line on its own, at the ends of the music and of a loop.
TEST(Transport, StopsAtTheLastFrameWrapsOnlyWhenPlayingAcrossTheLoopsEndAndKeepsSeeksInRange) {
    const Clock::time_point t0{};
    const auto at = [&](int frames) { return t0 + frames * frameStep; };
    Transport line(60);
    line.setLastFrame(100);

    line.seek(-5, t0);
    EXPECT_EQ(line.frame(), 0);
    line.seek(250, t0);
    EXPECT_EQ(line.frame(), 100);
    line.play(t0);
    EXPECT_TRUE(line.playing());
    EXPECT_EQ(line.frame(), 0) << "playing from the end starts again";
    line.pause();

    line.seek(95, t0);
    line.play(t0);
    EXPECT_EQ(line.update(at(3)), 98);
    EXPECT_EQ(line.update(at(30)), 100);
    EXPECT_FALSE(line.playing()) << "pauses on the last frame";

    // A loop past the last frame ends after it.
    line.setLoop(90, 400);
    EXPECT_EQ(line.loop()->end, 101);
    line.setLoop(10, 20);
    const uint64_t jumps = line.jumps();
    line.seek(15, t0);
    line.play(t0);
    EXPECT_EQ(line.update(at(4)), 19);
    EXPECT_EQ(line.update(at(7)), 12) << "22 wraps to 12";
    EXPECT_EQ(line.jumps(), jumps + 2) << "the seek and the wrap";
    // Sought beyond the loop: plays on from there.
    line.seek(50, at(7));
    EXPECT_EQ(line.update(at(17)), 60);
    line.pause();
    EXPECT_EQ(line.update(at(40)), 60);
}
} // namespace
