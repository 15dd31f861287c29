// The piece rendered frame by frame in-process, on the test's context: the
// skipped runs change no picture, and frame k shows the music at
// floor(k * 1000 / fps) milliseconds.
#include <gtest/gtest.h>

#include <map>

#include "captureTestSupport.h"
#include "fxTestSupport.h"
#include "pieceRenderer.h"

namespace {
using Pictures = std::map<int64_t, Picture>;

Pictures render(PieceRenderer& renderer, const std::vector<FrameSpan>& wanted) {
    Pictures pictures;
    renderer.render(wanted, [&](int64_t frame, Picture& picture) {
        pictures[frame] = picture;
        return true;
    });
    return pictures;
}

class CaptureRender : public GLTest {
    InPieceFolder folder;
};

TEST_F(CaptureRender, SkippingTheRunsNothingReadsChangesNoPicture) {
    // The first frames, where the black of allocation comes through the
    // chain, and a stretch 30 s in, started five frames early.
    const std::vector<FrameSpan> wanted = {{0, 13}, {1800, 1804}};
    Pictures all, skipped;
    {
        PieceRenderer renderer(60, false);
        all = render(renderer, wanted);
    }
    {
        PieceRenderer renderer(60, true);
        renderer.render({{0, 1}}, [&](int64_t, Picture&) {
            EXPECT_TRUE(renderer.frames().skipsUnseenRuns());
            return true;
        });
        EXPECT_FALSE(renderer.piece().renderMode.skipUnseenRuns) << "the app is left in the window's mode";
    }
    {
        PieceRenderer renderer(60, true);
        skipped = render(renderer, wanted);
    }
    ASSERT_EQ(all.size(), size_t(17));
    ASSERT_EQ(skipped.size(), all.size());
    for (const auto& [frame, picture] : all) {
        ASSERT_EQ(picture.size(), size_t(1280 * 720 * 3));
        EXPECT_TRUE(skipped[frame] == picture) << "frame " << frame;
    }
    EXPECT_FALSE(all[1800] == all[1801]) << "the piece moves";
    EXPECT_FALSE(all[12] == all[1800]);
}

// The overlay, last in the chain and the one on screen, replaced by a
// program that writes its "time" as whole milliseconds in three bytes.
const char* const timeMarker = R"(
uniform float time;
void main() {
    float ms = floor(time * 1000.0 + 0.5);
    gl_FragColor = vec4(mod(ms, 256.0), mod(floor(ms / 256.0), 256.0), floor(ms / 65536.0), 255.0) / 255.0;
}
)";

TEST_F(CaptureRender, FrameKShowsTheMusicAtKTimes1000OverFpsWholeMilliseconds) {
    struct Case {
        int fps;
        int64_t frame;
        int ms;
    };
    // Worked out by hand: 1000 / 60 = 16.67, 1000 / 30 = 33.33.
    const std::vector<Case> cases = {{60, 0, 0},    {60, 1, 16},    {60, 2, 33},        {60, 3, 50},
                                     {60, 59, 983}, {60, 60, 1000}, {60, 6179, 102983}, {30, 1, 33},
                                     {30, 2, 66},   {30, 29, 966},  {30, 30, 1000},     {30, 3089, 102966}};
    for (int fps : {60, 30}) {
        PieceRenderer renderer(fps, true);
        ASSERT_TRUE(renderer.piece().overlay.setSources(timeMarker, ""));
        std::vector<FrameSpan> wanted;
        for (const Case& c : cases)
            if (c.fps == fps) wanted.push_back({c.frame, c.frame + 1});
        Pictures pictures = render(renderer, wanted);
        for (const Case& c : cases) {
            if (c.fps != fps) continue;
            const Picture& p = pictures[c.frame];
            ASSERT_EQ(p.size(), size_t(1280 * 720 * 3));
            const size_t centre = (size_t(360) * 1280 + 640) * 3;
            EXPECT_EQ(p[centre] + 256 * p[centre + 1] + 65536 * p[centre + 2], c.ms)
                << "frame " << c.frame << " at " << fps;
        }
    }
}
} // namespace
