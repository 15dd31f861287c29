// A captured frame is what the piece's window shows after the same updates
// at the same positions: the frames are rendered first by the capture's
// renderer, then by the toolkit's own main loop in a 1280 x 720 window,
// whose back buffer is read after each draw, just before it is shown.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "captureTestSupport.h"
#include "ofAppRunner.h"
#include "ofGL.h"
#include "pieceRenderer.h"
#include "renderPlan.h"

namespace {
using Pictures = std::map<int64_t, Picture>;

// Runs the piece in the main loop, frame by frame through the plan, and
// keeps what the window shows at the kept frames; closes the window after
// the last.
class WindowRecorder : public ofBaseApp {
public:
    WindowRecorder(std::vector<RenderStep> plan, Pictures& shown) : steps(std::move(plan)), pictures(shown) {}
    void setup() override {
        piece.setup();
        piece.music.stop();
        clock = std::make_unique<FrameClock>(piece.music, 60);
    }
    void update() override {
        clock->setFrame(steps[next].frame);
        EXPECT_FALSE(piece.renderMode.skipUnseenRuns) << "the window renders all twelve runs";
        piece.update();
    }
    void draw() override {
        piece.draw();
        if (steps[next].keep) {
            GLint viewport[4] = {};
            glGetIntegerv(GL_VIEWPORT, viewport);
            EXPECT_EQ(viewport[2], 1280);
            EXPECT_EQ(viewport[3], 720);
            std::vector<unsigned char> rows(size_t(1280) * 720 * 3);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, 1280, 720, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
            Picture& picture = pictures[steps[next].frame];
            picture.resize(rows.size());
            const size_t row = 1280 * 3;
            for (size_t y = 0; y < 720; ++y) std::copy_n(&rows[(719 - y) * row], row, &picture[y * row]);
        }
        if (++next == steps.size()) ofEndMainLoop();
    }

private:
    ofApp piece;
    std::unique_ptr<FrameClock> clock;
    std::vector<RenderStep> steps;
    size_t next = 0;
    Pictures& pictures;
};

TEST(CaptureWindow, ACapturedFrameIsWhatTheWindowShows) {
    InPieceFolder folder;
    const std::vector<RenderStep> plan = renderPlan({{0, 8}, {2400, 2403}});
    Pictures captured, shown;
    {
        PieceRenderer renderer(60, true);
        renderer.render({{0, 8}, {2400, 2403}}, [&](int64_t frame, Picture& picture) {
            captured[frame] = picture;
            return true;
        });
    }
    ofRunApp(new WindowRecorder(plan, shown));

    ASSERT_EQ(captured.size(), size_t(11));
    ASSERT_EQ(shown.size(), captured.size());
    for (const auto& [frame, picture] : captured) {
        size_t differing = 0;
        std::string where;
        for (size_t i = 0; i < picture.size(); ++i)
            if (picture[i] != shown[frame][i] && ++differing <= 8)
                where += " (" + std::to_string(i / 3 % 1280) + ", " + std::to_string(i / 3 / 1280) + ")." +
                         std::to_string(i % 3) + ": " + std::to_string(picture[i]) + " vs " +
                         std::to_string(shown[frame][i]);
        EXPECT_EQ(differing, size_t(0)) << "bytes differing in frame " << frame << ":" << where;
    }
    EXPECT_FALSE(captured[2400] == captured[2401]);
}
} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ofSetupOpenGL(1280, 720, OF_WINDOW);
    return RUN_ALL_TESTS();
}
