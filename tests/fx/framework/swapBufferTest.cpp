/*
 * Checks a pair of float framebuffers whose source and destination roles alternate with a swap
 * counter. The fixture owns one pair; a test drives it through allocate, swap, clear or release,
 * then compares the two role pointers and the pixels with what the counter calls for. Allocate
 * comes first in each test, since it sets the counter to 0, the roles to source 0 and destination
 * 1, and both buffers to opaque black.
 */
#include <climits>
#include <cstdint>

#include "fxTestSupport.h"
#include "ofxSwapBuffer.h"

namespace {
class FrameworkSwapBuffer : public GLTest {
protected:
    void expectDesignations(int sourceIndex, int destinationIndex) {
        EXPECT_EQ(pair.source, &pair.buffers[sourceIndex]);
        EXPECT_EQ(pair.destination, &pair.buffers[destinationIndex]);
    }
    void expectBothBuffers(Rgba colour) {
        for (const ofFbo& buffer : pair.buffers) {
            EXPECT_EQ(buffer.getWidth(), 5.f);
            EXPECT_EQ(buffer.getHeight(), 3.f);
            EXPECT_EQ(buffer.getTexture().getInternalFormat(), GL_RGBA32F);
            expectEveryPixel(buffer, colour, 0);
        }
    }
    ofxSwapBuffer pair;
};

TEST_F(FrameworkSwapBuffer, DesignationsFollowTheTableAfterNSwaps) {
    for (uint32_t swaps : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 101u}) {
        SCOPED_TRACE(testing::Message() << swaps << " swaps");
        // Allocating anew sets the counter back to 0; without it the swaps would add up over the
        // list, 0, 1, 3, 6.
        pair.allocate(5, 3, GL_RGBA32F);
        for (uint32_t i = 0; i < swaps; ++i) pair.swap();
        EXPECT_EQ(pair.swapCount, int32_t(swaps));
        expectDesignations(sourceAfter(swaps), destinationAfter(swaps));
    }
}

TEST_F(FrameworkSwapBuffer, AllocateLeavesBothOpaqueBlackWhateverCameBefore) {
    pair.allocate(5, 3, GL_RGBA32F);
    expectBothBuffers(opaqueBlack);
    // Two different colours, so that a swap which copied or exchanged pixels would show.
    fill(pair.buffers[0], {0.25f, 0.5f, 0.75f, 0.125f});
    fill(pair.buffers[1], {0.75f, 0.5f, 0.25f, 0.5f});
    for (int i = 0; i < 3; ++i) pair.swap();
    // Swaps move designations only.
    expectEveryPixel(pair.buffers[0], {0.25f, 0.5f, 0.75f, 0.125f}, 0);
    expectEveryPixel(pair.buffers[1], {0.75f, 0.5f, 0.25f, 0.5f}, 0);

    pair.allocate(5, 3, GL_RGBA32F);
    EXPECT_EQ(pair.swapCount, 0);
    expectDesignations(0, 1);
    expectBothBuffers(opaqueBlack);
}

TEST_F(FrameworkSwapBuffer, ClearSetsAlphaAndKeepsDesignations) {
    pair.allocate(5, 3, GL_RGBA32F);
    // Two swaps leave source 1 and destination 0, the reverse of a fresh pair, so a clear that
    // reset the roles would be caught.
    pair.swap();
    pair.swap();
    struct Case {
        int32_t alpha;
        float expected;
    };
    for (Case c : {Case{0, 0.f}, Case{128, 128.f / 255.f}, Case{255, 1.f}}) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha);
        pair.clear(c.alpha);
        expectBothBuffers({0, 0, 0, c.expected});
        EXPECT_EQ(pair.swapCount, 2);
        expectDesignations(sourceAfter(2), destinationAfter(2));
    }
}

TEST_F(FrameworkSwapBuffer, AlternationGoesOnAcrossTheCounterWrap) {
    pair.allocate(5, 3, GL_RGBA32F);
    // This start is even, 2147483644. The fourth swap makes the count 2147483648, which reads as
    // INT32_MIN in the signed field; its low bit goes on alternating, here to source 1 and
    // destination 0.
    const int32_t start = INT32_MAX - 3;
    pair.swapCount = start;
    // -1 matches neither index, so the first swap passes the comparison whatever it picks.
    int32_t previousDestination = -1;
    for (uint32_t k = 1; k <= 8; ++k) {
        // The counter read as 32 unsigned bits, where the wrap is defined.
        const uint32_t count = uint32_t(start) + k;
        SCOPED_TRACE(testing::Message() << "swap " << k << " after INT32_MAX - 3, counter bits " << count);
        pair.swap();
        EXPECT_EQ(uint32_t(pair.swapCount), count);
        expectDesignations(int((count - 1u) & 1u), int(count & 1u));
        const int32_t destinationIndex = int32_t(pair.destination - pair.buffers);
        EXPECT_NE(destinationIndex, previousDestination);
        previousDestination = destinationIndex;
    }
    EXPECT_LT(pair.swapCount, 0) << "the counter did not pass INT32_MAX";
}

TEST_F(FrameworkSwapBuffer, ReleaseKeepsDesignationsUntilAllocatedAgain) {
    pair.allocate(5, 3, GL_RGBA32F);
    pair.swap();
    pair.swap();
    pair.release();
    for (const ofFbo& buffer : pair.buffers) {
        EXPECT_FALSE(buffer.isAllocated());
        EXPECT_EQ(buffer.getTexture().getTextureId(), 0u);
    }
    EXPECT_EQ(pair.swapCount, 2);
    expectDesignations(sourceAfter(2), destinationAfter(2));
    // Clearing released buffers must not reach the target that is bound.
    ofFbo bound;
    bound.allocate(2, 2, GL_RGBA32F);
    // A clear that reached this target would leave 0, 0, 0, 1, which differs from the marker in
    // all four channels.
    const Rgba marker{0.5f, 0.25f, 0.125f, 0.75f};
    fill(bound, marker);
    bound.begin();
    pair.clear(255);
    bound.end();
    expectEveryPixel(bound, marker, 0);

    pair.allocate(5, 3, GL_RGBA32F);
    expectDesignations(0, 1);
    expectBothBuffers(opaqueBlack);
}
} // namespace
