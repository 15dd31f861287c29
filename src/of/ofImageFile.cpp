#include "ofImageFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tinyexr.h>

namespace {
enum class Format { exr, png, unknown };

Format formatOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return Format::unknown;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "exr") return Format::exr;
    if (extension == "png") return Format::png;
    return Format::unknown;
}

std::string unknownFormat(const std::string& path) {
    return "\"" + path + "\": unknown image format (the name must end in .exr or .png)";
}

// Rows of width * 4 values, turned over: top-first becomes bottom-first and
// back. Each value is divided by full, the value of full intensity, so that
// 8-bit and 16-bit levels become the nearest floats to their fractions.
template <class T>
std::vector<float> flipRows(const T* pixels, int width, int height, float full) {
    std::vector<float> out(size_t(width) * size_t(height) * 4);
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const T* from = pixels + size_t(height - 1 - y) * row;
        float* to = out.data() + size_t(y) * row;
        for (size_t i = 0; i < row; ++i) to[i] = float(from[i]) / full;
    }
    return out;
}

bool loadExr(const std::string& path, ofFloatImage& image, std::string& error) {
    float* pixels = nullptr;
    int width = 0, height = 0;
    const char* message = nullptr;
    if (LoadEXR(&pixels, &width, &height, path.c_str(), &message) != TINYEXR_SUCCESS) {
        error = "\"" + path + "\": cannot read as OpenEXR" + (message ? std::string(": ") + message : std::string());
        if (message) FreeEXRErrorMessage(message);
        return false;
    }
    image.rgba = flipRows(pixels, width, height, 1.f);
    image.width = width;
    image.height = height;
    std::free(pixels);
    return true;
}

bool loadPng(const std::string& path, ofFloatImage& image, std::string& error) {
    int width = 0, height = 0, channels = 0;
    const bool deep = stbi_is_16_bit(path.c_str());
    void* pixels = deep ? static_cast<void*>(stbi_load_16(path.c_str(), &width, &height, &channels, 4))
                        : static_cast<void*>(stbi_load(path.c_str(), &width, &height, &channels, 4));
    if (!pixels) {
        error = "\"" + path + "\": cannot read as PNG: " + stbi_failure_reason();
        return false;
    }
    image.rgba = deep ? flipRows(static_cast<const uint16_t*>(pixels), width, height, 65535.f)
                      : flipRows(static_cast<const uint8_t*>(pixels), width, height, 255.f);
    image.width = width;
    image.height = height;
    stbi_image_free(pixels);
    return true;
}

bool saveExr(const std::string& path, const ofFloatImage& image, std::string& error) {
    const std::vector<float> topFirst = flipRows(image.rgba.data(), image.width, image.height, 1.f);
    const char* message = nullptr;
    if (SaveEXR(topFirst.data(), image.width, image.height, 4, 0, path.c_str(), &message) != TINYEXR_SUCCESS) {
        error = "\"" + path + "\": cannot write the OpenEXR file";
        if (message) FreeEXRErrorMessage(message);
        return false;
    }
    return true;
}

bool savePng(const std::string& path, const ofFloatImage& image, std::string& error) {
    const std::vector<float> topFirst = flipRows(image.rgba.data(), image.width, image.height, 1.f);
    std::vector<uint8_t> bytes(topFirst.size());
    // NaN, which no clamp orders, is written as 0.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = topFirst[i] > 0.f ? uint8_t(std::lround(std::min(topFirst[i], 1.f) * 255.f)) : 0;
    return ofSavePngFile(path, image.width, image.height, 4, bytes.data(), error);
}
} // namespace

// stbi_write_png() does not look at what its writes return, so a full disk
// would go unnoticed: the encoded bytes are written here instead.
bool ofSavePngFile(const std::string& path, int width, int height, int channels, const unsigned char* topFirst,
                   std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "\"" + path + "\": cannot write the PNG file: " + std::strerror(errno);
        return false;
    }
    struct Sink {
        std::FILE* file;
        bool failed = false;
        int fault = 0;
    } sink{file};
    const auto write = [](void* context, void* data, int size) {
        auto* to = static_cast<Sink*>(context);
        if (!to->failed && std::fwrite(data, 1, size_t(size), to->file) != size_t(size)) {
            to->failed = true;
            to->fault = errno;
        }
    };
    const bool encoded = stbi_write_png_to_func(write, &sink, width, height, channels, topFirst, width * channels);
    if (!sink.failed && std::fflush(file) != 0) {
        sink.failed = true;
        sink.fault = errno;
    }
    if (std::fclose(file) != 0 && !sink.failed) {
        sink.failed = true;
        sink.fault = errno;
    }
    if (!encoded || sink.failed) {
        error = "\"" + path + "\": cannot write the PNG file" +
                (sink.fault ? std::string(": ") + std::strerror(sink.fault) : std::string());
        return false;
    }
    return true;
}

bool ofIsImageFileName(const std::string& path) { return formatOf(path) != Format::unknown; }

bool ofLoadImageFile(const std::string& path, ofFloatImage& image, std::string& error) {
    std::error_code fault;
    if (!std::filesystem::is_regular_file(path, fault)) {
        error = "\"" + path + "\": no such file";
        return false;
    }
    switch (formatOf(path)) {
    case Format::exr: return loadExr(path, image, error);
    case Format::png: return loadPng(path, image, error);
    default: error = unknownFormat(path); return false;
    }
}

bool ofSaveImageFile(const std::string& path, const ofFloatImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "\"" + path + "\": nothing to write: the image is " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " with " + std::to_string(image.rgba.size()) + " values";
        return false;
    }
    switch (formatOf(path)) {
    case Format::exr: return saveExr(path, image, error);
    case Format::png: return savePng(path, image, error);
    default: error = unknownFormat(path); return false;
    }
}
