// The piece's setup, run in-process on a real context: renderer, texture
// kind and the noise image, with and without a readable "noise.png".
//
// The data folder sits beside the executable, so each case copies this test
// binary into a folder of its own with the data it needs, and runs the copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "ofApp.h"
#include "ofGL.h"
#include "testChild.h"

namespace fs = std::filesystem;

namespace {
const char* const childVariable = "APP_SETUP_CHILD";

std::string pngOf(int width, int height, int channels) {
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * size_t(channels));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)(i * 37 % 251);
    std::string bytes;
    stbi_write_png_to_func([](void* context, void* data,
                              int size) { static_cast<std::string*>(context)->append((char*)data, size_t(size)); },
                           &bytes, width, height, channels, pixels.data(), width * channels);
    return bytes;
}

// Runs this binary's in-folder checks in a fresh folder; the copy's exit code.
int runInFolder(const std::string& expectation, const std::map<std::string, std::string>& dataFiles) {
    const TemporaryFolder folder("app-setup");
    const fs::path& dir = folder.path;
    fs::copy_file(fs::read_symlink("/proc/self/exe"), dir / "app_setup_test");
    fs::create_directory(dir / "data");
    for (const auto& [name, bytes] : dataFiles) std::ofstream(dir / "data" / name, std::ios::binary) << bytes;
    ChildOptions options;
    options.folder = dir;
    options.env = {std::string(childVariable) + "=" + expectation};
    const ChildRun run = runChild({"./app_setup_test"}, options);
    // The copy's own report, where a failure says what it found.
    std::cout << run.out << run.err;
    return run.code;
}

// In the copy: set the piece up and look at what setup left.
void checkSetup(const std::string& expectation) {
    ofSetupOpenGL(1280, 720, OF_WINDOW);
    auto* app = new ofApp();
    app->setup();

    EXPECT_FALSE(ofIsGLProgrammableRenderer());
    EXPECT_FALSE(ofGetUsingArbTex());
    ofTexture later;
    later.allocate(4, 4, GL_RGBA32F);
    EXPECT_EQ(later.getTextureTarget(), GL_TEXTURE_2D);

    const ofImage& image = app->noiseImage;
    EXPECT_EQ(image.getWidth(), 1280);
    EXPECT_EQ(image.getHeight(), 720);
    EXPECT_EQ(image.getNumChannels(), 3);
    EXPECT_EQ(image.getImageType(), OF_IMAGE_COLOR);
    EXPECT_EQ(image.getTexture().getTextureTarget(), GL_TEXTURE_2D);
    EXPECT_EQ(image.getTexture().getWidth(), 1280.f);

    const size_t bytes = size_t(1280) * 720 * 3;
    if (expectation == "kept") {
        // Same size and type: allocate leaves the loaded pixels alone.
        int w = 0, h = 0, n = 0;
        unsigned char* decoded = stbi_load("data/noise.png", &w, &h, &n, 3);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(std::memcmp(decoded, image.getPixels(), bytes), 0);
        stbi_image_free(decoded);
    } else {
        // Nothing loaded, or another size or type: a blank image.
        EXPECT_EQ(std::count(image.getPixels(), image.getPixels() + bytes, 0), (long)bytes);
    }
    delete app;
}
} // namespace

TEST(AppSetup, KeepsAReadableNoiseImageOfTheRightSizeAndType) {
    EXPECT_EQ(runInFolder("kept", {{"noise.png", pngOf(1280, 720, 3)}}), 0);
}

TEST(AppSetup, ReallocatesANoiseImageOfAnotherSizeOrType) {
    EXPECT_EQ(runInFolder("blank", {{"noise.png", pngOf(64, 32, 4)}}), 0);
    EXPECT_EQ(runInFolder("blank", {{"noise.png", pngOf(1280, 720, 1)}}), 0);
}

TEST(AppSetup, GivesABlankNoiseImageWithoutAReadableFile) {
    EXPECT_EQ(runInFolder("blank", {}), 0);
    EXPECT_EQ(runInFolder("blank", {{"noise.png", "not a png"}}), 0);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const char* expectation = std::getenv(childVariable)) {
        testing::GTEST_FLAG(filter) = "InFolder.*";
        testing::RegisterTest("InFolder", "Setup", nullptr, nullptr, __FILE__, __LINE__,
                              [e = std::string(expectation)]() -> testing::Test* {
                                  struct Check : testing::Test {
                                      std::string e;
                                      void TestBody() override { checkSetup(e); }
                                  };
                                  auto* check = new Check();
                                  check->e = e;
                                  return check;
                              });
    }
    return RUN_ALL_TESTS();
}
