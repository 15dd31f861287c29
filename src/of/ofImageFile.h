// ofImageFile: float RGBA pictures read from and written to image files.
//
//   ofFloatImage image;
//   std::string error;
//   if (!ofLoadImageFile("in.exr", image, error)) report(error);   // error names the fault
//   texture.loadData(image.rgba.data(), image.width, image.height, GL_RGBA);
//   fbo.readPixels(image.rgba);
//   if (!ofSaveImageFile("out.png", image, error)) report(error);
//
// The format follows the file's extension, in any letter case:
// - ".exr": OpenEXR, RGBA in 32-bit floats (written with lossless ZIP
//   compression); a file without alpha loads with alpha 1.
//   Channels are taken by name: a missing colour is 0, a missing alpha 1,
//   and Y alone is grey.
// - ".png": 8 bits per channel (16-bit files load at full precision);
//   saving clamps each channel to 0..1 and rounds. ofSavePng16File writes
//   16 bits per channel.
//
// Only regular files are read, and a picture is refused from its header,
// before decoding, when a side is above ofMaxImageSide. A write is reported
// done only when every byte reached the file.
//
// A file holds the picture as it is seen, top row first. ofFloatImage holds
// it bottom row first (GL row 0 first), as ofTexture::loadData takes it and
// ofFbo::readPixels gives it: loading and saving turn the rows over.
#pragma once

#include <string>
#include <vector>

struct ofFloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba; // width * height * 4, GL row 0 first
};

constexpr int ofMaxImageSide = 16384;

bool ofIsImageFileName(const std::string& path);
// The size that the file declares, read without decoding its picture.
bool ofReadImageFileSize(const std::string& path, int& width, int& height, std::string& error);
// On failure the image is left as it was.
bool ofLoadImageFile(const std::string& path, ofFloatImage& image, std::string& error);
bool ofSaveImageFile(const std::string& path, const ofFloatImage& image, std::string& error);
// The same, in the format that formatName's extension names, for a path
// that has none (an output's aside file, /proc/PID/fd/N).
bool ofSaveImageFile(const std::string& path, const ofFloatImage& image, const std::string& formatName,
                     std::string& error);
// The image as a 16-bit RGB PNG file, whatever the name's extension: each
// colour clamped to 0..1 and rounded to 65535 levels, alpha left out.
bool ofSavePng16File(const std::string& path, const ofFloatImage& image, std::string& error);
// 8-bit pixels as a PNG file, whatever the name's extension: channels 3
// (RGB) or 4 (RGBA) per pixel, rows top first, as the picture is seen.
bool ofSavePngFile(const std::string& path, int width, int height, int channels, const unsigned char* topFirst,
                   std::string& error);
