// noise: writes a 1280 by 720 image of uniform white noise, each of the three
// 8-bit channels drawn independently, as an RGB PNG.
//   noise OUT.png
// The generator has a fixed seed and the PNG encoder (stb_image_write, as
// the piece's own image files use) writes no time or text chunks. White noise
// does not compress: stb's own deflate and its guess of a filter for each row
// only make the file larger, and their choices may change with stb's version.
// So every row goes unfiltered and the image data into stored deflate blocks,
// which depend on nothing but the pixels: the same bytes on every machine.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "random.h"

namespace {
unsigned char* storedZlib(unsigned char* data, int size, int* outSize, int quality);
} // namespace

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_ZLIB_COMPRESS storedZlib
#include <stb/stb_image_write.h>

namespace {

// A zlib stream (RFC 1950) of stored blocks (RFC 1951), at most 65535 bytes
// each, for stb_image_write, which frees it with free(). The quality is not
// used: nothing is compressed.
unsigned char* storedZlib(unsigned char* data, int size, int* outSize, int) {
    constexpr int block = 65535;
    const int blocks = std::max(1, (size + block - 1) / block);
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(2 + 5 * blocks + size + 4)));
    if (!out) return nullptr;
    unsigned char* o = out;
    *o++ = 0x78; // deflate with a 32 KiB window
    *o++ = 0x01; // the fastest level; no dictionary; a multiple of 31 with the byte above
    for (int at = 0, i = 0; i < blocks; ++i) {
        const int length = std::min(block, size - at);
        *o++ = i + 1 == blocks ? 1 : 0; // the last block says so; type 00 is stored
        for (const unsigned field : {unsigned(length), ~unsigned(length) & 0xffffu}) {
            *o++ = uint8_t(field);
            *o++ = uint8_t(field >> 8);
        }
        std::memcpy(o, data + at, size_t(length));
        o += length;
        at += length;
    }
    uint32_t a = 1, b = 0; // Adler-32 of the uncompressed data
    for (int i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    for (int shift = 24; shift >= 0; shift -= 8) *o++ = uint8_t(((b << 16 | a) >> shift) & 0xff);
    *outSize = int(o - out);
    return out;
}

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
    stbi_write_force_png_filter = 0; // none
    errno = 0;
    if (!stbi_write_png(argv[1], width, height, channels, bytes.data(), width * channels)) {
        std::fprintf(stderr, "noise: cannot write %s: %s\n", argv[1],
                     errno ? std::strerror(errno) : "the encoder failed");
        return 1;
    }
    return 0;
}
