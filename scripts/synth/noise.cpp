// noise: writes a 1280 by 720 image of uniform white noise, each of the three
// 8-bit channels drawn independently, as an RGB PNG.
//   noise OUT.png
// The generator has a fixed seed and the PNG holds no time or text chunks, so
// two runs write the same bytes. White noise does not compress, so the image
// data goes into stored deflate blocks: no compression library is needed.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "random.h"

namespace {

constexpr uint32_t width = 1280, height = 720;

void putBigEndian(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((value >> shift) & 0xff));
}

uint32_t crc32(const std::string& bytes, size_t from) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= uint8_t(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putChunk(std::string& png, const char* type, const std::string& data) {
  putBigEndian(png, uint32_t(data.size()));
  const size_t start = png.size();
  png += type;
  png += data;
  putBigEndian(png, crc32(png, start));
}

// One row after another, each led by filter type 0 (none).
std::string scanlines() {
  Random random{0x6e6f697365ull};
  std::string raw;
  raw.reserve(height * (1 + width * 3));
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < width * 3; ++x) raw.push_back(char(random.next() >> 56));
  }
  return raw;
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32.
std::string storedZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (size_t at = 0;;) {
    const size_t size = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + size == raw.size();
    out.push_back(char(last ? 1 : 0));
    for (uint32_t field : {uint32_t(size), uint32_t(~size & 0xffff)}) {
      out.push_back(char(field & 0xff));
      out.push_back(char(field >> 8));
    }
    out.append(raw, at, size);
    at += size;
    if (last) break;
  }
  for (char c : raw) {
    a = (a + uint8_t(c)) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(out, (b << 16) | a);
  return out;
}

std::string png() {
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  std::string file = "\x89PNG\r\n\x1a\n";
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", storedZlib(scanlines()));
  putChunk(file, "IEND", "");
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("usage: noise OUT.png\nWrites %ux%u 8-bit RGB white noise from a fixed seed to OUT.png.\n", width, height);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "noise: expected one argument, the PNG file to write (see --help)\n");
    return 2;
  }
  const std::string bytes = png();
  FILE* file = std::fopen(argv[1], "wb");
  const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!file || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "noise: could not write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
