// noise: writes a 1280 by 720 image of uniform white noise, each of the three
// 8-bit channels drawn independently, as an RGB PNG.
//   noise OUT.png
// The generator has a fixed seed and the PNG encoder (stb_image_write, as
// the piece's own image files use) writes no time or text chunks, so two
// runs write the same bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "random.h"

namespace {

constexpr int width = 1280, height = 720, channels = 3;

// Row after row from the top, each pixel red, green, blue.
std::vector<uint8_t> pixels() {
    Random random{0x6e6f697365ull};
    std::vector<uint8_t> bytes(size_t(width) * height * channels);
    for (uint8_t& byte : bytes) byte = uint8_t(random.next() >> 56);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: noise OUT.png\nWrites %dx%d 8-bit RGB white noise from a fixed seed to OUT.png.\n", width,
                    height);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "noise: expected one argument, the PNG file to write (see --help)\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = pixels();
    errno = 0;
    if (!stbi_write_png(argv[1], width, height, channels, bytes.data(), width * channels)) {
        std::fprintf(stderr, "noise: cannot write %s: %s\n", argv[1],
                     errno ? std::strerror(errno) : "the encoder failed");
        return 1;
    }
    return 0;
}
