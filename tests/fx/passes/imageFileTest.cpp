// The picture files fxrun reads and writes: OpenEXR keeps every float, PNG
// clamps and rounds to 8 bits, and the rows keep their order.
#include <cmath>

#include "ofImageFile.h"
#include "passTestSupport.h"

namespace {
class ImageFiles : public TestFolder {
protected:
    ofFloatImage roundTrip(const std::string& name, const ofFloatImage& image) const {
        std::string error;
        EXPECT_TRUE(ofSaveImageFile(file(name), image, error)) << error;
        ofFloatImage back;
        EXPECT_TRUE(ofLoadImageFile(file(name), back, error)) << error;
        return back;
    }
};

TEST_F(ImageFiles, ExrKeepsEveryFloat) {
    Picture p = randomPicture(7, 5, 61, -3.f, 3.f);
    p.set(0, 0, Rgba{1e30f, -1e-30f, 65504.5f, -0.f});
    const ofFloatImage back = roundTrip("p.EXR", p);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.rgba, p.rgba);
}

TEST_F(ImageFiles, PngClampsAndRoundsTo8Bits) {
    Picture p(3, 2);
    p.set(0, 0, Rgba{-1.f, 0.f, 0.5f, 2.f});
    p.set(1, 0, Rgba{0.2f, 1.f, 1.f / 255.f, 0.499f / 255.f});
    p.set(2, 1, Rgba{std::nanf(""), 0.75f, 0.25f, 1.f});
    const ofFloatImage back = roundTrip("p.png", p);
    ASSERT_EQ(back.rgba.size(), p.rgba.size());
    for (size_t i = 0; i < p.rgba.size(); ++i) {
        const float v = p.rgba[i];
        const float expected = v > 0.f ? std::round(std::fmin(v, 1.f) * 255.f) / 255.f : 0.f;
        EXPECT_EQ(back.rgba[i], expected) << "value " << i << " was " << v;
    }
}

TEST_F(ImageFiles, FaultsAreNamed) {
    ofFloatImage image{2, 2, std::vector<float>(16, 0.5f)};
    std::string error;
    EXPECT_FALSE(ofSaveImageFile(file("p.tiff"), image, error));
    EXPECT_NE(error.find(".exr or .png"), std::string::npos) << error;
    EXPECT_FALSE(ofSaveImageFile(file("p.exr"), ofFloatImage{2, 2, {}}, error));
    EXPECT_NE(error.find("nothing to write"), std::string::npos) << error;
    ofFloatImage kept{1, 1, {1, 2, 3, 4}};
    EXPECT_FALSE(ofLoadImageFile(file("absent.png"), kept, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(kept.rgba, (std::vector<float>{1, 2, 3, 4})) << "a failed load leaves the image alone";
}
} // namespace
