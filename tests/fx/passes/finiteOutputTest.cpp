// Every pass, at hostile times, track values and inputs, gives numbers:
// no output is NaN or infinite, also at the tangent's pole (500 pi s).
#include <cmath>

#include "passRegistry.h"
#include "passTestSupport.h"

namespace {
const float times[] = {0.f, 1.5f, 57.1f, 100.f, 1570.79639f, -30.f, 1e4f, 1e6f};

const Tracks trackCases[] = {
    Tracks{},                                                              // camera at the origin, hit on it
    Tracks{1900, 1500, 3000, 0, 0, 900, 2500, 1600, 1600},                 // the piece
    Tracks{1e6f, -1e6f, 1e6f, 1e6f, -1e6f, 1e6f, 0, 1e6f, -1e6f},          // far away, start on the camera
    Tracks{-3e5f, 2e5f, 7e5f, 0, 3e5f, -2e5f, 999999.f, -1e6f, 1e6f},      // start just short of clip_far
    Tracks{1e-30f, 1e-30f, -1e-30f, 0, 1e-30f, 0, 1e-30f, 1e-30f, 1e-30f}, // directions of tiny vectors
};

// Huge, tiny, negative and ordinary values, alpha included.
Picture hostileInput(int width, int height) {
    const float values[] = {1e30f, -1e30f, 0.f, 1e-30f, -3.f, 3.f, 65.f, -1e-30f, 0.5f};
    Picture p = randomPicture(width, height, 41, -3.f, 3.f);
    for (size_t i = 0; i < p.rgba.size(); i += 3) p.rgba[i] = values[(i / 3) % std::size(values)];
    return p;
}

TEST(PassOutputs, AreFiniteForHostileValues) {
    const Picture inputs[] = {randomPicture(32, 24, 42, -3.f, 3.f), hostileInput(32, 24)};
    for (const std::string& name : passNames()) {
        const bool overlay = name == "ofxFrontSide";
        const std::unique_ptr<ofxFXObject> pass = makePass(name);
        pass->allocate(32, 24);
        for (float time : times)
            for (const Tracks& tracks : trackCases) {
                for (const Picture& input : inputs) {
                    SCOPED_TRACE(testing::Message()
                                 << name << " at time " << time << ", s1 " << tracks[0] << ", s7 " << tracks[6]);
                    const Picture out = render(*pass, {name, 32, 24, time, tracks, {&input, &input}});
                    for (int y = 0; y < 24; ++y)
                        for (int x = 0; x < 32; ++x)
                            ASSERT_TRUE(isFinite(out.at(x, y)))
                                << "pixel (" << x << ", " << y << ") is " << describe(out.at(x, y));
                }
                if (!overlay) break; // the other passes read no tracks
            }
    }
}
} // namespace
