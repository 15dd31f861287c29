// CPU reference of the six pass programs, in single precision, written from
// their formulas independently of the programs' own text. Pictures are RGBA
// floats, GL row 0 first; pixel (x, y) has its centre at (x + 0.5, y + 0.5),
// as gl_FragCoord has.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "ofImageFile.h"

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// The picture files' own layout, so that a picture is saved and loaded as
// it stands.
struct Picture : ofFloatImage {
    Picture() = default;
    explicit Picture(ofFloatImage image) : ofFloatImage(std::move(image)) {}
    Picture(int w, int h, Rgba fill = {}) : ofFloatImage{w, h, std::vector<float>(size_t(w) * size_t(h) * 4)} {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, fill);
    }
    Rgba at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    void set(int x, int y, Rgba c) {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        rgba[i] = c.r;
        rgba[i + 1] = c.g;
        rgba[i + 2] = c.b;
        rgba[i + 3] = c.a;
    }
};

// A read of a 2D texture at normalised (u, v) with linear filtering and the
// edge texel outside, as the framework's framebuffers are read.
Rgba sampleLinear(const Picture& texture, float u, float v);

using Tracks = std::array<float, 9>; // s1 to s9

// The values a pass's program gives to one pixel of a width by height target.
Rgba patternFieldPixel(int x, int y, int width, int height, float time);
Rgba horizontalBlurPixel(const Picture& input, int x, int y);
Rgba verticalBlurPixel(const Picture& input, int x, int y);
Rgba gradingPixel(const Picture& input, int x, int y, float time);

// The overlay, with the working values that tests look at.
struct OverlayPixel {
    Rgba colour;
    bool hit = false;
    float v = 0;        // the stripe mask's brightness
    float a = 0, b = 0; // the mask's two diagonal coordinates
    float wiggle = 0;   // the argument of the wiggle's floor
    bool cut = false;   // m = 0
    bool insideDirection = false;
    float insideBlue = 0; // oc3.b
};
OverlayPixel overlayPixel(const Picture& input, int x, int y, float time, const Tracks& tracks);

// The whole picture of one of these, for the input's size.
template <class PixelOf>
Picture pictureOf(int width, int height, PixelOf pixel) {
    Picture out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.set(x, y, pixel(x, y));
    return out;
}
