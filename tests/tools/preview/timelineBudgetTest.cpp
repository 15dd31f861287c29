// The timeline's drawing within what one frame of the window's controls
// holds (65536 vertices with the library's 16-bit indices), however many
// keys are in view and selected and however wide the window: an hour of
// music with a key on every row, all of them selected, across a window as
// wide as a large screen.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <string>

#include "fxTestSupport.h"
#include "ofGui.h"
#include "syncSource.h"
#include "timeline.h"

namespace {

struct Budget {
    const char* name;
    int keys;            // of s1, a row apart, from row 0
    double musicSeconds; // the music's length, which the view spans
    float width;         // of the timeline
};

// The vertices of the draw list with the most, of the frame just drawn.
int mostVertices() {
    const ImDrawData* data = ImGui::GetDrawData();
    int most = 0;
    for (int i = 0; data && i < data->CmdListsCount; ++i) most = std::max(most, data->CmdLists[i]->VtxBuffer.Size);
    return most;
}

class TimelineBudget : public GLTest {};

TEST_F(TimelineBudget, AFrameHoldsTheTimelineWhateverTheKeysInView) {
    ASSERT_TRUE(ofGuiSetup());
    const Budget budgets[] = {
        {"ten keys", 10, 103, 1280},
        {"every row of the piece's music", 100'000, 103, 1280},
        {"every row of an hour, wide", 100'000, 3600, 3840},
        {"every row of an hour, full screen at 8K", 100'000, 3600, 7680},
    };
    for (const Budget& b : budgets) {
        SyncSource source;
        for (int t = 1; t <= 9; ++t) {
            SyncSourceTrack& track = source.tracks.emplace_back();
            track.name = "s" + std::to_string(t);
            for (int32_t row = 0; row < b.keys; ++row)
                track.keys.push_back({row, float((row * 37 + t) % 100), SyncInterpolation::Linear});
        }
        Timeline timeline;
        // Every key of the chosen track selected, as Ctrl+A selects them
        // without a loop: a ring costs more than a mark.
        EXPECT_EQ(timeline.selectRows(source.tracks[0], INT64_MIN, INT64_MAX), size_t(b.keys)) << b.name;
        TimelineInput in;
        in.lengthSeconds = b.musicSeconds;
        in.nowSeconds = 20;
        in.source = &source;
        ofGuiBeginFrame();
        ImGui::GetIO().DisplaySize = {b.width, 940};
        timeline.draw(0, 720, b.width, Timeline::height, in);
        ofGuiEndFrame();
        const int vertices = mostVertices();
        EXPECT_LT(vertices, 1 << 16) << b.name;
        // Something of every key is drawn where they are few.
        EXPECT_GT(vertices, 10 * 9) << b.name;
    }
    ofGuiShutdown();
}

} // namespace
