// capture --resume and --dry-run, render-farm's --dry-run, and the progress
// lines of both, as a user runs them: a folder of frames killed mid-run and
// resumed against one rendered straight through, byte for byte; a manifest
// that differs from the run's refused with what differs; a dry run that
// writes nothing; progress on a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "captureProcess.h"
#include "captureTestSupport.h"
#include "toolRun.h"

namespace fs = std::filesystem;

namespace {
// A piece's folder of its own, copied from the build's, so that a test can
// change a track file or a data file.
fs::path copyPiece(const fs::path& to) {
    fs::create_directories(to / "data");
    for (const auto& entry : fs::directory_iterator(PIECE_BIN_DIR))
        if (entry.path().extension() == ".track") fs::copy_file(entry.path(), to / entry.path().filename());
    for (const char* name : {"music.mp3", "noise.png"})
        fs::copy_file(fs::path(PIECE_BIN_DIR) / "data" / name, to / "data" / name);
    return to;
}

std::vector<std::string> frameNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : folderNames(folder))
        if (name.ends_with(".png")) names.push_back(name);
    return names;
}

const std::string manifest = "frames.manifest";

// The hash on the manifest's line that starts with line made another: what
// a capture with another program, or built otherwise, would have written.
void otherHash(const fs::path& frames, const std::string& line) {
    std::string text = readFile(frames / manifest);
    const size_t at = text.find("\n" + line);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(text.find('\n', at + 1) - 64, 64, std::string(64, '0'));
    std::ofstream(frames / manifest, std::ios::binary) << text;
}

// Each test with a piece's folder of its own.
class CaptureResume : public testing::Test {
protected:
    void SetUp() override { copyPiece(folder.path / "piece"); }
    std::string piece() const { return (folder.path / "piece").string(); }
    // Two frames from 3 s on at 10 fps, rendered with --resume: a folder
    // with its manifest.
    fs::path two() {
        const fs::path frames = folder.path / "two";
        const CaptureRun run = runCapture({"--fps", "10", "--from", "3", "--to", "3.2", "--piece", piece(), "--out",
                                           frames.string() + "/", "--resume"});
        EXPECT_EQ(run.status, 0) << run.log;
        return frames;
    }
    TemporaryFolder folder;
};

// kill -9 once a few frames are in the folder; then one of the frames kept
// is cut to half its length, as a machine that died while it was written
// could leave it. The same command again keeps exactly the whole frames,
// renders the cut one and the rest, and the folder holds the frames of the
// run straight through, byte for byte, and its manifest, nothing else.
TEST_F(CaptureResume, AfterAKillKeepsExactlyTheWholeFramesAndRendersTheRest) {
    const fs::path straight = folder.path / "straight";
    const CaptureRun straightRun =
        runCapture({"--fps", "10", "--to", "1.2", "--piece", piece(), "--out", straight.string() + "/"});
    ASSERT_EQ(straightRun.status, 0) << straightRun.log;
    const std::string out = (folder.path / "frames").string() + "/";
    const std::vector<std::string> args = {"--fps", "10", "--to", "1.2", "--piece", piece(), "--out", out, "--resume"};
    {
        CaptureProcess first(args);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (first.running() && std::chrono::steady_clock::now() < deadline &&
               (!fs::exists(out) || frameNames(out).size() < 4))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(first.running()) << "ended before it could be killed\n" << first.log();
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait().status, 128 + SIGKILL);
    }
    std::vector<std::string> kept = frameNames(out);
    ASSERT_GE(kept.size(), size_t(4));
    ASSERT_LT(kept.size(), size_t(12)) << "the kill came after the last frame";
    std::vector<std::string> names = kept;
    names.push_back(manifest);
    EXPECT_EQ(folderNames(out), names) << "only whole frames and the manifest have names";
    const fs::path cut = fs::path(out) / kept[1];
    fs::resize_file(cut, fs::file_size(cut) / 2);
    // A frame rendered again is a new file: the kept ones keep theirs.
    std::map<std::string, ino_t> files;
    for (const std::string& name : kept) {
        struct stat status {};
        ASSERT_EQ(::stat((fs::path(out) / name).c_str(), &status), 0);
        files[name] = status.st_ino;
    }

    const CaptureRun resumed = runCapture(args);
    ASSERT_EQ(resumed.status, 0) << resumed.log;
    const size_t whole = kept.size() - 1;
    EXPECT_NE(resumed.log.find("capture: resuming " + out + ": " + std::to_string(whole) + " of 12 frames kept (" +
                               kept[1] + " not whole, rendered again), " + std::to_string(12 - whole) + " to render\n"),
              std::string::npos)
        << resumed.log;
    EXPECT_EQ(frameNames(out), frameNames(straight));
    for (const std::string& name : frameNames(straight))
        EXPECT_TRUE(readFile(fs::path(out) / name) == readFile(straight / name)) << name;
    names = frameNames(straight);
    names.push_back(manifest);
    EXPECT_EQ(folderNames(out), names);
    for (const auto& [name, inode] : files) {
        struct stat status {};
        ASSERT_EQ(::stat((fs::path(out) / name).c_str(), &status), 0);
        EXPECT_EQ(status.st_ino == inode, name != kept[1]) << name << (name == kept[1] ? " kept" : " rendered again");
    }

    // Once all are whole, nothing is rendered.
    const CaptureRun again = runCapture(args);
    EXPECT_EQ(again.status, 0) << again.log;
    EXPECT_NE(again.log.find("every frame is whole in " + out + " already; nothing to render\n"), std::string::npos)
        << again.log;
}

// What was kept differs from what the run would render: the run is
// refused, with the difference, and renders nothing (a frame removed from
// the folder stays missing).
TEST_F(CaptureResume, RefusesWhenAnInputOrSettingDiffersAndRendersNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> args; // beside --piece and --out
        std::string change;
        // On the copy of the piece's folder and the frames' folder.
        void (*prepare)(const fs::path& piece, const fs::path& frames) = nullptr;
    };
    const std::vector<std::string> range = {"--fps", "10", "--from", "3", "--to", "3.2"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = range;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"a track file", range, "sync_s3.track has changed since the kept frames were rendered",
         [](const fs::path& piece, const fs::path&) {
             fs::copy_file(piece / "sync_s4.track", piece / "sync_s3.track", fs::copy_options::overwrite_existing);
         }},
        {"a track file gone", range, "sync_s5.track has changed since the kept frames were rendered",
         [](const fs::path& piece, const fs::path&) { fs::remove(piece / "sync_s5.track"); }},
        {"a data file", range, "noise.png has changed since the kept frames were rendered",
         [](const fs::path& piece, const fs::path&) {
             std::ofstream(piece / "data" / "noise.png", std::ios::app | std::ios::binary) << '\n';
         }},
        {"the frame rate",
         {"--fps", "20", "--from", "3", "--to", "3.2"},
         "the kept frames were rendered with fps 10, this run has fps 20"},
        {"the range",
         {"--fps", "10", "--from", "3", "--to", "3.3"},
         "the kept frames were rendered with frames 30 to 32, this run has frames 30 to 33"},
        {"no tracks", with({"--no-tracks"}),
         "the kept frames were rendered with tracks read, this run has tracks none"},
        {"a pass's program", range, "the program of pass ofxFrontSide has changed since the kept frames were rendered",
         [](const fs::path&, const fs::path& frames) { otherHash(frames, "pass ofxFrontSide "); }},
        {"capture itself", range, "capture has changed since the kept frames were rendered",
         [](const fs::path&, const fs::path& frames) { otherHash(frames, "program capture "); }},
        {"no manifest", range, "it holds frames but no frames.manifest, so what they were rendered from is unknown",
         [](const fs::path&, const fs::path& frames) { fs::remove(frames / manifest); }},
        {"a manifest of an earlier capture, with no digests", range,
         "its frames.manifest is of an earlier capture, which recorded no digest of its frames, so none of them "
         "can be told to be this render's",
         [](const fs::path&, const fs::path& frames) {
             std::string text = readFile(frames / manifest);
             text = "capture frames 1" + text.substr(text.find('\n'), text.find("\nframe ") - text.find('\n') + 1);
             std::ofstream(frames / manifest, std::ios::binary) << text;
         }},
    };
    const fs::path kept = two();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder own;
        const fs::path ownPiece = copyPiece(own.path / "piece"), frames = own.path / "frames";
        fs::copy(kept, frames);
        fs::remove(frames / frameFile(31));
        if (c.prepare) c.prepare(ownPiece, frames);
        const std::vector<std::string> before = folderNames(frames);
        const std::string text = readFile(frames / manifest);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--piece", ownPiece.string(), "--out", frames.string() + "/", "--resume"});
        const CaptureRun run = runCapture(args);
        EXPECT_EQ(run.status, 1) << run.log;
        EXPECT_NE(run.log.find("capture: cannot resume " + frames.string() + "/: " + c.change +
                               "; nothing rendered (move the folder away, or run without --resume to render every "
                               "frame afresh)\n"),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(folderNames(frames), before);
        if (fs::exists(frames / manifest)) {
            EXPECT_EQ(readFile(frames / manifest), text);
        }
    }
}

namespace {
std::string sha256Of(const fs::path& file) {
    const std::string line = commandOutput({"sha256sum", "-b", file.string()});
    return line.substr(0, 64);
}

ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A frame of the piece written by capture in another way than the folder's
// (a still of the same frame at 3.1 s, with more options).
void stillOf31(const std::string& piece, const fs::path& to, std::vector<std::string> more) {
    std::vector<std::string> args = {"--fps", "10", "--at", "3.1", "--piece", piece, "--out", to.string()};
    args.insert(args.end(), more.begin(), more.end());
    const CaptureRun run = runCapture(args);
    ASSERT_EQ(run.status, 0) << run.log;
}
} // namespace

// Whatever is at a frame's name that this render did not make is rendered
// anew: the folder then holds exactly the frames of a run straight
// through, the kept one untouched, and the manifest the digest of each
// file. A name that is not a regular file is replaced, never opened: a
// pipe with no writer does not hold the run (a deadline fails it instead),
// and what a link leads to stays as it was.
TEST_F(CaptureResume, KeepsOnlyFramesThisRenderMadeAndReplacesNamesThatAreNoFiles) {
    struct Case {
        const char* what;
        std::string said; // after "000031.png "
        // The frames' folder, a folder of the case's own for what it needs.
        std::function<void(const fs::path& frames, const fs::path& own)> prepare;
    };
    const fs::path kept = two();
    const std::string frame31 = readFile(kept / frameFile(31));
    const std::string again = "not this render's, rendered again", replaced =
                                                                       "not a regular file, replaced by the frame "
                                                                       "rendered";
    const Case cases[] = {
        {"a 1280x720 frame of other content", again,
         [](const fs::path& frames, const fs::path&) {
             fs::copy_file(frames / frameFile(30), frames / frameFile(31), fs::copy_options::overwrite_existing);
         }},
        {"the frame as RGBA", again,
         [](const fs::path& frames, const fs::path& own) {
             const fs::path rgba = own / "rgba.png";
             ASSERT_EQ(runChild({"ffmpeg", "-v", "error", "-i", (frames / frameFile(31)).string(), "-pix_fmt", "rgba",
                                 rgba.string()})
                           .status(),
                       0);
             fs::copy_file(rgba, frames / frameFile(31), fs::copy_options::overwrite_existing);
         }},
        {"the frame in 16 bits", again,
         [&](const fs::path& frames, const fs::path& own) {
             stillOf31(piece(), own / "16.png", {"--frames", "png16"});
             fs::copy_file(own / "16.png", frames / frameFile(31), fs::copy_options::overwrite_existing);
         }},
        {"the frame of a --no-tracks run", again,
         [&](const fs::path& frames, const fs::path& own) {
             stillOf31(piece(), own / "none.png", {"--no-tracks"});
             fs::copy_file(own / "none.png", frames / frameFile(31), fs::copy_options::overwrite_existing);
         }},
        {"the frame's own bytes, its line lost", again,
         [](const fs::path& frames, const fs::path&) {
             std::string text = readFile(frames / manifest);
             const size_t at = text.find("frame " + frameFile(31));
             text.erase(at, text.find('\n', at) + 1 - at);
             std::ofstream(frames / manifest, std::ios::binary) << text;
         }},
        {"a link to /dev/zero", replaced,
         [](const fs::path& frames, const fs::path&) {
             fs::remove(frames / frameFile(31));
             fs::create_symlink("/dev/zero", frames / frameFile(31));
         }},
        {"a link to the frame's own bytes", replaced,
         [](const fs::path& frames, const fs::path& own) {
             fs::rename(frames / frameFile(31), own / "target.png");
             fs::create_symlink(own / "target.png", frames / frameFile(31));
         }},
        {"a pipe", replaced,
         [](const fs::path& frames, const fs::path&) {
             fs::remove(frames / frameFile(31));
             ASSERT_EQ(::mkfifo((frames / frameFile(31)).c_str(), 0644), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder own;
        const fs::path frames = own.path / "frames";
        fs::copy(kept, frames);
        c.prepare(frames, own.path);
        const std::string target = fs::exists(own.path / "target.png") ? readFile(own.path / "target.png") : "";
        const ino_t first = inodeOf(frames / frameFile(30));
        CaptureSettings settings;
        settings.deadline = 120;
        const CaptureRun run = runCapture({"--fps", "10", "--from", "3", "--to", "3.2", "--piece", piece(), "--out",
                                           frames.string() + "/", "--resume"},
                                          settings);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("capture: resuming " + frames.string() + "/: 1 of 2 frames kept (" + frameFile(31) +
                               " " + c.said + "), 1 to render\n"),
                  std::string::npos)
            << run.log;
        const fs::path rendered = frames / frameFile(31);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(rendered))) << "the name is a file of its own";
        EXPECT_TRUE(readFile(rendered) == frame31) << "the frame as rendered straight through";
        EXPECT_EQ(inodeOf(frames / frameFile(30)), first) << "the kept frame is not written again";
        EXPECT_EQ(folderNames(frames), (std::vector<std::string>{frameFile(30), frameFile(31), manifest}));
        if (!target.empty()) {
            EXPECT_TRUE(readFile(own.path / "target.png") == target) << "what the link led to is as it was";
        }
        // The manifest tells of each frame by its file's digest, once.
        const std::string text = readFile(frames / manifest);
        for (const int64_t k : {30, 31}) {
            const std::string line = "\nframe " + frameFile(k) + " " + sha256Of(frames / frameFile(k)) + "\n";
            EXPECT_NE(text.find(line), std::string::npos) << text;
            EXPECT_EQ(text.find("frame " + frameFile(k)), text.rfind("frame " + frameFile(k))) << text;
        }
    }
}

// A run without --resume replaces the frames once all are whole, and with
// them the manifest, which no longer tells what they came from.
TEST_F(CaptureResume, ARunWithoutResumeRemovesTheManifestItNoLongerMatches) {
    const fs::path frames = two();
    const CaptureRun run = runCapture(
        {"--fps", "20", "--from", "1.5", "--to", "1.55", "--piece", piece(), "--out", frames.string() + "/"});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(folderNames(frames), (std::vector<std::string>{frameFile(30), frameFile(31)}));
}

// --dry-run: the frames, the chunks and an estimate on stdout, and nothing
// written or rendered; the command line is checked all the same.
TEST(CaptureDryRun, PrintsTheFramesAndAnEstimateAndWritesNothing) {
    TemporaryFolder folder;
    ChildOptions options;
    options.folder = PIECE_BIN_DIR;
    options.noDisplay = true;
    const std::string frames = (folder.path / "frames").string() + "/", video = (folder.path / "x.mp4").string();
    const ToolRun capture =
        runTool(CAPTURE_BINARY, {"--fps", "10", "--from", "2", "--to", "3.6", "--out", frames, "--dry-run"}, options);
    EXPECT_EQ(capture.code, 0) << capture.err;
    EXPECT_TRUE(capture.out.starts_with("frames 20 to 35 at 10 fps: 16 frames\nestimate: ")) << capture.out;
    EXPECT_NE(capture.out.find(" cores), 30.4 MB\n"), std::string::npos) << capture.out;

    const ToolRun farm =
        runTool(RENDER_FARM, {"--fps", "10", "--to", "2", "--chunks", "3", "--out", video, "--dry-run"}, options);
    EXPECT_EQ(farm.code, 0) << farm.err;
    EXPECT_TRUE(farm.out.starts_with("frames 0 to 19 at 10 fps: 20 frames in 3 chunks\nchunk 1: frames 0 to 5 (6)\n"
                                     "chunk 2: frames 6 to 12 (7)\nchunk 3: frames 13 to 19 (7)\n20 frames to render; "
                                     "estimate: "))
        << farm.out;
    EXPECT_EQ(folderNames(folder.path), std::vector<std::string>{});

    const ToolRun wrong = runTool(CAPTURE_BINARY, {"--fps", "0", "--out", frames, "--dry-run"}, options);
    EXPECT_EQ(wrong.code, 2) << wrong.err;
    const ToolRun past = runTool(RENDER_FARM, {"--to", "500", "--out", video, "--dry-run"}, options);
    EXPECT_EQ(past.code, 2) << past.err;
    EXPECT_EQ(past.out, "");
}

// Two outputs at one file are refused before anything is rendered, exit
// code 2, naming both options; what was at the name stays as it was. A
// dry run refuses them alike.
TEST(CaptureOutputs, TwoAtOnePathAreRefusedNamingBothOptions) {
    struct Case {
        const char* what;
        std::vector<std::string> args; // in the case's folder, beside --fps 10 --from 3 --to 3.2
        std::string said;
    };
    const Case cases[] = {
        {"video and checksums", {"--out", "v.mp4", "--checksums", "v.mp4"}, "--out 'v.mp4' and --checksums 'v.mp4'"},
        {"the same file named two ways",
         {"--out", "v.mp4", "--checksums", "./sub/../v.mp4"},
         "--out 'v.mp4' and --checksums './sub/../v.mp4'"},
        {"through a link to its folder",
         {"--contact-sheet", "sub/s.png", "--checksums", "link/s.png"},
         "--contact-sheet 'sub/s.png' and --checksums 'link/s.png'"},
        {"a still and the checksums",
         {"--at", "3", "--out", "still.png", "--checksums", "still.png"},
         "--out 'still.png' and --checksums 'still.png'"},
        {"through a folder not there yet",
         {"--contact-sheet", "new/../s.png", "--checksums", "s.png"},
         "--contact-sheet 'new/../s.png' and --checksums 's.png'"},
        {"a frame of the folder",
         {"--out", "d/", "--checksums", "d/000031.png"},
         "--out 'd/' and --checksums 'd/000031.png'"},
        {"the folder itself", {"--out", "d/", "--checksums", "d"}, "--out 'd/' and --checksums 'd'"},
        {"the folder's manifest",
         {"--out", "d/", "--resume", "--checksums", "d/frames.manifest"},
         "--out 'd/' and --checksums 'd/frames.manifest'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        fs::create_directories(folder.path / "sub");
        fs::create_symlink("sub", folder.path / "link");
        std::ofstream(folder.path / "v.mp4") << "kept";
        const std::vector<std::string> before = folderNames(folder.path);
        for (const bool dry : {false, true}) {
            std::vector<std::string> args = {"--fps", "10"};
            if (c.args[0] != "--at") args.insert(args.end(), {"--from", "3", "--to", "3.2"});
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (dry) args.push_back("--dry-run");
            CaptureSettings settings;
            settings.folder = folder.path.string();
            settings.deadline = 120;
            const CaptureRun run = runCapture(args, settings);
            EXPECT_EQ(run.status, 2) << run.log;
            EXPECT_NE(run.log.find(" name one file"), std::string::npos) << run.log;
            EXPECT_NE(run.log.find("give each output a path of its own"), std::string::npos) << run.log;
            if (!c.said.empty()) {
                EXPECT_NE(run.log.find("capture: " + c.said + " name one file"), std::string::npos) << run.log;
            }
            EXPECT_EQ(folderNames(folder.path), before);
            EXPECT_EQ(readFile(folder.path / "v.mp4"), "kept");
        }
    }
    // Outputs beside each other, or a file in the frames' folder that is
    // no frame of the run, are fine.
    TemporaryFolder folder;
    CaptureSettings settings;
    settings.folder = folder.path.string();
    const CaptureRun fine = runCapture({"--fps", "10", "--from", "3", "--to", "3.2", "--out", "d/", "--checksums",
                                        "d/000032.png", "--contact-sheet", "d/sheet.png", "--dry-run"},
                                       settings);
    EXPECT_EQ(fine.status, 0) << fine.log;
}

// A dry run makes the checks of the run before its first frame and ends
// with the same exit code, writing nothing; the run itself then shows
// what it would have done.
TEST(CaptureDryRun, FailsWhereTheRunFailsWithItsExitCode) {
    struct Case {
        const char* what;
        std::vector<std::string> args; // beside --fps 10 --from 3 --to 3.2, in the case's folder
        int status;
        std::vector<std::string> env = {};
    };
    const Case cases[] = {
        {"a folder at the video's name", {"--out", "D/x.mp4"}, 1},
        {"a file in place of the video's folder", {"--out", "file/x.mp4"}, 1},
        {"the video's folder missing", {"--out", "missing/x.mp4"}, 1},
        {"a folder at the checksums' name", {"--out", "f/", "--checksums", "D"}, 1},
        {"a folder at the sheet's name", {"--contact-sheet", "D/x.mp4"}, 2},
        {"a file in place of the frames' folder", {"--out", "file/"}, 1},
        {"a file above the frames' folder", {"--out", "file/f/"}, 1},
        {"a folder at a frame's name", {"--out", "frames/"}, 1},
        {"a folder at the manifest's name", {"--out", "resumed/", "--resume"}, 1},
        {"no ffmpeg for the video", {"--out", "v.mp4"}, 1, {"PATH=/nonexistent"}},
        {"all is fit", {"--out", "new/deeper/", "--checksums", "new/sums.txt"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<bool, CaptureRun> runs;
        for (const bool dry : {true, false}) {
            TemporaryFolder folder;
            fs::create_directories(folder.path / "D" / "x.mp4");
            std::ofstream(folder.path / "file") << "a file";
            fs::create_directories(folder.path / "frames" / frameFile(31));
            fs::create_directories(folder.path / "resumed" / manifest);
            const std::vector<std::string> before = folderNames(folder.path);
            std::vector<std::string> args = {"--fps", "10", "--from", "3", "--to", "3.2"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (dry) args.push_back("--dry-run");
            CaptureSettings settings;
            settings.folder = folder.path.string();
            settings.env = c.env;
            settings.deadline = 120;
            runs[dry] = runCapture(args, settings);
            EXPECT_EQ(runs[dry].status, c.status) << (dry ? "dry run: " : "run: ") << runs[dry].log;
            if (dry) {
                EXPECT_EQ(folderNames(folder.path), before) << "a dry run writes nothing";
            }
        }
        // The same fault, told the same way.
        const std::string dryLog = runs[true].log, log = runs[false].log;
        if (c.status != 0) {
            EXPECT_EQ(dryLog.substr(dryLog.rfind("capture: ")), log.substr(log.rfind("capture: ")));
        }
    }
}
} // namespace

namespace {
// The program run on a terminal of its own (script(1) gives it one), in the
// piece's folder: all it wrote there.
ToolRun onATerminal(const std::vector<std::string>& argv) {
    std::string command;
    for (const std::string& word : argv) command += (command.empty() ? "" : " ") + shellQuoted(word);
    ChildOptions options;
    options.folder = PIECE_BIN_DIR;
    options.noDisplay = true;
    return runTool("script", {"-qefc", command, "/dev/null"}, options);
}
} // namespace

// On a terminal capture redraws one line, with the time since it started
// beside the time left; the farm draws one line for all its chunks, from
// their captures' own lines, none of which it shows.
TEST(CaptureProgress, ShowsTheElapsedTimeAndTheFarmOneLineForAllItsChunks) {
    TemporaryFolder folder;
    // Ten PNG files take more than a second to write, each deflated on one
    // thread: the time elapsed shows, and is at most the test's own.
    const auto started = std::chrono::steady_clock::now();
    const ToolRun capture = onATerminal(
        {CAPTURE_BINARY, "--fps", "10", "--from", "5", "--to", "6", "--out", (folder.path / "frames").string() + "/"});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(capture.code, 0) << capture.out;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(
        capture.out, line,
        std::regex("\r\x1b\\[Kcapture: 10 of 10 frames, [0-9.]+ fps, 0:([0-9]{2}) elapsed, 0:00 left\r?\n")))
        << capture.out;
    EXPECT_GE(std::stoi(line[1]), 1) << capture.out;
    EXPECT_LE(std::stoi(line[1]), took + 1) << capture.out;

    const ToolRun farm = onATerminal({RENDER_FARM, "--fps", "10", "--from", "5", "--to", "5.6", "--chunks", "2",
                                      "--out", (folder.path / "x.mp4").string()});
    EXPECT_EQ(farm.code, 0) << farm.out;
    EXPECT_TRUE(std::regex_search(
        farm.out, std::regex("\r\x1b\\[Krender-farm: 6 of 6 frames, [0-9.]+ fps, 0:[0-9]{2} elapsed, 0:00 left\r?\n")))
        << farm.out;
    EXPECT_EQ(farm.out.find("capture:"), std::string::npos) << farm.out;
    EXPECT_EQ(farm.out.find("chunk 1/2"), std::string::npos) << farm.out;
}
