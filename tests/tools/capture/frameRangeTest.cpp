// Which frames a capture renders and keeps, and its command line. How a
// time is read and falls on a frame is every tool's (tests/tools/common).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "captureOptions.h"
#include "frameOutputs.h"
#include "frameRange.h"
#include "renderPlan.h"

namespace {
// A text that does not parse is reported with that text but does not end the test: EXPECT_TRUE
// goes on, and whatever s then holds is returned.
Seconds seconds(const char* text) {
    Seconds s;
    EXPECT_TRUE(parseSeconds(text, s)) << text;
    return s;
}

// Both ends round up to a whole frame, so a frame belongs to the range when its own time does.
// From 0.016 to 0.017 at 60 fps is 0.96 to 1.02 frames, which gives first 1 and end 2: frame 1
// alone.
TEST(FrameRange, FromAndToSelectTheFramesWithSNotAfterKOverFpsBeforeE) {
    struct Case {
        const char *from, *to;
        int fps;
        // end is one past the last frame, so first equal to end, as for .5 to 0.5, is an empty
        // selection.
        int64_t first, end;
    };
    // 1.1 and 1.15 are no binary fractions: 1.1 * 60 must give 66, not 67.
    for (const Case& c : {Case{"0", "1", 60, 0, 60}, Case{"1", "2", 60, 60, 120}, Case{"1.1", "1.15", 60, 66, 69},
                          Case{"1.1", "1.2", 30, 33, 36}, Case{"0.01", "0.05", 60, 1, 3},
                          Case{"0.016", "0.017", 60, 1, 2}, Case{"102.983", "102.984", 60, 6179, 6180},
                          Case{"2", "2.000001", 60, 120, 121}, Case{".5", "0.5", 60, 30, 30}}) {
        const FrameSpan span = selectFrames(seconds(c.from), seconds(c.to), c.fps);
        EXPECT_EQ(span, (FrameSpan{c.first, c.end}))
            << c.from << " to " << c.to << " at " << c.fps << ": " << span.first << ".." << span.end;
    }
}

// Chunks rendered apart must join without a gap or an overlap, and their sizes may differ by one
// frame at most. 6180 frames in 7 chunks gives 882 or 883 each; 3 frames in 7 gives 0 or 1, so an
// empty chunk is allowed here.
TEST(FrameRange, ChunksAreConsecutiveAndTogetherTheWholeRange) {
    for (const FrameSpan all : {FrameSpan{0, 6180}, FrameSpan{66, 69}, FrameSpan{7, 8}})
        for (int n : {1, 2, 3, 5, 7}) {
            // Where the chunk before ended, which is where the next must start; after the last
            // chunk it must have reached the end of the whole range.
            int64_t next = all.first;
            for (int k = 1; k <= n; ++k) {
                const FrameSpan chunk = chunkOf(all, k, n);
                EXPECT_EQ(chunk.first, next) << k << "/" << n;
                EXPECT_LE(chunk.count(), all.count() / n + 1);
                EXPECT_GE(chunk.count(), all.count() / n);
                next = chunk.end;
            }
            EXPECT_EQ(next, all.end) << n << " chunks";
        }
}

TEST(FrameRange, AContactSheetHasACellEveryStepFromItsStart) {
    // At 60 fps a step of 0.5 s is 30 frames. The cell at 210 is left out because the span ends
    // before it.
    EXPECT_EQ(sheetFrames({120, 210}, seconds("2"), seconds("0.5"), 60), (std::vector<int64_t>{120, 150, 180}));
    // At 0.01 s a step is less than a frame: each frame once.
    EXPECT_EQ(sheetFrames({0, 3}, seconds("0"), seconds("0.01"), 60), (std::vector<int64_t>{0, 1, 2}));
    // A chunk keeps the cells of the whole that fall in it.
    EXPECT_EQ(sheetFrames({130, 181}, seconds("2"), seconds("0.5"), 60), (std::vector<int64_t>{150, 180}));
    // Minutes, then seconds to two decimals: 150 / 60 is 2.5 s, and 6179 / 60 is 102.983 s, or 1
    // minute 42.98.
    EXPECT_EQ(ContactSheet::timeLabel(150, 60), "0:02.50");
    EXPECT_EQ(ContactSheet::timeLabel(6179, 60), "1:42.98");
}

TEST(FrameRange, EachSpanIsRenderedFromTheFramesItDependsOn) {
    // Splits a plan into the frames whose pictures are kept and those rendered just to lead up to
    // them, each list in plan order.
    const auto frames = [](const std::vector<RenderStep>& steps, bool keep) {
        std::vector<int64_t> list;
        for (const RenderStep& s : steps)
            if (s.keep == keep) list.push_back(s.frame);
        return list;
    };
    // The spans exclude their end, so {3, 5} keeps 3 and 4. The three cover a start too near 0 for
    // five frames of lead-in, a gap short enough to render through, and one long enough to skip.
    const std::vector<RenderStep> plan = renderPlan({{3, 5}, {8, 9}, {100, 101}});
    EXPECT_EQ(frames(plan, true), (std::vector<int64_t>{3, 4, 8, 100}));
    // 3 needs 0 to 2 (a fresh chain from 0); 8 follows on from 4; 100 needs 95..99.
    EXPECT_EQ(frames(plan, false), (std::vector<int64_t>{0, 1, 2, 5, 6, 7, 95, 96, 97, 98, 99}));
    // Strictly rising, so no frame is rendered twice where the lead-in of one span meets the span
    // before: the five frames before 8 are 3 to 7, of which 3 and 4 are already in the plan.
    for (size_t i = 1; i < plan.size(); ++i) EXPECT_LT(plan[i - 1].frame, plan[i].frame);
}

// ---- the command line --------------------------------------------------------

struct Parsed {
    // Empty when the capture goes on; 0 after help or version, 2 after a fault in the command
    // line.
    std::optional<int> stop; // the exit code, when the capture would not go on
    CaptureOptions options;
    std::string out, err;
    bool ok() const { return !stop; }
};

// Takes args by value because the program's name is put in front and argv needs writable
// characters.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "capture");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not grow or change from here
    // until the parser returns.
    for (std::string& a : args) argv.push_back(a.data());
    // As for main, argv ends in a null pointer that the count passed below leaves out.
    argv.push_back(nullptr);
    Parsed p;
    // Both streams are captured before the parser runs and must be read back after it: reading
    // ends the capture, without which the next call could not start one.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.stop = parseCaptureOptions(int(args.size()), argv.data(), p.options);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

TEST(CaptureCommandLine, TakesValuesAfterTheOptionOrAfterAnEqualsSign) {
    const Parsed p = parse({"--fps=30", "--from", "1.5", "--to=2", "--out", "x.mp4", "--chunk", "2/3",
                            "--contact-sheet=s.png", "--every", "0.25", "--all-runs", "--headless"});
    // Fatal, since from and to are dereferenced below and a refused command line may have left
    // them unset.
    ASSERT_TRUE(p.ok()) << p.err;
    EXPECT_EQ(p.options.fps, 30);
    EXPECT_EQ(p.options.from->microseconds, 1'500'000);
    EXPECT_EQ(p.options.to->microseconds, 2'000'000);
    EXPECT_TRUE(p.options.videoOut());
    EXPECT_EQ(p.options.chunk, 2);
    EXPECT_EQ(p.options.chunks, 3);
    EXPECT_EQ(p.options.contactSheet, "s.png");
    EXPECT_EQ(p.options.every.microseconds, 250'000);
    EXPECT_TRUE(p.options.allRuns && p.options.headless);
    // A command line that is accepted prints nothing on either stream.
    EXPECT_EQ(p.out + p.err, "");
    for (const std::vector<std::string>& help : {std::vector<std::string>{"-h"}, {"--out", "x.mp4", "--help"}}) {
        const Parsed helped = parse(help);
        EXPECT_EQ(helped.stop, std::optional<int>(0));
        EXPECT_TRUE(helped.out.starts_with("Usage: capture ")) << helped.out;
        EXPECT_EQ(helped.err, "");
    }
    const Parsed version = parse({"--out", "x.mp4", "--version"});
    EXPECT_EQ(version.stop, std::optional<int>(0));
    EXPECT_TRUE(version.out.starts_with("capture ")) << version.out;
}

TEST(CaptureCommandLine, NamesEachFaultAndPointsToHelp) {
    struct Case {
        std::vector<std::string> args;
        // The message alone; the loop adds the program's name before it and the pointer to help
        // after it.
        std::string error;
    };
    // An option may be shortened while one name fits: --head counts as a second --headless,
    // whereas --f fits three names and is refused.
    const Case cases[] = {
        {{"--frobnicate", "--out", "x.mp4"}, "unknown option '--frobnicate'"},
        {{"--frobnicate=3"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--out"}, "option '--out' needs a value (--out FILE.mp4|DIR/)"},
        {{"--headless=yes", "--out", "x.mp4"}, "option '--headless' takes no value"},
        {{"--f", "1", "--out", "x.mp4"}, "option '--f' is ambiguous: it could be --fps, --from, --frames"},
        {{"--fps", "0", "--out", "x.mp4"}, "bad frame rate '0' for --fps: give a whole number from 1 to 240"},
        {{"--fps=6o", "--out", "x.mp4"}, "bad frame rate '6o' for --fps: give a whole number from 1 to 240"},
        {{"--from", "-1", "--out", "x.mp4"},
         "bad time '-1' for --from: give seconds, a decimal number of at least 0 with at most six decimals"},
        {{"--from", "2", "--to", "2", "--out", "x.mp4"}, "--to 2 is not after --from 2"},
        {{"--chunk", "4/3", "--out", "x.mp4"},
         "bad chunk '4/3' for --chunk: give K/N with 1 <= K <= N <= 10000, e.g. 2/5"},
        {{"--chunk", "0/3", "--out", "x.mp4"},
         "bad chunk '0/3' for --chunk: give K/N with 1 <= K <= N <= 10000, e.g. 2/5"},
        {{"--every", "0", "--contact-sheet", "s.png"}, "--every must be more than 0 seconds"},
        {{}, "nothing to write: give --out FILE.mp4, --out DIR/, --contact-sheet FILE.png or --checksums FILE"},
        {{"--out", "x.avi"}, "--out 'x.avi': give a video file ending in .mp4, .mkv or .mov, or a folder ending in /"},
        {{"--contact-sheet", "s.jpg"}, "--contact-sheet 's.jpg': the name must end in .png"},
        {{"--every", "2", "--out", "x.mp4"},
         "--every is the step of a contact sheet: give --contact-sheet FILE.png too"},
        {{"--out", "x.mp4", "extra"}, "unexpected argument 'extra'"},
        {{"--fps", "30", "--out", "x.mp4", "--fps=20"}, "option '--fps' is given twice"},
        {{"--headless", "--out", "x.mp4", "--head"}, "option '--headless' is given twice"},
        // Of two faults, the first on the line.
        {{"--fps", "0", "--from", "x", "--out", "x.mp4"},
         "bad frame rate '0' for --fps: give a whole number from 1 to 240"},
        {{"--from", "x", "--fps", "0", "--out", "x.mp4"},
         "bad time 'x' for --from: give seconds, a decimal number of at least 0 with at most six decimals"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.stop, std::optional<int>(2)) << c.error;
        // The whole of stderr is compared, so a second message after the first fault would fail
        // too.
        EXPECT_EQ(p.err, "capture: " + c.error + "\nTry 'capture --help'.\n");
        EXPECT_EQ(p.out, "");
    }
}

// The second stage: these command lines all parse, and can be judged against the music only once
// its length is known.
TEST(CaptureCommandLine, TheMusicsLengthBoundsTheRange) {
    struct Case {
        std::vector<std::string> args;
        // 0 stands for music that did not load; the range then needs --to for its end.
        int durationMS;
        // 0 when frames were selected, 1 when the music is missing and no --to replaces its
        // length, 2 when the range or the chunk asked for cannot be met.
        int status;
        std::string error;
        // all is the range of the whole capture, mine the part this chunk renders. At 30 fps from
        // 100 s, all is 3000 to 3090 (102.983 * 30 = 3089.49, rounded up), and chunk 3 of 3 has
        // its last 30 frames.
        FrameSpan all = {}, mine = {};
    };
    // A range can hold no frame though its times are in order: 1.001 to 1.01 s is 60.06 to 60.6
    // frames. Likewise 3 frames in 4 chunks leave the first one empty, which is refused rather
    // than rendered as nothing.
    const Case cases[] = {
        {{"--out", "x.mp4"}, 102983, 0, "", {0, 6179}, {0, 6179}},
        {{"--fps", "30", "--from", "100", "--out", "x.mp4", "--chunk", "3/3"},
         102983,
         0,
         "",
         {3000, 3090},
         {3060, 3090}},
        {{"--to", "103", "--out", "x.mp4"}, 102983, 2, "--to 103 is past the end of the music, at 102.983 s"},
        {{"--from", "102.983", "--out", "x.mp4"},
         102983,
         2,
         "--from 102.983 is not before the end of the music, at 102.983 s"},
        {{"--out", "x.mp4"}, 0, 1, "the music did not load, so the piece has no length: give --to"},
        {{"--to", "1", "--out", "x.mp4"}, 0, 0, "", {0, 60}, {0, 60}},
        {{"--from", "1.001", "--to", "1.01", "--out", "x.mp4"}, 102983, 2, "no frame k has 1.001 <= k / 60 < 1.01"},
        {{"--to", "0.05", "--chunk", "1/4", "--out", "x.mp4"}, 102983, 2, "chunk 1/4 of 3 frames holds none"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok()) << p.err;
        FrameSpan all, mine;
        std::string error;
        EXPECT_EQ(selectCaptureFrames(p.options, c.durationMS, all, mine, error), c.status) << c.error;
        EXPECT_EQ(error, c.error);
        // The refused cases give no ranges to expect, so theirs are not compared.
        if (c.status == 0) {
            EXPECT_EQ(all, c.all);
            EXPECT_EQ(mine, c.mine);
        }
    }
}
} // namespace
