// Shared by the pass tests: a pass of the piece rendered once, in the split
// form the piece uses, on pictures made here; pictures compared with their
// CPU reference (passReference.h); a scratch folder for tests with files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "passReference.h"
#include "passRun.h"
#include "temporaryFolder.h"

struct PassRun {
    std::string pass;
    int width = 64;
    int height = 48;
    float time = 0;
    Tracks tracks{};
    std::vector<const Picture*> inputs; // "tex0", "tex1"; missing ones opaque black
};

// The picture the run renders, GL row 0 first: on a pass of its own, or on
// one already allocated at the run's size.
Picture render(const PassRun& run);
Picture render(ofxFXObject& pass, const PassRun& run);

// Random RGBA values in [low, high), alpha included, the same for a seed.
Picture randomPicture(int width, int height, unsigned seed, float low, float high);

// The normalised y of row y's centre, as gl_FragCoord.y / height.
inline float centreY(int y, int height) { return (float(y) + 0.5f) / float(height); }

struct Comparison {
    int pixels = 0;
    int within = 0;    // pixels whose four channels are within tolerance
    float largest = 0; // the largest difference of a channel
    int worstX = 0, worstY = 0;
    Rgba worstActual, worstExpected;
    float fractionWithin() const { return pixels ? float(within) / float(pixels) : 0.f; }
};

Comparison compare(const Picture& actual, const Picture& expected, float tolerance);
std::string describe(const Comparison& c);
std::string describe(Rgba c);

// Every pixel within tolerance, or a failure naming the worst one.
void expectNear(const Picture& actual, const Picture& expected, float tolerance);

bool isFinite(Rgba c);

// A folder of its own for each test, removed after it.
class TestFolder : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string file(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;

private:
    std::unique_ptr<TemporaryFolder> folder;
};
