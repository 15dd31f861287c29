// ofImage: 8-bit pixels with a texture.
//
//   ofImage image;
//   image.loadImage("noise.png");        // from the data folder; logged on failure
//   image.allocate(1280, 720, OF_IMAGE_COLOR);   // untouched if already so
//
// Only regular files load, and a file that declares more than 256 MiB of
// pixels is refused before it is decoded. Pixels are kept top row first, as in the file; the texture holds them so
// that it draws upright.
#pragma once

#include <string>
#include <vector>

#include "ofTexture.h"

enum ofImageType {
    OF_IMAGE_GRAYSCALE,   // 1 channel
    OF_IMAGE_COLOR,       // 3 channels, RGB
    OF_IMAGE_COLOR_ALPHA, // 4 channels, RGBA
    OF_IMAGE_UNDEFINED,
};

class ofImage {
public:
    // On failure the image keeps what it held.
    bool loadImage(const std::string& fileName);
    // Re-allocates (pixels cleared to 0) unless size and type already match.
    void allocate(int width, int height, ofImageType type);
    void clear();

    bool isAllocated() const { return width > 0 && height > 0; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    ofImageType getImageType() const { return type; }
    int getNumChannels() const;
    const unsigned char* getPixels() const { return pixels.data(); }

    ofTexture& getTexture() { return texture; }
    const ofTexture& getTexture() const { return texture; }

private:
    void setPixels(std::vector<unsigned char> data, int w, int h, ofImageType t);
    void updateTexture();

    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    ofImageType type = OF_IMAGE_UNDEFINED;
    ofTexture texture;
};
