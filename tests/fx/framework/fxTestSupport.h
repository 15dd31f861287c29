// Shared by the framework tests: passes built from a program text, exact
// fills and float read-back of framebuffers, and the designation table of
// the ping-pong pair.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ofFbo.h"
#include "ofGL.h"
#include "ofxFXObject.h"

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

inline constexpr Rgba opaqueBlack{0, 0, 0, 1};
inline constexpr Rgba transparentBlack{0, 0, 0, 0};

// A pass as a pass class configures one: float buffers and its program.
class ProgramPass : public ofxFXObject {
public:
    explicit ProgramPass(std::string fragment) {
        internalFormat = GL_RGBA32F;
        fragmentSource = std::move(fragment);
    }
};

class Pixels {
public:
    explicit Pixels(const ofFbo& fbo) : width(int(fbo.getWidth())), height(int(fbo.getHeight())) {
        fbo.readPixels(rgba);
    }
    Rgba at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    const int width;
    const int height;

private:
    std::vector<float> rgba;
};

inline bool near(Rgba actual, Rgba expected, float tolerance) {
    return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
}

inline std::string describe(Rgba c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

inline void expectRgba(Rgba actual, Rgba expected, float tolerance) {
    EXPECT_TRUE(near(actual, expected, tolerance)) << describe(actual) << ", expected " << describe(expected);
}

// expected(x, y) for every pixel; stops at the first one off by more than
// tolerance, naming it.
template <class Expected>
void expectPixels(const ofFbo& fbo, Expected expected, float tolerance) {
    const Pixels pixels(fbo);
    ASSERT_GT(pixels.width * pixels.height, 0) << "framebuffer not allocated";
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const Rgba want = expected(x, y);
            if (!near(pixels.at(x, y), want, tolerance)) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << describe(pixels.at(x, y)) << ", expected "
                              << describe(want);
                return;
            }
        }
}

inline void expectEveryPixel(const ofFbo& fbo, Rgba expected, float tolerance) {
    expectPixels(
        fbo, [expected](int, int) { return expected; }, tolerance);
}

// expected inside [x0, x1) by [y0, y1), outside elsewhere.
struct Rect {
    int x0, x1, y0, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Fills with exact float values, which the 0..255 clear cannot give.
inline void fill(ofFbo& fbo, Rgba colour) {
    fbo.begin();
    glClearColor(colour.r, colour.g, colour.b, colour.a);
    glClear(GL_COLOR_BUFFER_BIT);
    fbo.end();
}

// The pair's designation table: after n swaps since allocate.
inline int sourceAfter(uint32_t swaps) { return swaps == 0 ? 0 : int((swaps - 1u) & 1u); }
inline int destinationAfter(uint32_t swaps) { return swaps == 0 ? 1 : int(swaps & 1u); }

// Every test leaves GL without an error pending.
class GLTest : public testing::Test {
protected:
    void SetUp() override {
        while (glGetError() != GL_NO_ERROR) {}
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};
