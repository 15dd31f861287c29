// The picture files fxrun reads and writes: OpenEXR keeps every float, PNG
// clamps and rounds to 8 bits, and the rows keep their order.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <tinyexr.h>

#include "ofImageFile.h"
#include "passTestSupport.h"
#include "testFiles.h"

namespace {
// Writes pictures with ofSaveImageFile, reads them back with ofLoadImageFile, and checks the
// values, the error texts and what a failed load leaves in the image. Files that the saver would
// not produce are built by helpers: one writes chosen OpenEXR channels through tinyexr, another
// assembles a bare PNG header byte by byte. The last tests put a pipe and links to devices in the
// folder, so they need a system that has /dev/zero and /dev/full.
class ImageFiles : public TestFolder {
protected:
    // The extension in the name selects the format. A failed step is recorded but does not stop
    // the test, so callers compare sizes before they index the result.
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
    // These values need 32-bit floats: the largest half float is 65504, so halves would lose 1e30
    // and 65504.5, and 1e-30 would become 0. The upper-case extension must be recognised as well.
    p.set(0, 0, Rgba{1e30f, -1e-30f, 65504.5f, -0.f});
    const ofFloatImage back = roundTrip("p.EXR", p);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    // The comparison is exact, but -0 equals 0, so the sign of the zero is not checked.
    EXPECT_EQ(back.rgba, p.rgba);
}

TEST_F(ImageFiles, PngClampsAndRoundsTo8Bits) {
    Picture p(3, 2);
    p.set(0, 0, Rgba{-1.f, 0.f, 0.5f, 2.f});
    // 1/255 is exactly step 1, while 0.499/255 lies just under half a step and rounds to 0.
    p.set(1, 0, Rgba{0.2f, 1.f, 1.f / 255.f, 0.499f / 255.f});
    p.set(2, 1, Rgba{std::nanf(""), 0.75f, 0.25f, 1.f});
    const ofFloatImage back = roundTrip("p.png", p);
    ASSERT_EQ(back.rgba.size(), p.rgba.size());
    for (size_t i = 0; i < p.rgba.size(); ++i) {
        const float v = p.rgba[i];
        // NaN fails v > 0 and so is expected as 0, like the negatives. 0.5 gives 127.5, which
        // std::round takes up to 128, so 128/255 is expected.
        const float expected = v > 0.f ? std::round(std::fmin(v, 1.f) * 255.f) / 255.f : 0.f;
        EXPECT_EQ(back.rgba[i], expected) << "value " << i << " was " << v;
    }
}

TEST_F(ImageFiles, FaultsAreNamed) {
    ofFloatImage image{2, 2, std::vector<float>(16, 0.5f)};
    std::string error;
    EXPECT_FALSE(ofSaveImageFile(file("p.tiff"), image, error));
    EXPECT_NE(error.find(".exr or .png"), std::string::npos) << error;
    // The image claims 2 by 2 pixels but holds no values.
    EXPECT_FALSE(ofSaveImageFile(file("p.exr"), ofFloatImage{2, 2, {}}, error));
    EXPECT_NE(error.find("nothing to write"), std::string::npos) << error;
    ofFloatImage kept{1, 1, {1, 2, 3, 4}};
    EXPECT_FALSE(ofLoadImageFile(file("absent.png"), kept, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(kept.rgba, (std::vector<float>{1, 2, 3, 4})) << "a failed load leaves the image alone";
}
} // namespace

namespace {
// An OpenEXR file of 2x1 pixels with the named float channels, each
// channel's pixels all the given value.
void writeExrChannels(const std::string& path, const std::vector<std::pair<std::string, float>>& channels) {
    EXRHeader header;
    InitEXRHeader(&header);
    EXRImage image;
    InitEXRImage(&image);
    const int count = int(channels.size());
    // The vectors own all the memory that header and image point into, so they must live until the
    // save returns, and no tinyexr free function may be called on either struct.
    std::vector<EXRChannelInfo> infos(channels.size());
    std::vector<int> types(channels.size(), TINYEXR_PIXELTYPE_FLOAT);
    std::vector<std::vector<float>> planes;
    std::vector<float*> pointers;
    for (const auto& [name, value] : channels) {
        // planes.size() is the index of the current channel, because its plane is added just
        // after. snprintf cuts a long name to the fixed field.
        std::snprintf(infos[planes.size()].name, sizeof infos[0].name, "%s", name.c_str());
        planes.emplace_back(2, value);
    }
    for (auto& plane : planes) pointers.push_back(plane.data());
    header.num_channels = count;
    header.channels = infos.data();
    header.pixel_types = types.data();
    // pixel_types describes the data handed over and requested_pixel_types what is stored; both
    // are float, so nothing is converted.
    header.requested_pixel_types = types.data();
    header.compression_type = TINYEXR_COMPRESSIONTYPE_NONE;
    image.num_channels = count;
    image.images = reinterpret_cast<unsigned char**>(pointers.data());
    image.width = 2;
    image.height = 1;
    const char* message = nullptr;
    ASSERT_EQ(SaveEXRImageToFile(&image, &header, path.c_str(), &message), TINYEXR_SUCCESS);
}

// The 33 bytes of a PNG's signature and header chunk, declaring a size; no
// picture data follows.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // PNG stores integers with the highest byte first: 16384 is written as 00 00 40 00.
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((v >> shift) & 0xff);
    };
    // The length counts the data alone: 4 bytes of width, 4 of height and 5 more. With the 8-byte
    // signature, the length, the type and the checksum that makes 8 + 4 + 4 + 13 + 4 = 33.
    be32(13);
    // The checksum covers the type and the data but not the length, so its start is marked here.
    const size_t typeAt = bytes.size();
    bytes += "IHDR";
    be32(width);
    be32(height);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    bytes += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    uint32_t crc = 0xffffffffu;
    for (size_t i = typeAt; i < bytes.size(); ++i) {
        crc ^= uint8_t(bytes[i]);
        // One bit of the CRC-32 per turn: 0 - 1 is all ones and lets the polynomial through, 0 - 0
        // masks it out. The checksum has to be right so that a refusal comes from the size.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    be32(~crc);
    return bytes;
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Y alone is grey and R alone red; neither was ever alpha.
TEST_F(ImageFiles, ExrChannelsAreTakenAsTheFormatNamesThem) {
    // An absent colour channel is expected as 0 and an absent alpha as 1, while Y fills all three
    // colours.
    const struct {
        std::vector<std::pair<std::string, float>> channels;
        Rgba expected;
    } cases[] = {
        {{{"Y", 0.25f}}, Rgba{0.25f, 0.25f, 0.25f, 1.f}},
        {{{"R", 0.5f}}, Rgba{0.5f, 0.f, 0.f, 1.f}},
        {{{"A", 0.5f}}, Rgba{0.f, 0.f, 0.f, 0.5f}},
        {{{"B", 0.75f}, {"G", 0.5f}, {"R", 0.25f}}, Rgba{0.25f, 0.5f, 0.75f, 1.f}},
        {{{"Y", 0.5f}, {"A", 0.25f}}, Rgba{0.5f, 0.5f, 0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels[0].first + " and " + std::to_string(c.channels.size() - 1) + " more");
        writeExrChannels(file("c.exr"), c.channels);
        ofFloatImage image;
        std::string error;
        ASSERT_TRUE(ofLoadImageFile(file("c.exr"), image, error)) << error;
        // Two pixels of four values; the first one is compared below.
        ASSERT_EQ(image.rgba.size(), 8u);
        const float* pixel = image.rgba.data();
        EXPECT_EQ((std::vector<float>(pixel, pixel + 4)),
                  (std::vector<float>{c.expected.r, c.expected.g, c.expected.b, c.expected.a}));
    }
    writeExrChannels(file("z.exr"), {{"Z", 1.f}});
    ofFloatImage image;
    std::string error;
    EXPECT_FALSE(ofLoadImageFile(file("z.exr"), image, error));
    EXPECT_NE(error.find("no R, G, B, A or Y channel"), std::string::npos) << error;
}

// A small file may declare a picture of gigabytes, or one whose byte count
// overflows 32 bits: it is refused from its header, before decoding.
TEST_F(ImageFiles, DeclaredSizesAreReadFromTheHeaderAndHugeOnesRefused) {
    // 16384 is the largest side accepted. The size can be read although no picture data follows
    // the header.
    writeBytes(file("huge.png"), pngHeaderOnly(16384, 16384));
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(ofReadImageFileSize(file("huge.png"), width, height, error)) << error;
    EXPECT_EQ(width, 16384);
    EXPECT_EQ(height, 16384);
    // 20000 is over the limit by a little; 65536 * 65536 is 2^32, which wraps to 0 in 32 bits.
    for (uint32_t side : {20000u, 65536u, 1u << 24}) {
        SCOPED_TRACE(side);
        writeBytes(file("over.png"), pngHeaderOnly(side, side));
        ofFloatImage image;
        const bool loaded = ofLoadImageFile(file("over.png"), image, error);
        EXPECT_FALSE(loaded);
        // Either the size limit or the PNG decoder may be the one to refuse; both messages pass.
        EXPECT_TRUE(error.find("larger than 16384 pixels a side") != std::string::npos ||
                    error.find("cannot read as PNG") != std::string::npos)
            << error;
        EXPECT_TRUE(image.rgba.empty());
    }
    writeExrChannels(file("small.exr"), {{"R", 1.f}});
    ASSERT_TRUE(ofReadImageFileSize(file("small.exr"), width, height, error)) << error;
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // The same file with a data window of two thousand million pixels a
    // side, which made the OpenEXR library throw.
    std::string exr = readFile(file("small.exr"));
    const size_t window = exr.find("dataWindow");
    ASSERT_NE(window, std::string::npos);
    // After the attribute's name come a zero byte, its type name, another zero byte and a 4-byte
    // size; the box starts 10 + 1 + 5 + 1 + 4 = 21 bytes on.
    const size_t box = window + std::string("dataWindow").size() + 1 + std::string("box2i").size() + 1 + 4;
    // The box is xMin, yMin, xMax, yMax, 4 bytes each, so offsets 8 and 12 are the maxima. The
    // lowest byte comes first, which makes each 0x7ffffff0 = 2147483632. The file keeps its
    // length, so later offsets stay valid.
    for (size_t corner : {size_t(8), size_t(12)}) exr.replace(box + corner, 4, std::string("\xf0\xff\xff\x7f", 4));
    writeBytes(file("vast.exr"), exr);
    ofFloatImage image;
    EXPECT_FALSE(ofLoadImageFile(file("vast.exr"), image, error));
    EXPECT_NE(error.find("larger than 16384 pixels a side"), std::string::npos) << error;
}

// A pipe would block the load; a device would feed it without end.
TEST_F(ImageFiles, OnlyRegularFilesAreRead) {
    // Nobody opens the pipe for writing, so a plain blocking open would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(file("pipe.png").c_str(), 0600), 0);
    // The link gives the device a name with a known extension; the kind of its target must decide,
    // not that of the link.
    std::filesystem::create_symlink("/dev/zero", file("zero.exr"));
    for (const char* name : {"pipe.png", "zero.exr"}) {
        ofFloatImage image;
        std::string error;
        EXPECT_FALSE(ofLoadImageFile(file(name), image, error));
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
}

// A disk that refuses the bytes is no file written.
TEST_F(ImageFiles, AFullDiskIsAFailedWrite) {
    ofFloatImage image{2, 2, std::vector<float>(16, 0.5f)};
    for (const char* name : {"full.png", "full.exr"}) {
        // /dev/full can be opened, but writes to it fail. A picture this small may fit in a
        // stream's buffer, so the error may show only at the flush or close, and the saver has to
        // check there too.
        std::filesystem::create_symlink("/dev/full", file(name));
        std::string error;
        EXPECT_FALSE(ofSaveImageFile(file(name), image, error)) << name;
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    }
}
} // namespace
