// The fxrun tool end to end: the real binary on real OpenEXR and PNG files,
// their orientation, and its error exits.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ofImageFile.h"
#include "passTestSupport.h"
#include "toolRun.h"
#include "trackFiles.h"

namespace {
namespace fs = std::filesystem;

// Saves small pictures into the test's folder, starts fxrun on them as a separate process, and
// checks its exit code, its output text and the files it wrote. Pictures that come back are
// compared with the same reference pixel functions the pass tests use, so the weight here lies on
// what surrounds a pass: option parsing, reading, writing and orientation. A test saves its inputs
// before it runs the tool, and asserts exit code 0 before it loads an output.
class Fxrun : public TestFolder {
protected:
    ToolRun run(const std::vector<std::string>& args) const { return runTool(FXRUN_PATH, args); }

    // A failed ASSERT returns from this helper alone. The calling test goes on and then meets the
    // absent file in its run of the tool.
    void save(const std::string& name, const Picture& p) const {
        std::string error;
        ASSERT_TRUE(ofSaveImageFile(file(name), p, error)) << error;
    }

    // ASSERT needs a void function, so a failed load is recorded by EXPECT and the picture is
    // still returned. A caller that reads fixed pixels should check the size first, as the
    // orientation test does.
    Picture load(const std::string& name) const {
        Picture p;
        std::string error;
        EXPECT_TRUE(ofLoadImageFile(file(name), p, error)) << error;
        return p;
    }
};

// Blue with a red top row, as the window shows it: GL row height - 1.
Picture redTopRow(int width, int height) {
    Picture p(width, height, Rgba{0, 0, 1, 1});
    for (int x = 0; x < width; ++x) p.set(x, height - 1, Rgba{1, 0, 0, 1});
    return p;
}

// The horizontal blur copies the top half and blurs the bottom one, so a
// file read or written the wrong way up shows.
TEST_F(Fxrun, KeepsTheTopRowOnTopThroughExrAndPng) {
    for (const char* extension : {".exr", ".png"}) {
        SCOPED_TRACE(extension);
        const Picture input = redTopRow(16, 12);
        const std::string in = std::string("in") + extension, out = std::string("out") + extension;
        save(in, input);
        // Without --alpha keep the PNG would come out opaque, and the alpha checks on the bottom
        // row below would fail. The OpenEXR run accepts the same option.
        const ToolRun o =
            run({"ofxTuringPattern_B", "--size", "16x12", "--tex0", file(in), "--out", file(out), "--alpha", "keep"});
        ASSERT_EQ(o.code, 0) << o.err;
        const Picture got = load(out);
        ASSERT_EQ(got.width, 16);
        ASSERT_EQ(got.height, 12);
        // Row 0 is the bottom in GL order, so row 11 of 12 is the top. Rows are uniform along x,
        // so column 3 stands for the whole row.
        const Rgba top = got.at(3, 11), bottom = got.at(3, 0);
        // Exact equality holds for the PNG too, because 0 and 1 survive the rounding to 8 bits.
        EXPECT_TRUE(top.r == 1.f && top.g == 0.f && top.b == 0.f && top.a == 1.f) << describe(top);
        // The bottom row: blue averaged and scaled by 0.5 + 0.5 / 12.
        const Rgba expected = horizontalBlurPixel(input, 3, 0);
        // The tolerance of one 8-bit step is there for the PNG, whose rounding moves a value by up
        // to half a step.
        EXPECT_NEAR(bottom.b, expected.b, 1.f / 255.f) << describe(bottom);
        EXPECT_NEAR(bottom.a, expected.a, 1.f / 255.f) << describe(bottom);
        // The blurred bottom row has alpha 0.5 + 0.5 / 12, about 0.54, while a copied row has 1.
        // This bound tells the two apart without relying on the reference.
        EXPECT_LT(bottom.a, 0.6f);
    }
}

TEST_F(Fxrun, RendersWithTheGivenTimeAndTracks) {
    ToolRun o = run({"ofxTuringPattern_A", "--size", "16x12", "--time", "0", "--out", file("a.exr")});
    ASSERT_EQ(o.code, 0) << o.err;
    expectNear(load("a.exr"), pictureOf(16, 12, [](int x, int y) { return patternFieldPixel(x, y, 16, 12, 0.f); }),
               3e-4f);

    const Picture back = randomPicture(16, 12, 51, 0.f, 1.f);
    save("back.exr", back);
    // --s4 and --s5 are left out and --no-tracks is given; both values are then expected to be 0,
    // as in the Tracks below.
    o = run({"ofxFrontSide", "--size",         "16x12",       "--time", "30",         "--tex0", file("back.exr"),
             "--tex1",       file("back.exr"), "--s1",        "1900",   "--s2",       "1500",   "--s3",
             "3000",         "--s6",           "900",         "--s7",   "2500",       "--s8",   "1600",
             "--s9",         "1600",           "--no-tracks", "--out",  file("f.exr")});
    ASSERT_EQ(o.code, 0) << o.err;
    // Entry i holds the value of option s(i + 1), so 2500 at index 6 is --s7.
    const Tracks tracks{1900, 1500, 3000, 0, 0, 900, 2500, 1600, 1600};
    const Comparison c =
        compare(load("f.exr"),
                pictureOf(16, 12, [&](int x, int y) { return overlayPixel(back, x, y, 30.f, tracks).colour; }), 1e-4f);
    // The overlay is held to a share of 99 in 100 within the tolerance, not to full agreement as
    // the pattern field above.
    EXPECT_GE(c.fractionWithin(), 0.99f) << describe(c);
}

// The track values come from the folder that --piece names: files written
// here, each holding one value, against the overlay's reference with those
// values; a given value still overrides its file.
TEST_F(Fxrun, TakesTheTrackValuesFromTheFolderThatPieceNames) {
    // Unlike in the test above, s4 and s5 are not zero here, so the reference gets a value from
    // each of the nine files.
    const Tracks held{1900, 1500, 3000, 777, 600, 900, 2500, 1600, 1600};
    const fs::path piece = fs::path(file("piece"));
    fs::create_directories(piece);
    // File numbers start at 1 and indices at 0: held[6] goes to sync_s7.track. The single key sits
    // at 0, and its value is expected to hold at time 30.
    for (int i = 0; i < 9; ++i)
        writeFile(piece / ("sync_s" + std::to_string(i + 1) + ".track"), trackFile(1, {{0, held[size_t(i)], 0}}));
    const Picture back = randomPicture(16, 12, 52, 0.f, 1.f);
    save("back.exr", back);
    const auto expectOverlay = [&](const std::string& out, const Tracks& tracks) {
        const Comparison c = compare(
            load(out), pictureOf(16, 12, [&](int x, int y) { return overlayPixel(back, x, y, 30.f, tracks).colour; }),
            1e-4f);
        EXPECT_GE(c.fractionWithin(), 0.99f) << describe(c);
    };
    // Both runs share these arguments. No --sN option is among them, so in the first run the files
    // are the source of the values.
    const std::vector<std::string> common = {"ofxFrontSide", "--size",         "16x12",   "--time",      "30",
                                             "--tex0",       file("back.exr"), "--piece", piece.string()};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--out", file("f.exr")});
    ToolRun o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    expectOverlay("f.exr", held);

    Tracks overridden = held;
    // Index 6 is s7. The file still says 2500, so if it won over the option, the run would draw
    // the first picture again and be compared with a reference made for 2100.
    overridden[6] = 2100;
    args = common;
    args.insert(args.end(), {"--s7", "2100", "--out", file("g.exr")});
    o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    expectOverlay("g.exr", overridden);
}

TEST_F(Fxrun, MissingInputIsOpaqueBlack) {
    const ToolRun o = run({"ofxTuringPattern_B", "--size", "8x8", "--out", file("b.exr")});
    ASSERT_EQ(o.code, 0) << o.err;
    const Picture got = load("b.exr");
    for (int y = 0; y < 8; ++y) {
        // Black stays black under the blur, so alpha alone shows the two halves: rows 4 to 7 are
        // copied with alpha 1, while row 0 gets 0.5 + 0.5 / 8 = 0.5625 and row 3 gets 0.9375.
        const float alpha = y >= 4 ? 1.f : 0.5f + (float(y) + 0.5f) / 8.f;
        const Rgba c = got.at(2, y);
        EXPECT_TRUE(c.r == 0.f && c.g == 0.f && c.b == 0.f) << describe(c);
        EXPECT_NEAR(c.a, alpha, 1e-6f) << "row " << y;
    }
}

TEST_F(Fxrun, PrintsSourceAndHelp) {
    // Neither --source nor --help needs a size or an output file, and both print to standard
    // output.
    ToolRun o = run({"ofxFrontSide", "--source"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("tex1"), std::string::npos);
    EXPECT_NE(o.out.find("void main"), std::string::npos);
    o = run({"--help"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("Usage: fxrun PASS [--size WxH]"), std::string::npos);
    EXPECT_NE(o.out.find("ofxTuringPattern_D"), std::string::npos);
}

// A PNG shows the picture as the window does, over black: each channel
// clamped to 0..1, the colour times the alpha, opaque; --alpha keep holds
// the pass's alpha. The OpenEXR file of the same run gives the floats.
TEST_F(Fxrun, PngIsTheColourTimesAlphaOverBlackUnlessAlphaIsKept) {
    // Values beyond 0..1 on both sides; the blur's lower half has alpha < 1.
    save("in.exr", randomPicture(16, 12, 7, -0.3f, 1.4f));
    const std::vector<std::string> common = {"ofxTuringPattern_B", "--size", "16x12", "--tex0", file("in.exr")};
    // One pass on one input, written three ways: the raw floats, the PNG as shown, and the PNG
    // with its alpha. The last also covers the --name=value spelling of options.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--out", file("raw.exr")}, {"--out", file("seen.png")}, {"--out=" + file("kept.png"), "--alpha=keep"}}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun o = run(args);
        ASSERT_EQ(o.code, 0) << o.err;
    }
    const Picture raw = load("raw.exr"), seen = load("seen.png"), kept = load("kept.png");
    // Clamping comes before the product: colour 1.4 with alpha 0.6 is expected as 1 * 0.6 = 0.6,
    // not as 0.84.
    auto unit = [](float v) { return std::min(std::max(v, 0.f), 1.f); };
    int translucent = 0;
    const float step = 0.5f / 255.f + 1e-6f; // 8-bit rounding
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const Rgba r = raw.at(x, y), s = seen.at(x, y), k = kept.at(x, y);
            translucent += r.a < 0.99f;
            const float a = unit(r.a);
            EXPECT_NEAR(s.r, unit(r.r) * a, step) << x << "," << y;
            EXPECT_NEAR(s.g, unit(r.g) * a, step) << x << "," << y;
            EXPECT_NEAR(s.b, unit(r.b) * a, step) << x << "," << y;
            EXPECT_EQ(s.a, 1.f);
            EXPECT_NEAR(k.r, unit(r.r), step);
            EXPECT_NEAR(k.a, a, step);
        }
    // If nearly all alphas were 1, the two PNG files would look alike and prove little. The six
    // blurred rows have alphas from 0.54 to 0.96, which gives 96 pixels, above the 64 asked for.
    EXPECT_GT(translucent, 16 * 4) << "the case shows nothing";
}

// A wrong command line exits with 2, a message and a pointer to --help; a
// bad input picture with 1 and one line. Nothing is written either way.
TEST_F(Fxrun, FaultsExitWithTheirCodeAndNameTheirCause) {
    save("in.exr", redTopRow(16, 12));
    save("small.png", redTopRow(8, 12));
    {
        // The inner block closes the stream, so the bytes are in the file before the tool reads
        // it.
        std::ofstream junk(file("junk.exr"));
        junk << "not a picture\n";
    }
    const std::string out = file("never.exr");
    // Each message is a part of the expected text, not the whole. The last three command lines are
    // well formed and fail on their input picture, hence code 1.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"ofxNoSuchPass", "--size", "16x12", "--out", out}, 2, "unknown pass 'ofxNoSuchPass'"},
        {{"ofxTuringPattern_B", "--size", "0x12", "--out", out}, 2, "bad size '0x12' for --size"},
        {{"ofxTuringPattern_B", "--size", "16", "--out", out}, 2, "bad size '16'"},
        {{"ofxTuringPattern_B", "--size", "16x12x3", "--out", out}, 2, "bad size"},
        {{"ofxTuringPattern_B", "--size", "20000x12", "--out", out}, 2, "bad size"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--tex1", file("in.exr"), "--out", out}, 2, "no input tex1"},
        {{"ofxTuringPattern_A", "--size", "16x12", "--tex0", file("in.exr"), "--out", out}, 2, "no input tex0"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--s1", "3", "--out", out}, 2, "--s1: ofxTuringPattern_B"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--time", "soon", "--out", out}, 2, "'soon' for --time"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--time", "nan", "--out", out}, 2, "'nan' for --time"},
        {{"ofxTuringPattern_B", "--size", "16x12"}, 2, "no --out"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--out", file("never.tiff")}, 2, ".exr or .png"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--out", out, "--colour", "red"}, 2, "unknown option '--colour'"},
        {{"ofxTuringPattern_B", "--out", out, "--alpha", "half"}, 2, "bad value 'half' for --alpha"},
        {{"ofxTuringPattern_B", "--out", out, "--alpha", "over-black"}, 2, "--alpha over-black is for PNG"},
        {{"--size", "16x12", "--out", out}, 2, "no pass given"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--tex0", file("absent.exr"), "--out", out},
         1,
         "cannot read " + file("absent.exr") + ": No such file or directory"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--tex0", file("junk.exr"), "--out", out},
         1,
         "cannot read as OpenEXR"},
        {{"ofxTuringPattern_B", "--size", "16x12", "--tex0", file("small.png"), "--out", out},
         1,
         "is 8x12, not the pass's 16x12"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const ToolRun o = run(c.args);
        EXPECT_EQ(o.code, c.code) << o.err;
        // rfind with position 0 tests for a prefix: the program's name must open the message.
        EXPECT_EQ(o.err.rfind("fxrun: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        const std::string tail = c.code == 2 ? "\nTry 'fxrun --help'.\n" : "\n";
        // Code 2 gives the message and the --help line, code 1 the message alone. The count also
        // catches a message that spills over several lines.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), c.code == 2 ? 2 : 1) << o.err;
        EXPECT_TRUE(o.err.ends_with(tail)) << o.err;
        // This covers the cases that write to never.exr; the count of files below also catches
        // never.tiff or a temporary file.
        EXPECT_FALSE(fs::exists(out));
        // The three inputs only.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << "a file left behind";
    }
}
} // namespace
