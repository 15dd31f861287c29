/*
 * Reads and writes EXR and PNG pictures as ofFloatImage, which holds four floats per pixel with
 * the bottom row first. ofLoadImageFile() and ofSaveImageFile() pick the format by the ending of a
 * name. Loading checks the file and its declared size before it decodes, then turns the rows over
 * into the image. Saving runs the other way: rows are put top first, converted, encoded in memory
 * and handed to writeBytes(). Failures come back as false with a message in error, and standard
 * exceptions thrown while a picture is read become such messages too.
 */
#include "ofImageFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tinyexr.h>

#include "ofFileCheck.h"

namespace {
enum class Format { exr, png, unknown };

// Goes by what follows the last dot, in lower case, so "a.PNG" is a PNG. A dot in a folder name
// does no harm: "out.exr/frame" yields "exr/frame", which is unknown.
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
    // Turning rows over is its own inverse, so loading and saving share this. Saving and the EXR
    // reader pass 1 for full, which leaves float values unchanged.
    std::vector<float> out(size_t(width) * size_t(height) * 4);
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const T* from = pixels + size_t(height - 1 - y) * row;
        float* to = out.data() + size_t(y) * row;
        for (size_t i = 0; i < row; ++i) to[i] = float(from[i]) / full;
    }
    return out;
}

// stb's reason for its last failure; it does not give one for every fault.
std::string stbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "the decoder gives no reason";
}

std::string tooLarge(const std::string& path, long long width, long long height) {
    return "\"" + path + "\": the picture is " + std::to_string(width) + "x" + std::to_string(height) +
           ", larger than " + std::to_string(ofMaxImageSide) + " pixels a side";
}

// Takes long long because the extent of an EXR window can exceed an int; callers narrow the size
// only after this has passed.
bool sizeFits(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= ofMaxImageSide && height <= ofMaxImageSide;
}

// The EXR library reports most faults by its result, but a header that
// declares absurd sizes makes it throw (length_error, bad_alloc): both end
// here as one message.
// A header parse that fails may leave part of what it allocated, so the
// header is freed whatever the result; a failed image load frees its own
// part and leaves pointers to it, so the image is freed only once loaded.
struct ExrHeader {
    EXRHeader header;
    ExrHeader() { InitEXRHeader(&header); }
    ~ExrHeader() { FreeEXRHeader(&header); }
    // Not copyable: two copies would free the same library allocations twice.
    ExrHeader(const ExrHeader&) = delete;
    ExrHeader& operator=(const ExrHeader&) = delete;
};

struct ExrImage {
    EXRImage image;
    bool loaded = false;
    ExrImage() { InitEXRImage(&image); }
    ~ExrImage() {
        if (loaded) FreeEXRImage(&image);
    }
    ExrImage(const ExrImage&) = delete;
    ExrImage& operator=(const ExrImage&) = delete;
};

// Takes over message, which may be null: its text is copied into the result and the library's
// buffer is then freed, so the caller must not use it again.
std::string exrFault(const std::string& path, const char* message) {
    std::string error = "\"" + path + "\": cannot read as OpenEXR" + (message ? std::string(": ") + message : "");
    if (message) FreeEXRErrorMessage(message);
    return error;
}

// Reads the version first, because the header parser needs it and because it tells multi-part and
// deep files apart before the header is parsed. width and height are set only on success.
bool readExrHeader(const std::string& path, ExrHeader& exr, long long& width, long long& height, std::string& error) {
    EXRVersion version;
    if (ParseEXRVersionFromFile(&version, path.c_str()) != TINYEXR_SUCCESS) {
        error = exrFault(path, nullptr);
        return false;
    }
    if (version.multipart || version.non_image) {
        error = "\"" + path + "\": a multi-part or deep OpenEXR file, which is not read here";
        return false;
    }
    const char* message = nullptr;
    if (ParseEXRHeaderFromFile(&exr.header, &version, path.c_str(), &message) != TINYEXR_SUCCESS) {
        error = exrFault(path, message);
        return false;
    }
    const EXRBox2i& window = exr.header.data_window;
    // Both ends of the data window are inclusive, hence the + 1: 0 to 1919 is 1920 columns.
    // Widening before the subtraction keeps extreme bounds from overflowing an int.
    width = (long long)window.max_x - window.min_x + 1;
    height = (long long)window.max_y - window.min_y + 1;
    return true;
}

// Where each of R, G, B, A is found among the file's channels, by name;
// -1 for one the file lacks.
struct ExrChannels {
    int index[4] = {-1, -1, -1, -1};
    int grey = -1; // Y
};

// Names must match exactly, so a layered name such as "left.R" is not taken for R. False only when
// the file has none of R, G, B, A and Y.
bool findChannels(const EXRHeader& header, ExrChannels& found) {
    static const char names[] = "RGBA";
    for (int c = 0; c < header.num_channels; ++c) {
        const std::string name = header.channels[c].name;
        for (int k = 0; k < 4; ++k)
            if (name == std::string(1, names[k])) found.index[k] = c;
        if (name == "Y") found.grey = c;
    }
    // Luminance alone is a grey picture.
    if (found.index[0] < 0 && found.index[1] < 0 && found.index[2] < 0 && found.grey >= 0)
        found.index[0] = found.index[1] = found.index[2] = found.grey;
    for (int k = 0; k < 4; ++k)
        if (found.index[k] >= 0) return true;
    return false;
}

// Channels as the format means them: a missing colour is 0, a missing
// alpha 1 (opaque). Rows come top first, as in the file.
void gatherExr(const EXRHeader& header, const EXRImage& exr, const ExrChannels& channels, std::vector<float>& rgba) {
    const int width = exr.width, height = exr.height;
    rgba.assign(size_t(width) * size_t(height) * 4, 0.f);
    // The defaults are laid down first; copyBlock then skips channels the file lacks, which leaves
    // these values standing.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 1.f;
    // Copies one block of planar channels into the interleaved picture with its corner at x0, y0.
    // The loop bounds clip blocks that reach past the right or bottom edge: in a picture 100 wide
    // with tiles of 64, the second tile gives only 36 columns, though its rows in the plane are
    // still 64 long.
    auto copyBlock = [&](unsigned char** planes, int x0, int y0, int blockWidth, int blockHeight) {
        for (int y = 0; y < blockHeight && y0 + y < height; ++y)
            for (int x = 0; x < blockWidth && x0 + x < width; ++x)
                for (int k = 0; k < 4; ++k) {
                    if (channels.index[k] < 0) continue;
                    // The library hands float planes as bytes, floats asked for.
                    // cppcheck-suppress invalidPointerCast
                    const float* plane = reinterpret_cast<const float*>(planes[channels.index[k]]);
                    // In that picture, pixel x 1, y 2 of the second tile goes to column 65 of row
                    // 2: its green value comes from plane[129] and lands at (200 + 65) * 4 + 1 =
                    // 1061.
                    rgba[(size_t(y0 + y) * size_t(width) + size_t(x0 + x)) * 4 + size_t(k)] =
                        plane[size_t(y) * size_t(blockWidth) + size_t(x)];
                }
    };
    // A scanline file has one plane per channel for the whole picture, so it is copied as a single
    // block.
    if (!header.tiled) {
        copyBlock(exr.images, 0, 0, width, height);
        return;
    }
    for (int t = 0; t < exr.num_tiles; ++t) {
        const EXRTile& tile = exr.tiles[t];
        // Tile offsets count tiles, not pixels: offset 1 with tiles of 64 starts at pixel 64.
        copyBlock(tile.images, tile.offset_x * header.tile_size_x, tile.offset_y * header.tile_size_y,
                  header.tile_size_x, header.tile_size_y);
    }
}

bool loadExrChecked(const std::string& path, ofFloatImage& image, std::string& error) {
    ExrHeader exr;
    long long width = 0, height = 0;
    if (!readExrHeader(path, exr, width, height, error)) return false;
    // Checked on the header alone, before the pixels are decoded, so that an absurd size costs no
    // large allocation here.
    if (!sizeFits(width, height)) {
        error = tooLarge(path, width, height);
        return false;
    }
    ExrChannels channels;
    if (!findChannels(exr.header, channels)) {
        error = "\"" + path + "\": no R, G, B, A or Y channel";
        return false;
    }
    for (int c = 0; c < exr.header.num_channels; ++c) {
        if (exr.header.pixel_types[c] == TINYEXR_PIXELTYPE_UINT) {
            error = "\"" + path + "\": channel " + exr.header.channels[c].name + " holds integers, not colours";
            return false;
        }
        // Must be set before the image is loaded: the library then converts half floats to 32-bit
        // ones, and gatherExr() reads each plane as float on the strength of it.
        exr.header.requested_pixel_types[c] = TINYEXR_PIXELTYPE_FLOAT;
    }
    ExrImage loaded;
    const char* message = nullptr;
    if (LoadEXRImageFromFile(&loaded.image, &exr.header, path.c_str(), &message) != TINYEXR_SUCCESS) {
        error = exrFault(path, message);
        return false;
    }
    loaded.loaded = true;
    std::vector<float> topFirst;
    gatherExr(exr.header, loaded.image, channels, topFirst);
    // The image is touched only from here on, when nothing more can fail but the memory for the
    // flipped rows, and that is obtained before the assignment. A failed load therefore leaves it
    // as it was.
    image.rgba = flipRows(topFirst.data(), loaded.image.width, loaded.image.height, 1.f);
    image.width = loaded.image.width;
    image.height = loaded.image.height;
    return true;
}

// Runs load and turns a standard exception into a message and false. Whatever load owned, such as
// an ExrHeader or the PNG pixels, has been released by unwinding before the message is made.
// bad_alloc is caught first because it is itself a std::exception and would otherwise end in the
// general message.
template <class Load>
bool catchingLibraryFaults(const std::string& path, std::string& error, Load load) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
        error = "\"" + path + "\": not enough memory to read the picture";
    } catch (const std::exception& fault) {
        error = "\"" + path + "\": cannot read the picture (" + fault.what() + ")";
    }
    return false;
}

bool loadExr(const std::string& path, ofFloatImage& image, std::string& error) {
    return catchingLibraryFaults(path, error, [&] { return loadExrChecked(path, image, error); });
}

// Reads only what the file declares and decodes no pixels, so it serves both the size query and
// the check before loading.
bool pngSize(const std::string& path, int& width, int& height, std::string& error) {
    int channels = 0;
    if (!stbi_info(path.c_str(), &width, &height, &channels)) {
        error = "\"" + path + "\": cannot read as PNG: " + stbReason();
        return false;
    }
    return true;
}

bool loadPngChecked(const std::string& path, ofFloatImage& image, std::string& error) {
    int width = 0, height = 0, channels = 0;
    if (!pngSize(path, width, height, error)) return false;
    if (!sizeFits(width, height)) {
        error = tooLarge(path, width, height);
        return false;
    }
    // stbi_load() would cut 16-bit samples down to 8, so deep files take the other loader. Both
    // are asked for four channels, which flipRows() relies on: an 8-bit grey level of 51 becomes
    // 0.2, 0.2, 0.2, 1.
    const bool deep = stbi_is_16_bit(path.c_str());
    void* pixels = deep ? static_cast<void*>(stbi_load_16(path.c_str(), &width, &height, &channels, 4))
                        : static_cast<void*>(stbi_load(path.c_str(), &width, &height, &channels, 4));
    if (!pixels) {
        error = "\"" + path + "\": cannot read as PNG: " + stbReason();
        return false;
    }
    // Owned from here so that the pixels are freed even when flipRows() runs out of memory and
    // throws.
    std::unique_ptr<void, void (*)(void*)> owned(pixels, stbi_image_free);
    image.rgba = deep ? flipRows(static_cast<const uint16_t*>(pixels), width, height, 65535.f)
                      : flipRows(static_cast<const uint8_t*>(pixels), width, height, 255.f);
    image.width = width;
    image.height = height;
    return true;
}

bool loadPng(const std::string& path, ofFloatImage& image, std::string& error) {
    return catchingLibraryFaults(path, error, [&] { return loadPngChecked(path, image, error); });
}

// The whole of bytes into path. A write that the disk refuses shows at
// fwrite, at the flush or at the close, and each is checked.
bool writeBytes(const std::string& path, const void* bytes, size_t size, std::string& error) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "\"" + path + "\": cannot write: " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
    // Kept before fclose(), which may change errno. The file is closed even after a failed write,
    // but a fault in closing counts only when the writing went well, so the first reason is the
    // one reported.
    int fault = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        fault = errno;
    }
    if (!written) {
        error = "\"" + path + "\": cannot write: " + std::strerror(fault);
        // Building the message may have changed errno, so the fault is put back for callers that
        // look at it after a failure.
        errno = fault;
    }
    return written;
}

bool saveExr(const std::string& path, const ofFloatImage& image, std::string& error) {
    const std::vector<float> topFirst = flipRows(image.rgba.data(), image.width, image.height, 1.f);
    const size_t count = size_t(image.width) * size_t(image.height);
    // Channels in the order A, B, G, R, which readers expect.
    std::vector<float> planes[4];
    float* pointers[4];
    for (int k = 0; k < 4; ++k) {
        planes[k].resize(count);
        // Component 3 - k goes to plane k: for k 0 and i 1 that is topFirst[7], the second pixel's
        // alpha.
        for (size_t i = 0; i < count; ++i) planes[k][i] = topFirst[i * 4 + size_t(3 - k)];
        pointers[k] = planes[k].data();
    }
    EXRImage exr;
    InitEXRImage(&exr);
    // The library reads through these pointers while it encodes, so planes must stay alive and
    // unresized until then.
    exr.images = reinterpret_cast<unsigned char**>(pointers);
    exr.width = image.width;
    exr.height = image.height;
    exr.num_channels = 4;
    EXRChannelInfo channels[4] = {};
    int types[4] = {TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT};
    // The arrays start zeroed, so each one-letter name is already terminated.
    for (int k = 0; k < 4; ++k) channels[k].name[0] = "ABGR"[k];
    // A plain EXRHeader rather than ExrHeader: its channel and type arrays live on the stack, and
    // FreeEXRHeader() would try to free them.
    EXRHeader header;
    InitEXRHeader(&header);
    header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;
    header.num_channels = 4;
    header.channels = channels;
    header.pixel_types = types;
    // Stored type and given type are the same, so the floats are written at full precision, not
    // reduced to half.
    header.requested_pixel_types = types;
    unsigned char* bytes = nullptr;
    const char* message = nullptr;
    const size_t size = SaveEXRImageToMemory(&exr, &header, &bytes, &message);
    if (message) FreeEXRErrorMessage(message);
    if (size == 0) {
        // The fault is not the system's, so errno is cleared rather than left with an older value
        // that a caller could take for the reason.
        errno = 0;
        error = "\"" + path + "\": cannot encode the OpenEXR file";
        return false;
    }
    const bool written = writeBytes(path, bytes, size, error);
    std::free(bytes);
    return written;
}

// Callback for stb's PNG writer; context is the vector ofSavePngFile() passes in. Appending makes
// it indifferent to how many pieces the file arrives in.
void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    const auto* from = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), from, from + size);
}

bool savePng(const std::string& path, const ofFloatImage& image, std::string& error) {
    const std::vector<float> topFirst = flipRows(image.rgba.data(), image.width, image.height, 1.f);
    // Values are clamped to 0..1 and rounded to the nearest level: 0.5 gives 127.5 and so 128, 2
    // gives 255 and -1 gives 0. The test for > 0 is false for NaN as well as for negatives.
    std::vector<uint8_t> levels(topFirst.size());
    // NaN, which no clamp orders, is written as 0.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = topFirst[i] > 0.f ? uint8_t(std::lround(std::min(topFirst[i], 1.f) * 255.f)) : 0;
    return ofSavePngFile(path, image.width, image.height, 4, levels.data(), error);
}
} // namespace

// stbi_write_png() does not look at what its writes return, so a full disk
// would go unnoticed: the picture is encoded in memory and written here.
bool ofSavePngFile(const std::string& path, int width, int height, int channels, const unsigned char* topFirst,
                   std::string& error) {
    // topFirst must be tightly packed, since the row stride passed on is width * channels bytes.
    std::vector<unsigned char> encoded;
    if (!stbi_write_png_to_func(appendBytes, &encoded, width, height, channels, topFirst, width * channels)) {
        errno = 0;
        error = "\"" + path + "\": cannot encode the PNG file";
        return false;
    }
    return writeBytes(path, encoded.data(), encoded.size(), error);
}

// stb's deflate, which its library exports but its header keeps to the
// implementation: the one PNG writer that the 16-bit files share with the
// 8-bit ones.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int dataLength, int* outLength, int quality);

namespace {
// The CRC-32 of PNG chunks, without its final inversion, which appendChunk() applies. The result
// can thus be passed back as crc to continue over more bytes.
uint32_t pngCrc(const unsigned char* bytes, size_t size, uint32_t crc = 0xffffffffu) {
    // Built once, on the first call. Each entry is the effect of one byte worked through bit by
    // bit, so that the loop below handles a whole byte per lookup; entry 1 is 0x77073096.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

// PNG stores its numbers with the high byte first: 1280 is appended as 0, 0, 5, 0.
void appendBigEndian(std::vector<unsigned char>& to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back((unsigned char)(value >> shift));
}

// Appends length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, hence start is taken after the length and size + 4 bytes are summed. An empty chunk
// such as IEND takes 12 bytes.
void appendChunk(std::vector<unsigned char>& file, const char type[4], const unsigned char* data, size_t size) {
    appendBigEndian(file, uint32_t(size));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data, data + size);
    appendBigEndian(file, pngCrc(file.data() + start, size + 4) ^ 0xffffffffu);
}

// The rows of 16-bit RGB, top first, each with PNG's "Sub" filter: the
// difference to the pixel on its left, which deflate packs far better than
// the smooth gradients themselves.
std::vector<unsigned char> filteredRows16(const ofFloatImage& image) {
    // Three channels of two bytes; alpha is not written. Each row also gets one leading byte for
    // its filter, so a row 1280 pixels wide takes 7681 bytes.
    const size_t rowBytes = size_t(image.width) * 6;
    std::vector<unsigned char> rows((rowBytes + 1) * size_t(image.height));
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < image.height; ++y) {
        // Output row 0 is read from the last row of the image, which turns the picture top first
        // without a flipped copy.
        const float* from = image.rgba.data() + size_t(image.height - 1 - y) * size_t(image.width) * 4;
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = from[size_t(x) * 4 + size_t(c)];
                // NaN, which no clamp orders, is written as 0.
                const auto level = uint16_t(v > 0.f ? std::lround(std::min(v, 1.f) * 65535.f) : 0);
                // High byte first, as PNG requires: 0.5 becomes level 32768, stored as 0x80, 0x00.
                row[size_t(x) * 6 + size_t(c) * 2] = (unsigned char)(level >> 8);
                row[size_t(x) * 6 + size_t(c) * 2 + 1] = (unsigned char)(level & 0xff);
            }
        unsigned char* to = rows.data() + size_t(y) * (rowBytes + 1);
        to[0] = 1;
        // Differences are taken from the unfiltered bytes in row, six back, which is the same byte
        // of the pixel to the left; the first pixel has none and counts 0. They wrap modulo 256:
        // 10 after 20 is stored as 246, and a reader gets 20 + 246 = 266, which is 10 again.
        for (size_t i = 0; i < rowBytes; ++i) to[1 + i] = (unsigned char)(row[i] - (i >= 6 ? row[i - 6] : 0));
    }
    return rows;
}
} // namespace

bool ofSavePng16File(const std::string& path, const ofFloatImage& image, std::string& error) {
    // filteredRows16() indexes rgba by width and height without checks, so the three must agree
    // before it runs.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "\"" + path + "\": nothing to write: the image is " + std::to_string(image.width) + "x" +
                std::to_string(image.height);
        return false;
    }
    std::vector<unsigned char> rows = filteredRows16(image);
    int packedSize = 0;
    // The compressor takes its length as an int, so larger data goes straight to the failure below
    // instead of being narrowed.
    unsigned char* packed =
        rows.size() <= size_t(INT32_MAX) ? stbi_zlib_compress(rows.data(), int(rows.size()), &packedSize, 8) : nullptr;
    if (!packed) {
        error = "\"" + path + "\": cannot encode the PNG file";
        return false;
    }
    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    appendBigEndian(header, uint32_t(image.width));
    appendBigEndian(header, uint32_t(image.height));
    header.insert(header.end(), {16, 2, 0, 0, 0}); // 16 bits, RGB, deflate, filtered per row, not interlaced
    appendChunk(file, "IHDR", header.data(), header.size());
    appendChunk(file, "IDAT", packed, size_t(packedSize));
    // packed was allocated by the compressor and has just been copied into file, so it can go
    // before the write.
    std::free(packed);
    appendChunk(file, "IEND", nullptr, 0);
    return writeBytes(path, file.data(), file.size(), error);
}

bool ofIsImageFileName(const std::string& path) { return formatOf(path) != Format::unknown; }

namespace {
// width and height are assigned only at the end, once the size has passed sizeFits() and the
// narrowing to int cannot lose anything.
bool readSize(const std::string& path, int& width, int& height, std::string& error) {
    long long w = 0, h = 0;
    switch (formatOf(path)) {
    case Format::png: {
        int pw = 0, ph = 0;
        if (!pngSize(path, pw, ph, error)) return false;
        w = pw;
        h = ph;
        break;
    }
    case Format::exr: {
        ExrHeader exr;
        if (!readExrHeader(path, exr, w, h, error)) return false;
        break;
    }
    default: error = unknownFormat(path); return false;
    }
    if (!sizeFits(w, h)) {
        error = tooLarge(path, w, h);
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}
} // namespace

bool ofReadImageFileSize(const std::string& path, int& width, int& height, std::string& error) {
    const std::string unreadable = ofCheckRegularFile(path);
    if (!unreadable.empty()) {
        error = "\"" + path + "\": " + unreadable;
        return false;
    }
    // Wrapped even though only a header is read, because parsing an EXR header can itself throw.
    return catchingLibraryFaults(path, error, [&] { return readSize(path, width, height, error); });
}

bool ofLoadImageFile(const std::string& path, ofFloatImage& image, std::string& error) {
    const std::string unreadable = ofCheckRegularFile(path);
    if (!unreadable.empty()) {
        error = "\"" + path + "\": " + unreadable;
        return false;
    }
    switch (formatOf(path)) {
    case Format::exr: return loadExr(path, image, error);
    case Format::png: return loadPng(path, image, error);
    default: error = unknownFormat(path); return false;
    }
}

bool ofSaveImageFile(const std::string& path, const ofFloatImage& image, std::string& error) {
    return ofSaveImageFile(path, image, path, error);
}

// formatName alone decides the encoding and path only where it goes: path "frame.tmp" with
// formatName "frame.png" writes a PNG into frame.tmp.
bool ofSaveImageFile(const std::string& path, const ofFloatImage& image, const std::string& formatName,
                     std::string& error) {
    // The encoders read width * height * 4 values from rgba unchecked, so a mismatch is refused
    // before path is opened.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "\"" + path + "\": nothing to write: the image is " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " with " + std::to_string(image.rgba.size()) + " values";
        return false;
    }
    switch (formatOf(formatName)) {
    case Format::exr: return saveExr(path, image, error);
    case Format::png: return savePng(path, image, error);
    default: error = unknownFormat(path); return false;
    }
}
