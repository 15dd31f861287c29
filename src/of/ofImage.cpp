/*
 * Loads picture files through stb into 8-bit pixels, top row first, and keeps a GL texture in step
 * with them. loadImage() and allocate() check their input first, then both hand a complete buffer
 * to setPixels(), which replaces pixels, size and type together and calls updateTexture(). Because
 * nothing is stored before those checks pass, a refused file or size leaves the image as it was.
 * The texture is filled only while a GL context is alive.
 */
#include "ofImage.h"

#include <cstring>

#include <stb/stb_image.h>

#include "ofDataPath.h"
#include "ofFileCheck.h"
#include "ofGL.h"
#include "ofGLState.h"
#include "ofLog.h"

namespace {
// 0 marks a type that holds no pixels, which allocate() refuses.
int channelsOf(ofImageType type) {
    switch (type) {
    case OF_IMAGE_GRAYSCALE: return 1;
    case OF_IMAGE_COLOR: return 3;
    case OF_IMAGE_COLOR_ALPHA: return 4;
    default: return 0;
    }
}

GLenum glFormatOf(ofImageType type) {
    switch (type) {
    case OF_IMAGE_GRAYSCALE: return GL_LUMINANCE;
    case OF_IMAGE_COLOR: return GL_RGB;
    default: return GL_RGBA;
    }
}
} // namespace

int ofImage::getNumChannels() const { return channelsOf(type); }

namespace {
// The most pixel bytes an image takes: a file that declares more is refused
// from its header, before anything is decoded.
constexpr size_t mostImageBytes = size_t(256) << 20;
constexpr int longestImageSide = 16384;

void loadFailed(const std::string& path, const std::string& why) {
    ofLog(OF_LOG_ERROR, "ofImage", "loadImage(): could not load \"" + path + "\": " + why);
}

std::string stbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "the decoder gives no reason";
}
} // namespace

bool ofImage::loadImage(const std::string& fileName) {
    const std::string path = ofToDataPath(fileName);
    const std::string unreadable = ofCheckRegularFile(path);
    if (!unreadable.empty()) {
        loadFailed(path, unreadable);
        return false;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info(path.c_str(), &w, &h, &n)) {
        loadFailed(path, stbReason());
        return false;
    }
    // Grey with alpha has no type of its own here; it becomes RGBA.
    const int wanted = n == 2 ? 4 : n;
    if (w < 1 || h < 1) {
        loadFailed(path, "the picture declares no pixels (" + std::to_string(w) + "x" + std::to_string(h) + ")");
        return false;
    }
    // The product is taken in size_t so that it cannot overflow an int. The limit itself is
    // allowed: 8192x8192 RGBA is exactly 256 MiB and loads, while one more row is refused.
    if (w > longestImageSide || h > longestImageSide || size_t(w) * size_t(h) * size_t(wanted) > mostImageBytes) {
        loadFailed(path, "the picture is " + std::to_string(w) + "x" + std::to_string(h) + ", larger than " +
                             std::to_string(mostImageBytes >> 20) + " MiB of pixels");
        return false;
    }
    unsigned char* decoded = stbi_load(path.c_str(), &w, &h, &n, wanted);
    if (!decoded) {
        loadFailed(path, stbReason());
        return false;
    }
    // stbi_load() writes the file's own channel count to n whatever it was asked for, so the type
    // follows wanted: a file of grey with alpha leaves n at 2 but has four channels per pixel
    // here.
    const ofImageType t = wanted == 1 ? OF_IMAGE_GRAYSCALE : wanted == 3 ? OF_IMAGE_COLOR : OF_IMAGE_COLOR_ALPHA;
    std::vector<unsigned char> data(decoded, decoded + size_t(w) * size_t(h) * size_t(wanted));
    stbi_image_free(decoded);
    setPixels(std::move(data), w, h, t);
    return true;
}

void ofImage::allocate(int w, int h, ofImageType t) {
    if (w == width && h == height && t == type) return;
    if (w <= 0 || h <= 0 || channelsOf(t) == 0) {
        ofLog(OF_LOG_ERROR, "ofImage",
              "allocate(): size " + std::to_string(w) + "x" + std::to_string(h) + " or type is not valid");
        return;
    }
    setPixels(std::vector<unsigned char>(size_t(w) * size_t(h) * size_t(channelsOf(t)), 0), w, h, t);
}

void ofImage::clear() {
    pixels.clear();
    width = height = 0;
    type = OF_IMAGE_UNDEFINED;
    texture.clear();
}

// data must hold w * h * channels bytes, since updateTexture() copies that many without checking.
void ofImage::setPixels(std::vector<unsigned char> data, int w, int h, ofImageType t) {
    pixels = std::move(data);
    width = w;
    height = h;
    type = t;
    updateTexture();
}

void ofImage::updateTexture() {
    // Without a live context the pixels are still kept, and the texture stays as it was.
    if (!ofGLContextAlive()) return;
    const int n = channelsOf(type);
    texture.allocate(width, height, n == 1 ? GL_LUMINANCE8 : n == 3 ? GL_RGB8 : GL_RGBA8);
    // GL row 0 is the bottom row: upload the file's rows last to first.
    const size_t stride = size_t(width) * size_t(n);
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(&flipped[size_t(height - 1 - y) * stride], &pixels[size_t(y) * stride], stride);
    texture.loadData(flipped.data(), width, height, glFormatOf(type));
}
