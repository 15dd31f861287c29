// What capture and render-farm write as the user chooses it: the encodings
// of a video read back with ffprobe and decoded by ffmpeg against the PNG
// frames of the same range; stills and frame folders in 16-bit PNG and EXR
// read back against the 8-bit frames; the choices ffmpeg would refuse,
// refused before anything is written.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <map>

#include "captureProcess.h"
#include "captureTestSupport.h"
#include "ofImageFile.h"
#include "videoProbe.h"

namespace fs = std::filesystem;

namespace {
// Frames 10 and 11 at 10 fps: a short range with the piece in motion, two
// chunks for a farm.
const std::vector<std::string> range = {"--fps", "10", "--from", "1", "--to", "1.2"};
constexpr int rangeFirst = 10, rangeFrames = 2;

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

void capture(const std::vector<std::string>& args, const CaptureSettings& settings = {}) {
    const CaptureRun run = runCapture(args, settings);
    ASSERT_EQ(run.status, 0) << run.log;
}

CaptureSettings farm() {
    CaptureSettings settings;
    settings.program = RENDER_FARM;
    return settings;
}

// Every frame of the video's first stream decoded to 8-bit RGB, one after
// another; the lossy ones read with the BT.709 matrix in limited range, as
// their tags say.
std::string decodedRgb(const std::string& file, bool lossy) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v:0"};
    if (lossy) command.insert(command.end(), {"-vf", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd"});
    command.insert(command.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    ChildOptions options;
    options.stderrTo = "/dev/null";
    return runChild(command, options, 120).out;
}

// The PNG frames of the range, one after another, as decodedRgb lays them.
std::string pngFrames(const std::string& folder) {
    std::string all;
    for (int k = rangeFirst; k < rangeFirst + rangeFrames; ++k) {
        int width = 0, height = 0;
        const std::vector<unsigned char> rgb = readPng(folder + "/" + frameFile(k), width, height);
        EXPECT_EQ(width * height, 1280 * 720) << frameFile(k);
        all.append(rgb.begin(), rgb.end());
    }
    return all;
}

// The render's own frames of the range, rendered once for the suite when a
// test first needs them.
class CaptureEncoding : public testing::Test {
protected:
    static void renderFrames() {
        if (frames) return;
        frames = new TemporaryFolder;
        capture(with(range, {"--out", frames->string() + "/"}));
        png = new std::string(pngFrames(frames->string()));
    }
    static void TearDownTestSuite() {
        delete frames;
        delete png;
        frames = nullptr;
        png = nullptr;
    }
    static TemporaryFolder* frames;
    static std::string* png;
};
TemporaryFolder* CaptureEncoding::frames = nullptr;
std::string* CaptureEncoding::png = nullptr;

// ffprobe's fields of the stream ("v:0", "a:0").
std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream) {
    const std::string entries = "stream=codec_name,codec_tag_string,pix_fmt,width,height,color_range,"
                                "color_space,color_transfer,color_primaries,bit_rate,nb_frames";
    const std::string out = commandOutput(
        {"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of", "default=nw=1", file});
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}
} // namespace

// FFV1 holds the render's RGB as it is: every decoded frame is the PNG
// frame, byte for byte, from capture and from a farm of two chunks.
TEST_F(CaptureEncoding, Ffv1DecodesToThePngFramesByteForByte) {
    TemporaryFolder folder;
    const std::string one = folder / "one.mkv", joined = folder / "farm.mov";
    capture(with(range, {"--codec", "ffv1", "--out", one}));
    capture(with(range, {"--codec", "ffv1", "--chunks", "2", "--out", joined}), farm());
    renderFrames();
    for (const std::string& video : {one, joined}) {
        SCOPED_TRACE(video);
        EXPECT_EQ(probeStream(video, "v:0")["codec_name"], "ffv1");
        const std::string decoded = decodedRgb(video, false);
        ASSERT_EQ(decoded.size(), png->size()) << "two frames of 1280x720 RGB";
        EXPECT_TRUE(decoded == *png) << "the decoded frames differ from the PNG frames";
    }
}

// Each lossy encoding as asked, tagged BT.709 in limited range, and
// converted with that matrix: decoded by its tags, the frames are the PNG
// frames within a bound of root mean square levels (a scaled video is only
// probed).
struct LossyCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    const char* codec;
    const char* tag;
    const char* pixFmt;
    int width, height;
    int audioKbps;
    bool farm;
    double rmsLevels; // the most the decoded frames may differ from the PNG ones
};

void PrintTo(const LossyCase& c, std::ostream* out) { *out << c.name; }

class CaptureLossy : public CaptureEncoding, public testing::WithParamInterface<LossyCase> {};

TEST_P(CaptureLossy, IsEncodedAsAskedAndTaggedAndConvertedAsBt709) {
    const LossyCase& c = GetParam();
    TemporaryFolder folder;
    const std::string video = folder / c.file;
    std::vector<std::string> args = with(with(range, c.args), {"--out", video});
    if (c.farm) args = with(args, {"--chunks", "2"});
    capture(args, c.farm ? farm() : CaptureSettings{});
    std::map<std::string, std::string> stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["codec_tag_string"], c.tag);
    EXPECT_EQ(stream["pix_fmt"], c.pixFmt);
    EXPECT_EQ(stream["width"] + "x" + stream["height"], std::to_string(c.width) + "x" + std::to_string(c.height));
    for (const char* key : {"color_space", "color_transfer", "color_primaries"}) EXPECT_EQ(stream[key], "bt709") << key;
    EXPECT_EQ(stream["color_range"], "tv");
    const std::map<std::string, std::string> audio = probeStream(video, "a:0");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    if (c.audioKbps > 0) {
        EXPECT_NEAR(std::stod(audio.at("bit_rate")) / 1000, c.audioKbps, c.audioKbps * 0.2);
    }
    if (c.width != 1280) return;
    renderFrames();
    const std::string decoded = decodedRgb(video, true);
    ASSERT_EQ(decoded.size(), png->size());
    double squares = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const double d = int(uint8_t(decoded[i])) - int(uint8_t((*png)[i]));
        squares += d * d;
    }
    const double rms = std::sqrt(squares / double(decoded.size()));
    EXPECT_LT(rms, c.rmsLevels) << "the root mean square difference, in 8-bit levels";
}

// The bounds: 4:2:0 at crf 18 decodes 2.5 levels off (the chroma of one
// pixel is smeared), 4:4:4 at crf 4 0.7; a conversion with BT.601's matrix
// read back by the tags is 1.5 off even without compression.
INSTANTIATE_TEST_SUITE_P(
    Each, CaptureLossy,
    testing::Values(LossyCase{"defaults", {}, "v.mp4", "h264", "avc1", "yuv420p", 1280, 720, 192, false, 3.5},
                    LossyCase{"h264yuv444mov",
                              {"--pix-fmt", "yuv444p", "--crf", "4", "--preset", "ultrafast", "--audio-bitrate", "96"},
                              "v.mov",
                              "h264",
                              "avc1",
                              "yuv444p",
                              1280,
                              720,
                              96,
                              false,
                              1.0},
                    LossyCase{"h265mkvScaled",
                              {"--codec", "h265", "--scale", "1920x1080"},
                              "v.mkv",
                              "hevc",
                              "[0][0][0][0]",
                              "yuv420p",
                              1920,
                              1080,
                              0,
                              false,
                              0},
                    LossyCase{"farmH265yuv444",
                              {"--codec", "h265", "--pix-fmt", "yuv444p", "--crf", "4"},
                              "v.mp4",
                              "hevc",
                              "hvc1",
                              "yuv444p",
                              1280,
                              720,
                              0,
                              true,
                              1.0}),
    [](const testing::TestParamInfo<LossyCase>& info) { return std::string(info.param.name); });

// The same frames encoded with 2 cores and with every core the test has
// give the same bytes: the encoder's threads do not follow the machine.
// (H.265 holds too; it is left out for the suite's time.)
TEST(CaptureEncodingHosts, TheSameFramesGiveTheSameBytesOnTwoCoresAndOnMany) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::string two, all;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            all += (all.empty() ? "" : ",") + std::to_string(cpu);
            if (taken++ < 2) two += (two.empty() ? "" : ",") + std::to_string(cpu);
        }
    if (two == all) GTEST_SKIP() << "this test has only the CPUs " << all;
    for (const char* codec : {"h264"}) {
        SCOPED_TRACE(codec);
        TemporaryFolder folder;
        for (const std::string& cpus : {two, all}) {
            CaptureSettings settings;
            settings.program = "taskset";
            settings.firstArgs = {"-c", cpus, CAPTURE_BINARY};
            capture({"--fps", "10", "--from", "1", "--to", "1.2", "--codec", codec, "--out", folder / (cpus + ".mp4")},
                    settings);
        }
        const std::string few = readFile(folder / (two + ".mp4")), many = readFile(folder / (all + ".mp4"));
        EXPECT_FALSE(few.empty());
        EXPECT_TRUE(few == many) << "on CPUs " << two << " and on " << all;
    }
}

// The picture in float, in 16-bit PNG and in EXR, from the same render as
// the 8-bit frames: a 16-bit level over 257 rounds to the 8-bit level within
// one (the GPU rounds its blend, the tool its float), and EXR's floats are
// what the 16-bit file rounds, within half a level of 65535 (and float's
// own rounding). A still at T is the folder's file of frame ceil(T * fps),
// byte for byte.
TEST_F(CaptureEncoding, FloatFramesAndStillsAgreeWithTheEightBitFrames) {
    TemporaryFolder folder;
    const std::string deep = folder / "deep/", exr = folder / "exr/";
    // Frame 11 alone, which the 8-bit folder holds too.
    const std::vector<std::string> last = {"--fps", "10", "--from", "1.1", "--to", "1.2"};
    capture(with(last, {"--frames", "png16", "--out", deep}));
    capture(with(last, {"--frames", "exr", "--out", exr}));
    // 1.05 s at 10 fps: frame ceil(10.5) = 11.
    capture({"--fps", "10", "--at", "1.05", "--out", folder / "still.png"});
    renderFrames();
    const std::string still = readFile(folder / "still.png");
    EXPECT_FALSE(still.empty());
    EXPECT_TRUE(still == readFile(frames->string() + "/" + frameFile(11))) << "the still is not frame 11's file";

    {
        const int k = 11;
        const char* const exrName = "000011.exr";
        ofFloatImage sixteen, floats;
        std::string error;
        ASSERT_TRUE(ofLoadImageFile(deep + frameFile(k), sixteen, error)) << error;
        ASSERT_TRUE(ofLoadImageFile(exr + exrName, floats, error)) << error;
        ASSERT_EQ(sixteen.width * sixteen.height, 1280 * 720);
        ASSERT_EQ(floats.rgba.size(), sixteen.rgba.size());
        int width = 0, height = 0;
        const std::vector<unsigned char> eight = readPng(frames->string() + "/" + frameFile(k), width, height);
        ASSERT_EQ(eight.size(), size_t(1280 * 720 * 3));
        int worst8 = 0;
        double worst16 = 0;
        size_t changes = 0;
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x)
                for (int c = 0; c < 3; ++c) {
                    // ofFloatImage is bottom row first.
                    const size_t f = (size_t(719 - y) * 1280 + size_t(x)) * 4 + size_t(c);
                    const double level16 = double(sixteen.rgba[f]) * 65535;
                    const int from16 = int(std::lround(level16 / 257));
                    const int level8 = eight[(size_t(y) * 1280 + size_t(x)) * 3 + size_t(c)];
                    worst8 = std::max(worst8, std::abs(from16 - level8));
                    changes += std::lround(level16) % 257 != 0;
                    const double exact = std::clamp(double(floats.rgba[f]), 0.0, 1.0) * 65535;
                    worst16 = std::max(worst16, std::abs(exact - level16));
                }
        EXPECT_LE(worst8, 1) << "16-bit levels over 257 against the 8-bit frame";
        EXPECT_LE(worst16, 0.5 + 1e-2) << "EXR against the 16-bit levels, in 16-bit levels";
        EXPECT_GT(changes, size_t(1280 * 720)) << "the 16-bit file holds more than 8-bit levels";
    }
}

// Every choice that ffmpeg would refuse, or that the output cannot hold, is
// refused with its reason, exit 2, before anything is rendered or written.
TEST(CaptureEncodingRefusals, NameTheFaultAndWriteNothing) {
    struct Case {
        bool farm;
        std::vector<std::string> args;
        std::string log;
    };
    const Case cases[] = {
        {false, {"--codec", "ffv1", "--out", "x.mp4"}, "--codec ffv1 cannot go in MP4"},
        {false, {"--codec", "ffv1", "--crf", "10", "--out", "x.mkv"}, "--crf is not for --codec ffv1"},
        {false, {"--codec", "ffv1", "--pix-fmt", "yuv444p", "--out", "x.mov"}, "--pix-fmt is not for --codec ffv1"},
        {false, {"--codec", "ffv1", "--preset", "slow", "--out", "x.mov"}, "--preset is not for --codec ffv1"},
        {false, {"--codec", "vp9", "--out", "x.mkv"}, "bad codec 'vp9' for --codec: give h264, h265 or ffv1"},
        {false, {"--crf", "52", "--out", "x.mp4"}, "bad quality '52' for --crf: give a whole number from 0"},
        {false, {"--crf", "-1", "--out", "x.mp4"}, "bad quality '-1' for --crf"},
        {false, {"--preset", "quick", "--out", "x.mp4"}, "bad preset 'quick' for --preset: give one of"},
        {false, {"--pix-fmt", "yuv422p", "--out", "x.mp4"}, "bad pixel format 'yuv422p' for --pix-fmt"},
        {false, {"--audio-bitrate", "8", "--out", "x.mp4"}, "bad bit rate '8' for --audio-bitrate"},
        {false, {"--scale", "1921x1080", "--out", "x.mp4"}, "bad size '1921x1080' for --scale"},
        {false, {"--scale", "1920", "--out", "x.mp4"}, "bad size '1920' for --scale"},
        {false, {"--scale", "1920x1080", "--out", "frames/"}, "--scale is for a video"},
        {false, {"--crf", "20", "--out", "frames/"}, "--crf is for a video"},
        {false, {"--crf", "20", "--at", "1", "--out", "x.png"}, "--crf is for a video"},
        {false, {"--frames", "exr", "--out", "x.mp4"}, "--frames is what --out DIR/ holds"},
        {false, {"--frames", "tiff", "--out", "frames/"}, "bad format 'tiff' for --frames: give png, png16 or exr"},
        {false, {"--at", "1", "--out", "x.mp4"}, "--at '1' writes a picture: give --out FILE.png or FILE.exr"},
        {false, {"--at", "1", "--to", "2", "--out", "x.png"}, "--at writes one frame: give no --to"},
        {false, {"--at", "1", "--frames", "exr", "--out", "x.png"}, "--frames exr does not match --out 'x.png'"},
        {false, {"--at", "900", "--out", "x.png"}, "--at 900 falls on frame 54000, not before the end of the music"},
        {true, {"--out", "x.mkv"}, "Matroska keeps times in whole milliseconds"},
        {true, {"--codec", "ffv1", "--out", "x.mp4"}, "--codec ffv1 cannot go in MP4"},
        {true, {"--preset", "quick", "--out", "x.mp4"}, "bad preset 'quick' for --preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TemporaryFolder folder;
        CaptureSettings settings = c.farm ? farm() : CaptureSettings{};
        settings.folder = folder.string();
        const CaptureRun run = runCapture(c.args, settings);
        EXPECT_EQ(run.status, 2) << run.log;
        EXPECT_NE(run.log.find(c.log), std::string::npos) << run.log;
        EXPECT_EQ(folder.names(), std::vector<std::string>{}) << "nothing written";
    }
}
