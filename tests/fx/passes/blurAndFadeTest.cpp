// The two directional blurs and the vertical fade against their reference,
// on random inputs with values below 0 and above 1, alpha included.
#include <cmath>

#include "passTestSupport.h"

namespace {
// Sums of 40 or 20 filtered reads of values up to 3 in size.
constexpr float blurTolerance = 2e-5f;

struct BlurCase {
    const char* pass;
    Rgba (*reference)(const Picture&, int, int);
};
const BlurCase blurCases[] = {
    {"ofxTuringPattern_B", horizontalBlurPixel},
    {"ofxTuringPattern_C", verticalBlurPixel},
};

Picture blurReference(const BlurCase& c, const Picture& input) {
    return pictureOf(input.width, input.height, [&](int x, int y) { return c.reference(input, x, y); });
}

TEST(DirectionalBlur, CopiesFromTheMidLineUpAndBlursBelow) {
    // 47 rows put row 23 exactly on the mid line, which is copied.
    for (int height : {48, 47}) {
        const Picture input = randomPicture(64, height, 11, -2.f, 3.f);
        for (const BlurCase& c : blurCases) {
            SCOPED_TRACE(testing::Message() << c.pass << ", " << height << " rows");
            const Picture out = render({c.pass, 64, height, 0.f, {}, {&input}});
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 64; ++x) {
                    const Rgba got = out.at(x, y);
                    if (centreY(y, height) >= 0.5f) {
                        const Rgba in = input.at(x, y);
                        ASSERT_TRUE(got.r == in.r && got.g == in.g && got.b == in.b && got.a == in.a)
                            << "row " << y << " is not copied at x " << x << ": " << describe(got) << " from "
                            << describe(in);
                    } else {
                        ASSERT_NEAR(got.a, 0.5f + centreY(y, height), 1e-6f) << "row " << y;
                    }
                }
            expectNear(out, blurReference(c, input), blurTolerance);
        }
    }
}

TEST(DirectionalBlur, BlursRows0To359Of720) {
    const Picture input = randomPicture(8, 720, 12, -2.f, 3.f);
    for (const BlurCase& c : blurCases) {
        SCOPED_TRACE(c.pass);
        const Picture out = render({c.pass, 8, 720, 0.f, {}, {&input}});
        // Read at pp, rows 360 and up are the input's, up to the filter's
        // weight of a neighbouring row where pp does not hit the texel centre.
        expectNear(out, blurReference(c, input), 2e-4f);
        for (int x = 0; x < 8; ++x) {
            EXPECT_NEAR(out.at(x, 359).a, 0.5f + 359.5f / 720.f, 1e-6f);
            EXPECT_NEAR(out.at(x, 360).a, input.at(x, 360).a, 2e-4f);
        }
    }
}

TEST(DirectionalBlur, ScalesAConstantColourRowByRow) {
    const Picture input(32, 24, Rgba{2.f, -0.5f, 0.25f, 7.f});
    for (const BlurCase& c : blurCases) {
        SCOPED_TRACE(c.pass);
        const Picture out = render({c.pass, 32, 24, 0.f, {}, {&input}});
        for (int y = 0; y < 12; ++y) {
            const float f = 0.5f + centreY(y, 24);
            const Rgba got = out.at(5, y);
            EXPECT_NEAR(got.r, 2.f * f, 1e-5f) << "row " << y;
            EXPECT_NEAR(got.g, -0.5f * f, 1e-5f) << "row " << y;
            EXPECT_NEAR(got.b, 0.25f * f, 1e-5f) << "row " << y;
            EXPECT_NEAR(got.a, f, 1e-6f) << "row " << y;
        }
    }
}

// smoothstep(-0.2, 0.5, sqrt(|0.5 - y|)), written out.
float fadeFactor(float y) {
    const float s = std::sqrt(std::fabs(0.5f - y));
    const float u = std::fmin(std::fmax((s + 0.2f) / 0.7f, 0.f), 1.f);
    return u * u * (3.f - 2.f * u);
}

TEST(VerticalFade, ScalesEveryChannelByItsRowsFactor) {
    for (int height : {48, 47}) {
        SCOPED_TRACE(testing::Message() << height << " rows");
        const Picture input = randomPicture(16, height, 13, -2.f, 3.f);
        const Picture out = render({"ofxTuringPattern_D", 16, height, 0.f, {}, {&input}});
        for (int y = 0; y < height; ++y) {
            const float f = fadeFactor(centreY(y, height));
            for (int x = 0; x < 16; ++x) {
                const Rgba in = input.at(x, y), got = out.at(x, y);
                const float tolerance = 4e-6f;
                ASSERT_NEAR(got.r, in.r * f, tolerance) << "row " << y;
                ASSERT_NEAR(got.g, in.g * f, tolerance) << "row " << y;
                ASSERT_NEAR(got.b, in.b * f, tolerance) << "row " << y;
                ASSERT_NEAR(got.a, in.a * f, tolerance) << "row " << y;
            }
        }
    }
}

TEST(VerticalFade, KnownFactors) {
    // On the mid line 68/343; 1 a quarter of the height away and beyond.
    EXPECT_NEAR(fadeFactor(0.5f), 68.f / 343.f, 1e-6f);
    const Picture input(4, 47, Rgba{1.f, 1.f, 1.f, 1.f});
    const Picture out = render({"ofxTuringPattern_D", 4, 47, 0.f, {}, {&input}});
    EXPECT_NEAR(out.at(0, 23).r, 68.f / 343.f, 1e-6f);
    for (int y : {0, 5, 11, 35, 41, 46}) EXPECT_EQ(out.at(1, y).g, 1.f) << "row " << y;
    EXPECT_NEAR(out.at(2, 23 + 2).b, out.at(2, 23 - 2).a, 1e-6f) << "symmetric about the mid line";
}
} // namespace
