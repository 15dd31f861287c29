// The piece's set-up, update and draw, run in-process on a real context with
// the music position supplied through the player's position source.
//
// The data-flow cases replace the six programs with small markers and watch
// every run of the chain as it is drawn (a hook on glEnd reads back what the
// run just rendered), then compare with the hand-over rules worked out below
// from the swap rule, independently of the application's code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "frameClock.h"
#include "frameDriver.h"
#include "fxTestSupport.h"
#include "ofApp.h"
#include "ofGLState.h"
#include "pointerMove.h"
#include "trackFiles.h"

namespace fs = std::filesystem;

namespace {
// ---- an application in a folder of its own --------------------------------

// Runs the piece's setup in a fresh working directory holding the given
// track files, so that the tracks come from there. The music cannot load
// (there is no data folder beside the test), so its position is 0 unless a
// test supplies one.
class AppTest : public GLTest {
protected:
    void startApp(const std::map<std::string, std::string>& trackFiles = {}) {
        folder = makeTemporaryFolder("app-chain");
        for (const auto& [name, bytes] : trackFiles) writeFile(folder / name, bytes);
        previous = fs::current_path();
        fs::current_path(folder);
        app = std::make_unique<ofApp>();
        app->setup();
        app->music.setPositionSource([this] { return positionMS; });
    }
    void stopApp() {
        app.reset();
        // The piece keeps its track set until it ends; here every app makes
        // one of its own, so each is released with its app.
        releaseTrackSet(trackSet);
        trackSet = nullptr;
        if (!previous.empty()) fs::current_path(previous);
        if (!folder.empty()) fs::remove_all(folder);
        previous.clear();
        folder.clear();
    }
    void TearDown() override {
        stopApp();
        GLTest::TearDown();
    }
    void updateAt(int ms) {
        positionMS = ms;
        app->update();
    }

    std::unique_ptr<ofApp> app;
    int positionMS = 0;
    fs::path folder, previous;
};

float uniformValue(const ofShader& program, const char* name) {
    float value = NAN;
    const GLint location = glGetUniformLocation(program.getProgram(), name);
    if (location >= 0) glGetUniformfv(program.getProgram(), location, &value);
    return value;
}

std::string constantTrack(float value) { return trackFile(1, {{0, value, 0}}); }

// ---- set-up ------------------------------------------------------------------

TEST_F(AppTest, SetupLeavesBlendingOffTheFrameRateAt60AndEveryPassAllocated) {
    // Each from the state setup must change: the test main makes 2D
    // textures for every test, so rectangle textures are put back here.
    ofSetFrameRate(30);
    ofEnableBlendMode(OF_BLENDMODE_ALPHA);
    ofEnableArbTex();
    startApp();
    EXPECT_FALSE(ofGetUsingArbTex());
    EXPECT_EQ(ofGetTargetFrameRate(), 60);
    EXPECT_EQ(ofGetStyle().blendMode, OF_BLENDMODE_DISABLED);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    for (ofxFXObject* pass :
         {(ofxFXObject*)&app->grading, (ofxFXObject*)&app->patternField, (ofxFXObject*)&app->horizontalBlur,
          (ofxFXObject*)&app->verticalBlur, (ofxFXObject*)&app->fade, (ofxFXObject*)&app->overlay}) {
        EXPECT_EQ(pass->width, 1280);
        EXPECT_EQ(pass->height, 720);
        EXPECT_EQ(pass->passCount, 1);
        EXPECT_EQ(pass->internalFormat, GL_RGBA32F);
        EXPECT_TRUE(pass->program.isLoaded());
        for (ofFbo& buffer : pass->outputPair.buffers) {
            EXPECT_EQ(buffer.getTexture().getTextureTarget(), GLenum(GL_TEXTURE_2D));
            EXPECT_EQ(buffer.getTexture().getInternalFormat(), GL_RGBA32F);
        }
    }
}

// ---- the time mapping -------------------------------------------------------

// The overlay's program replaced by one that uses "time" and all nine
// track values, so that each is a live uniform to read back.
const char* const trackMarker = R"(
uniform float time, s1, s2, s3, s4, s5, s6, s7, s8, s9;
void main() { gl_FragColor = vec4(time + s1 + s2 + s3 + s4 + s5 + s6 + s7 + s8 + s9); }
)";

TEST_F(AppTest, TurnsTheMusicPositionIntoSecondsAndRowsAsSinglePrecisionDoes) {
    // s1 rises by 1e9 per row, steep enough for the row's last bits to show
    // in a float; s2 is the row itself; s3 to s9 are constants.
    std::map<std::string, std::string> tracks = {
        {"sync_s1.track", trackFile(2, {{0, 0.f, 1}, {1, 1e9f, 0}})},
        {"sync_s2.track", trackFile(2, {{0, 0.f, 1}, {1000, 1000.f, 0}})},
    };
    for (int k = 3; k <= 9; ++k) tracks["sync_s" + std::to_string(k) + ".track"] = constantTrack(1.5f * float(k));
    startApp(tracks);
    ASSERT_TRUE(app->overlay.setSources(trackMarker, ""));
    const ofShader& program = app->overlay.program;

    struct Case {
        int ms;
        float seconds, s1, s2;
    };
    const double oneMsInFloat = double(float(0.001)); // the single value nearest 0.001
    const Case cases[] = {
        {1500, 1.5f, 1e9f, 24.f},
        {1, float(0.001), float(oneMsInFloat * 16 * 1e9), float(oneMsInFloat * 16)},
        {0, 0.f, 0.f, 0.f},
    };
    // The row must come from the rounded seconds: from 0.001 in double the
    // steep track would give another value.
    ASSERT_NE(cases[1].s1, float(0.001 * 16 * 1e9));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms");
        updateAt(c.ms);
        EXPECT_EQ(app->musicSeconds, c.seconds);
        EXPECT_EQ(uniformValue(program, "time"), c.seconds);
        EXPECT_EQ(uniformValue(program, "s1"), c.s1);
        EXPECT_EQ(uniformValue(program, "s2"), c.s2);
        for (int k = 3; k <= 9; ++k)
            EXPECT_EQ(uniformValue(program, ("s" + std::to_string(k)).c_str()), 1.5f * float(k)) << "s" << k;
        // Every pass of the chain runs with the same time.
        EXPECT_EQ(uniformValue(app->patternField.program, "time"), c.seconds);
        EXPECT_EQ(uniformValue(app->grading.program, "time"), c.seconds);
    }
}

// "resolution" and "mouse" as the app sets them on every pass: the pass's
// size, and the pointer's window pixels over it. It moves the pointer, so
// it takes turns with the other tests that do (see CMakeLists.txt).
class AppMouse : public AppTest {};

TEST_F(AppMouse, SetsEveryPassTheResolutionAndTheMouseOverItsSize) {
    startApp();
    const char* const reader =
        "uniform vec2 resolution, mouse;\nvoid main() { gl_FragColor = vec4(resolution, mouse); }\n";
    ofxFXObject* const passes[] = {&app->patternField, &app->horizontalBlur, &app->verticalBlur,
                                   &app->fade,         &app->grading,        &app->overlay};
    for (ofxFXObject* pass : passes) ASSERT_TRUE(pass->setSources(reader, ""));
    ASSERT_TRUE(movePointer(40, 24));
    updateAt(2000);
    for (ofxFXObject* pass : passes) {
        const GLuint program = pass->program.getProgram();
        float resolution[2] = {}, mouse[2] = {};
        glGetUniformfv(program, glGetUniformLocation(program, "resolution"), resolution);
        glGetUniformfv(program, glGetUniformLocation(program, "mouse"), mouse);
        EXPECT_EQ(resolution[0], 1280.f);
        EXPECT_EQ(resolution[1], 720.f);
        EXPECT_EQ(mouse[0], 40.f / 1280.f);
        EXPECT_EQ(mouse[1], 24.f / 720.f);
    }
}

TEST_F(AppTest, RunsWithoutTrackFilesEveryTrackGivingZero) {
    startApp();
    ASSERT_TRUE(app->overlay.setSources(trackMarker, ""));
    for (SyncTrack* track : syncTracks) {
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->keyCount, 0);
    }
    updateAt(40000);
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(uniformValue(app->overlay.program, ("s" + std::to_string(k)).c_str()), 0.f) << "s" << k;
    EXPECT_EQ(uniformValue(app->overlay.program, "time"), 40.f);
}

TEST_F(AppTest, WithoutMusicRendersTheStillPictureOfTimeZeroEveryFrame) {
    startApp();
    app->music.setPositionSource(nullptr); // the player's own clock: nothing loaded, so 0
    std::vector<float> previousFrame, frame;
    for (int n = 1; n <= 8; ++n) {
        app->update();
        EXPECT_EQ(app->musicSeconds, 0.f);
        previousFrame.swap(frame);
        app->overlay.outputPair.destination->readPixels(frame);
    }
    // The chain has filled after six frames; from then on nothing moves.
    EXPECT_EQ(frame, previousFrame);
    EXPECT_GT(std::count_if(frame.begin(), frame.end(), [](float v) { return v != 0.f && v != 1.f; }), 0)
        << "the picture is not only black";
}

// ---- rendering frame by frame ----------------------------------------------

TEST(FrameClock, FrameKIsAtTheWholeMillisecondsOfKOverFps) {
    struct Case {
        int64_t frame;
        int fps;
        int32_t ms;
    };
    // floor(k * 1000 / fps): 1/60 s is 16.67 ms, so frame 1 is at 16 ms.
    for (const Case& c :
         {Case{0, 60, 0}, Case{1, 60, 16}, Case{2, 60, 33}, Case{3, 60, 50}, Case{59, 60, 983}, Case{60, 60, 1000},
          Case{1, 30, 33}, Case{2, 30, 66}, Case{30, 30, 1000}, Case{6179, 60, 102983}})
        EXPECT_EQ(frameMilliseconds(c.frame, c.fps), c.ms) << c.frame << " at " << c.fps;
}

TEST(FrameClock, RenderingStartsFiveFramesBackOrAtZero) {
    for (int64_t k : {0, 1, 4, 5}) EXPECT_EQ(firstFrameToRender(k), 0) << k;
    EXPECT_EQ(firstFrameToRender(6), 1);
    EXPECT_EQ(firstFrameToRender(1000), 995);
}

// The page's ?t=S as the browser reads it, a binary number: the first frame
// at or after the decimal S, ceil(S * fps) worked out in decimals, whichever
// way the binary product rounds (4.15 * 60 is a little over 249, 4.1 * 60 a
// little under 246).
TEST(FrameDriver, AnAddressTimeFallsOnTheFirstFrameAtOrAfterIt) {
    struct Case {
        double seconds;
        int fps;
        int64_t frame;
    };
    for (const Case c : {Case{0, 60, 0}, Case{0.05, 60, 3}, Case{1.1, 60, 66}, Case{4.15, 60, 249}, Case{4.1, 60, 246},
                         Case{11, 60, 660}, Case{0.0833, 60, 5}, Case{0.016666, 60, 1}, Case{1.0 / 60, 60, 1},
                         Case{123.456789, 60, 7408}, Case{0.000001, 60, 1}, Case{2.5, 30, 75}})
        EXPECT_EQ(firstFrameAtSeconds(c.seconds, c.fps), c.frame) << c.seconds << " at " << c.fps;
}

// The rule of the chain's memory, step by step from a fresh chain: what each
// move renders, worked out from "five frames before, or from 0 on a chain
// as allocation leaves it".
TEST(ChainMemory, RendersWhatAFrameDependsOnUnlessTheChainLeadsUpToIt) {
    const auto frames = [](const ChainMemory::Path& path) {
        std::vector<std::pair<int64_t, int>> list;
        for (const FrameStep& step : path.steps) list.emplace_back(step.frame, step.framesBeforeShown);
        return list;
    };
    using Steps = std::vector<std::pair<int64_t, int>>;
    ChainMemory chain;
    const auto go = [&](int64_t target) {
        const ChainMemory::Path path = chain.pathTo(target);
        chain.took(path);
        EXPECT_EQ(chain.held(), target);
        EXPECT_TRUE(chain.holdsExactly());
        return path;
    };
    EXPECT_EQ(chain.held(), -1);
    EXPECT_EQ(frames(go(3)), (Steps{{0, 3}, {1, 2}, {2, 1}, {3, 0}})) << "from 0 on the fresh chain";
    EXPECT_FALSE(go(3).reallocate);
    EXPECT_TRUE(go(3).steps.empty()) << "it holds it already";
    EXPECT_EQ(frames(go(4)), (Steps{{4, 0}})) << "the next frame";
    EXPECT_EQ(frames(go(8)), (Steps{{5, 3}, {6, 2}, {7, 1}, {8, 0}})) << "on from the frame it holds";
    EXPECT_EQ(frames(go(100)), (Steps{{95, 5}, {96, 4}, {97, 3}, {98, 2}, {99, 1}, {100, 0}}));
    EXPECT_EQ(frames(go(99)), (Steps{{94, 5}, {95, 4}, {96, 3}, {97, 2}, {98, 1}, {99, 0}})) << "back by one";
    const ChainMemory::Path back = go(2);
    EXPECT_TRUE(back.reallocate) << "the first frames need allocation's black again";
    EXPECT_EQ(frames(back), (Steps{{0, 2}, {1, 1}, {2, 0}}));
    EXPECT_FALSE(go(5).reallocate) << "after allocation";
    chain.forget();
    EXPECT_FALSE(chain.holdsExactly());
    EXPECT_TRUE(chain.pathTo(5).reallocate) << "a forgotten chain starts over";

    // In time, as playing does: exact only while each frame follows the last.
    ChainMemory playing;
    for (int64_t k = 0; k < 3; ++k) playing.renderedInTime(k);
    EXPECT_TRUE(playing.holdsExactly());
    EXPECT_TRUE(playing.pathTo(2).steps.empty());
    playing.renderedInTime(7); // a slow frame skipped 3 to 6
    EXPECT_FALSE(playing.holdsExactly());
    playing.renderedInTime(8);
    EXPECT_FALSE(playing.holdsExactly()) << "following an inexact frame";
    EXPECT_EQ(frames(playing.pathTo(8)).size(), size_t(6));
    ChainMemory late;
    late.renderedInTime(5);
    EXPECT_FALSE(late.holdsExactly()) << "a fresh chain that starts late";
}

// With the real programs: frame k rendered from firstFrameToRender(k) on a
// fresh chain is frame k of a render from 0, to the bit; one frame fewer
// is not.
TEST_F(AppTest, AFrameRenderedFromFiveFramesBackIsTheFrameOfARenderFromZero) {
    const int fps = 60;
    const int64_t last = 9;
    int64_t onTheWayTo = -1;
    bool skip = false;
    const auto render = [&](int64_t from, int64_t to) {
        startApp();
        std::vector<std::vector<float>> pictures;
        {
            FrameClock clock(app->music, fps); // gives the player back before the app goes
            for (int64_t k = from; k <= to; ++k) {
                clock.setFrame(k * 60); // a second apart, so that every frame differs
                app->renderMode = {skip, onTheWayTo < 0 ? 0 : int(onTheWayTo - k)};
                app->update();
                pictures.emplace_back();
                app->overlay.outputPair.destination->readPixels(pictures.back());
            }
        }
        stopApp();
        return pictures;
    };
    const std::vector<std::vector<float>> fromZero = render(0, last);
    ASSERT_NE(fromZero[last], fromZero[last - 1]);
    for (int64_t k : {int64_t(3), last}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_TRUE(render(firstFrameToRender(k), k).back() == fromZero[size_t(k)]);
        // The same with the frames on the way drawing only what frame k reads.
        skip = true;
        onTheWayTo = k;
        EXPECT_TRUE(render(firstFrameToRender(k), k).back() == fromZero[size_t(k)]) << "with the runs left out";
        skip = false;
        onTheWayTo = -1;
    }
    EXPECT_FALSE(render(last - chainMemoryFrames + 1, last).back() == fromZero[last]) << "four frames are not enough";

    // The driver, at one frame a second as above: to the last frame, back
    // into the first ones, one on, and on again over a gap.
    startApp();
    {
        FrameDriver driver(*app, 1, true);
        std::vector<float> picture;
        for (const auto& [target, updates] :
             std::vector<std::pair<int64_t, int64_t>>{{last, 6}, {2, 3}, {3, 1}, {last, 6}}) {
            SCOPED_TRACE("driven to frame " + std::to_string(target));
            const int64_t before = driver.framesRendered();
            driver.renderTo(target);
            EXPECT_EQ(driver.framesRendered() - before, updates);
            app->overlay.outputPair.destination->readPixels(picture);
            EXPECT_TRUE(picture == fromZero[size_t(target)]);
            EXPECT_EQ(app->renderMode.skipUnseenRuns, false) << "the app is left in the window's mode";
        }
    }
    stopApp();
}

// ---- the chain's data flow ---------------------------------------------------

// Markers: the pattern field writes 1000 + its "time"; the other passes pass
// "tex0" on; the overlay keeps "tex0" and "tex1" side by side. Every marker
// writes its own "time" into blue, so that each run shows which uniform
// values it ran with. Opaque black reads (0, 0, 0, 1).
const char* const sourceMarker = R"(
uniform float time;
void main() { gl_FragColor = vec4(1000.0 + time, 0.0, time, 1.0); }
)";
const char* const passMarker = R"(
uniform float time;
uniform sampler2D tex0;
void main() { vec4 c = texture2D(tex0, vec2(0.5)); gl_FragColor = vec4(c.r, c.g, time, 1.0); }
)";
const char* const overlayMarker = R"(
uniform float time;
uniform sampler2D tex0;
uniform sampler2D tex1;
void main() {
    gl_FragColor = vec4(texture2D(tex0, vec2(0.5)).r, texture2D(tex1, vec2(0.5)).r, time, 1.0);
}
)";

// Chain order, and each pass's "tex0" source in it (-1: none).
enum Step { A, B, C, D, Grading, Overlay, steps };
constexpr int tex0Source[steps] = {-1, A, B, C, D, Grading};

// What the swap rule gives, worked out by hand. A pass is swapped three
// times a frame (after each of its two runs and once at the end), and
// getTexture() is the destination, so:
// - sweep 0 of frame n reads its source's sweep-0 output of frame n - 1;
//   in frame 1 the output just rendered (the first swap after allocation
//   exchanges nothing), in frame 2 the opaque black of allocation;
// - sweep 1 of frame n reads its source's sweep-0 output of frame n; in
//   frame 1 the opaque black of allocation;
// - sweep 0 runs with the uniforms of the previous frame's sweep 1, all 0
//   in frame 1 (nothing set since linking).
class ChainModel {
public:
    explicit ChainModel(std::vector<float> times) : t(std::move(times)), out(t.size()) {
        for (size_t n = 1; n < t.size(); ++n)
            for (int sweep = 0; sweep < 2; ++sweep)
                for (int step = 0; step < steps; ++step) out[n][sweep][step] = render(int(n), sweep, step);
    }
    // Output of run (frame n from 1, sweep, step).
    Rgba output(int n, int sweep, int step) const { return out[size_t(n)][sweep][step]; }
    float time(int n) const { return t[size_t(n)]; }

private:
    Rgba input(int n, int sweep, int source) const {
        if (sweep == 0) return n == 1 ? out[1][0][source] : n == 2 ? opaqueBlack : out[size_t(n - 1)][0][source];
        return n == 1 ? opaqueBlack : out[size_t(n)][0][source];
    }
    Rgba render(int n, int sweep, int step) const {
        const float uniformTime = sweep == 1 ? t[size_t(n)] : n == 1 ? 0.f : t[size_t(n - 1)];
        if (step == A) return {1000 + uniformTime, 0, uniformTime, 1};
        const Rgba tex0 = input(n, sweep, tex0Source[step]);
        if (step == Overlay) return {tex0.r, input(n, sweep, A).r, uniformTime, 1};
        return {tex0.r, tex0.g, uniformTime, 1};
    }

    std::vector<float> t; // t[n]: the time of frame n; t[0] unused
    std::vector<std::array<std::array<Rgba, steps>, 2>> out;
};

// Reads back one pixel of whatever each quad of the chain rendered into, in
// the order the runs happen, with the program that rendered it.
struct RunRecord {
    GLint program;
    Rgba colour;
};
std::vector<RunRecord>* runLog = nullptr;
decltype(epoxy_glEnd) realEnd = nullptr;

void recordingEnd() {
    realEnd();
    if (!runLog) return;
    RunRecord record{};
    glGetIntegerv(GL_CURRENT_PROGRAM, &record.program);
    glReadPixels(640, 360, 1, 1, GL_RGBA, GL_FLOAT, &record.colour);
    runLog->push_back(record);
}

class ChainTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (!realEnd) {
            glBegin(GL_POINTS); // resolves the entry point before it is replaced
            glEnd();
            realEnd = std::exchange(epoxy_glEnd, recordingEnd);
        }
        startApp();
        chain = {&app->patternField, &app->horizontalBlur, &app->verticalBlur,
                 &app->fade,         &app->grading,        &app->overlay};
        const char* markers[steps] = {sourceMarker, passMarker, passMarker, passMarker, passMarker, overlayMarker};
        for (int step = 0; step < steps; ++step) ASSERT_TRUE(chain[step]->setSources(markers[step], ""));
    }
    void TearDown() override {
        runLog = nullptr;
        AppTest::TearDown();
    }
    // One update at time seconds; the runs it made.
    std::vector<RunRecord> update(float seconds) {
        std::vector<RunRecord> runs;
        runLog = &runs;
        updateAt(int(std::lround(seconds * 1000)));
        runLog = nullptr;
        return runs;
    }
    static Rgba centre(const ofFbo& buffer) {
        const Pixels pixels(buffer);
        return pixels.at(640, 360);
    }

    std::array<ofxFXObject*, steps> chain{};
};

constexpr int frames = 10;

// Times of frames 1 to 10: 0.5 s apart, none 0, exact in float.
std::vector<float> frameTimes() {
    std::vector<float> t(frames + 1, 0.f);
    for (int n = 1; n <= frames; ++n) t[size_t(n)] = 0.5f * float(n) + 0.25f;
    return t;
}

TEST_F(ChainTest, EveryRunReadsWhatTheSwapRuleHandsOver) {
    const ChainModel model(frameTimes());
    for (int n = 1; n <= frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<RunRecord> runs = update(model.time(n));
        ASSERT_EQ(runs.size(), size_t(2 * steps)) << "twelve runs a frame";
        for (int sweep = 0; sweep < 2; ++sweep)
            for (int step = 0; step < steps; ++step) {
                const RunRecord& run = runs[size_t(sweep * steps + step)];
                SCOPED_TRACE("sweep " + std::to_string(sweep) + ", step " + std::to_string(step + 1));
                EXPECT_EQ(run.program, GLint(chain[step]->program.getProgram())) << "chain order";
                expectRgba(run.colour, model.output(n, sweep, step), 0);
            }
        // After the closing swaps: the destination holds the sweep-1 output,
        // and the swap counter has risen by three.
        for (int step = 0; step < steps; ++step) {
            expectRgba(centre(*chain[step]->outputPair.destination), model.output(n, 1, step), 0);
            EXPECT_EQ(chain[step]->outputPair.swapCount, 3 * n);
        }
    }
}

TEST_F(ChainTest, ThePictureIsThePatternFieldOfFourFramesBefore) {
    const std::vector<float> t = frameTimes();
    for (int n = 1; n <= frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        update(t[size_t(n)]);
        const Rgba picture = centre(*app->overlay.outputPair.destination);
        // Sweep 0 of frame m ran with frame m - 1's time: the pattern field's
        // sweep-0 output of frame n - 4 carries the time of frame n - 5.
        // Until frame 6 the blur, fade and grading passes hand on the black
        // of allocation.
        EXPECT_EQ(picture.r, n >= 6 ? 1000 + t[size_t(n - 5)] : 0.f);
        // "tex1": the pattern field's sweep-0 output of this frame (frame 1:
        // the black of allocation).
        EXPECT_EQ(picture.g, n >= 2 ? 1000 + t[size_t(n - 1)] : 0.f);
        EXPECT_EQ(picture.b, t[size_t(n)]) << "the overlay's own time is this frame's";
    }
}

// Offline renders leave out the six runs whose output nothing reads; what
// reaches the picture is the same, frame by frame.
TEST_F(ChainTest, SkippingTheUnseenRunsKeepsEveryPicture) {
    const ChainModel model(frameTimes());
    app->renderMode.skipUnseenRuns = true;
    for (int n = 1; n <= frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        EXPECT_EQ(update(model.time(n)).size(), size_t(steps)) << "six quads drawn";
        expectRgba(centre(*app->overlay.outputPair.destination), model.output(n, 1, Overlay), 0);
        for (int step = 0; step < steps; ++step) EXPECT_EQ(chain[step]->outputPair.swapCount, 3 * n);
    }
}

// Frames rendered only on the way to a frame draw just what that frame and
// the ones after it read: five frames before, nothing; then one run more
// each frame. The frame itself, and every frame that follows, is as in a
// full render.
TEST_F(ChainTest, FramesOnTheWayToAShownFrameDrawOnlyWhatItReads) {
    const ChainModel model(frameTimes());
    const int shown = 6;
    for (int n = 1; n <= frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        app->renderMode = {true, std::max(0, shown - n)};
        const size_t quads = update(model.time(n)).size();
        if (n < shown) {
            EXPECT_EQ(quads, size_t(n - 1)) << "runs drawn " << shown - n << " frames before";
        } else {
            expectRgba(centre(*app->overlay.outputPair.destination), model.output(n, 1, Overlay), 0);
        }
    }
}

TEST_F(ChainTest, DrawShowsTheOverlaysDestinationAndLeavesWhiteWithBlendingOff) {
    const std::vector<float> t = frameTimes();
    for (int n = 1; n <= 6; ++n) update(t[size_t(n)]);
    // The overlay's picture of frame 6, scaled into 0..1 so the window's
    // 8 bits can show it: (1000 + t1, 1000 + t5, t6) / 2000.
    ASSERT_TRUE(app->overlay.setSources(R"(
uniform float time;
uniform sampler2D tex0;
uniform sampler2D tex1;
void main() {
    gl_FragColor = vec4(texture2D(tex0, vec2(0.5)).r / 2000.0, texture2D(tex1, vec2(0.5)).r / 2000.0, time / 4.0, 1.0);
}
)",
                                        ""));
    update(t[6]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);
    ofSetupWindowPixels(64, 64); // as the main loop does before draw
    app->draw();
    unsigned char rgb[3] = {};
    glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    const float expected[3] = {(1000 + t[1]) / 2000, (1000 + t[5]) / 2000, t[6] / 4};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], expected[c] * 255, 1.0) << "channel " << c;
    // Drawn again from another colour, as something drawn before it could
    // leave it: draw must leave white.
    ofSetColor(10, 20, 30, 40);
    app->draw();
    EXPECT_EQ(ofGetStyle().blendMode, OF_BLENDMODE_DISABLED);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    const ofColor white = ofGetStyle().color;
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4 * 255);
}
} // namespace
