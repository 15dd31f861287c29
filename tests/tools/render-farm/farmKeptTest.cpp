// The chunks that render-farm keeps beside its video when it does not
// finish, and what it makes of them when they are not what it kept: only a
// regular file with the digest that the manifest holds for it, of the
// settings' stream and frame count, is joined; anything else is rendered
// again and named, by a run and by --dry-run alike, and --resume refuses a
// manifest that is not one the farm wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"
#include "toolRun.h"
#include "videoFrames.h"

namespace fs = std::filesystem;

namespace {
// Six frames at 10 fps in three chunks of two.
const std::vector<std::string> range = {"--fps", "10", "--to", "0.6", "--chunks", "3", "--piece", PIECE_BIN_DIR};

ChildOptions inPiece(std::vector<std::string> env = {}) {
    ChildOptions options;
    options.folder = PIECE_BIN_DIR;
    options.noDisplay = true;
    options.env = std::move(env);
    return options;
}

ToolRun farm(const std::string& out, std::vector<std::string> more = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> args = range;
    args.insert(args.end(), {"--out", out});
    args.insert(args.end(), more.begin(), more.end());
    return runChild(
        [&] {
            std::vector<std::string> argv{RENDER_FARM};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(),
        inPiece(std::move(env)), 240);
}

void capture(const std::vector<std::string>& args) {
    std::vector<std::string> argv{CAPTURE_TOOL, "--piece", PIECE_BIN_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolRun run = runChild(argv, inPiece(), 240);
    ASSERT_EQ(run.code, 0) << run.err;
}

std::string sha256(const fs::path& file) {
    const std::string line = commandOutput({"sha256sum", file.string()});
    return line.substr(0, 64);
}

// The kept manifest with chunk 2's digest replaced by the file's.
void digestInManifest(const fs::path& kept, const fs::path& file) {
    std::string manifest = readFile(kept / "manifest");
    const size_t at = manifest.find("\nchunk 2 ");
    ASSERT_NE(at, std::string::npos) << manifest;
    manifest.replace(at + 9, 64, sha256(file));
    std::ofstream(kept / "manifest", std::ios::binary | std::ios::trunc) << manifest;
}

void replaceChunk2(const fs::path& kept, const fs::path& with) {
    fs::remove(kept / "chunk-2.mp4");
    fs::copy_file(with, kept / "chunk-2.mp4");
}

// Three chunks kept by a farm whose join failed, the same three joined by
// a farm that reused them all, and the videos that the cases put in place
// of chunk 2.
class FarmKeptChunks : public testing::Test {
protected:
    static void SetUpTestSuite() {
        made = new TemporaryFolder("farm-kept");
        const fs::path fake = made->path / "fake";
        fs::create_directories(fake);
        std::ofstream(fake / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *'-f concat'*) exit 1;; esac\n"
                                          "PATH=${PATH#*:} exec ffmpeg \"$@\"\n";
        fs::permissions(fake / "ffmpeg", fs::perms::owner_all);
        const std::string out = (made->path / "a.mp4").string();
        const ToolRun failed = farm(out, {}, {"PATH=" + fake.string() + ":" + getenv("PATH")});
        ASSERT_EQ(failed.code, 1) << failed.err;
        fs::copy(out + ".chunks", made->path / "pristine");
        fs::copy(out + ".chunks", made->path / "again.mp4.chunks");
        const ToolRun joined = farm((made->path / "again.mp4").string());
        ASSERT_EQ(joined.code, 0) << joined.err;
        reference = new std::string(decodedFrames((made->path / "again.mp4").string()));
        // Two frames of elsewhere in the piece; chunk 2 at 640x360; two
        // frames at 30 fps; chunk 2 as MPEG-4 Part 2; four frames.
        capture({"--fps", "10", "--from", "5", "--to", "5.2", "--out", file("elsewhere.mp4").string()});
        capture({"--fps", "10", "--to", "0.6", "--chunk", "2/3", "--scale", "640x360", "--out",
                 file("small.mp4").string()});
        capture({"--fps", "30", "--to", "0.06", "--out", file("fps30.mp4").string()});
        capture({"--fps", "10", "--to", "0.4", "--out", file("four.mp4").string()});
        ASSERT_EQ(runChild({"ffmpeg", "-nostdin", "-v", "error", "-i", (file("pristine") / "chunk-2.mp4").string(),
                            "-c:v", "mpeg4", "-c:a", "copy", file("mpeg4.mp4").string()})
                      .code,
                  0);
    }
    static void TearDownTestSuite() {
        delete made;
        delete reference;
        made = nullptr;
        reference = nullptr;
    }
    static fs::path file(const std::string& name) { return made->path / name; }
    // Chunk 2 replaced by the file, the manifest holding the file's digest.
    static std::function<void(const fs::path&)> withItsDigest(const std::string& name) {
        return [name](const fs::path& kept) {
            replaceChunk2(kept, file(name));
            digestInManifest(kept, file(name));
        };
    }

    static TemporaryFolder* made;
    static std::string* reference; // the frames of the three chunks joined
};
TemporaryFolder* FarmKeptChunks::made = nullptr;
std::string* FarmKeptChunks::reference = nullptr;

struct KeptCase {
    const char* what;
    std::function<void(const fs::path& kept)> change; // of chunk 2 in the kept folder
    std::string told;                                 // what the farm says of chunk 2
};

TEST_F(FarmKeptChunks, JoinsOnlyTheChunksItKeptAndRendersEveryOtherAgain) {
    const fs::path pristine = file("pristine");
    const std::vector<KeptCase> cases = {
        {"another capture of the same frame count",
         [](const fs::path& kept) { replaceChunk2(kept, file("elsewhere.mp4")); },
         "is not the chunk the farm kept (its SHA-256 is not the manifest's)"},
        {"a copy of another chunk", [](const fs::path& kept) { replaceChunk2(kept, kept / "chunk-3.mp4"); },
         "is not the chunk the farm kept (its SHA-256 is not the manifest's)"},
        {"a link to another chunk",
         [](const fs::path& kept) {
             fs::remove(kept / "chunk-2.mp4");
             fs::create_symlink("chunk-3.mp4", kept / "chunk-2.mp4");
         },
         "is a link, not a regular file"},
        {"a pipe",
         [](const fs::path& kept) {
             fs::remove(kept / "chunk-2.mp4");
             ASSERT_EQ(mkfifo((kept / "chunk-2.mp4").c_str(), 0644), 0);
         },
         "is a pipe, not a regular file"},
        {"a chunk with no digest in the manifest",
         [](const fs::path& kept) {
             std::string manifest = readFile(kept / "manifest");
             const size_t at = manifest.find("chunk 2 ");
             manifest.erase(at, manifest.find('\n', at) + 1 - at);
             std::ofstream(kept / "manifest", std::ios::binary | std::ios::trunc) << manifest;
         },
         "is not one the farm kept (the manifest holds no digest of it)"},
        // The manifest's digest made the file's: the stream still tells.
        {"640x360 with its digest", withItsDigest("small.mp4"),
         "is h264 640x360 yuv420p at 10/1 fps, not h264 1280x720 yuv420p at 10/1 fps"},
        {"30 fps with its digest", withItsDigest("fps30.mp4"),
         "is h264 1280x720 yuv420p at 30/1 fps, not h264 1280x720 yuv420p at 10/1 fps"},
        {"MPEG-4 Part 2 with its digest", withItsDigest("mpeg4.mp4"),
         "is mpeg4 1280x720 yuv420p at 10/1 fps, not h264 1280x720 yuv420p at 10/1 fps"},
        {"four frames with their digest", withItsDigest("four.mp4"), "holds 4 frames, not 2"},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = file(std::string("case-") + std::to_string(&c - cases.data()));
        fs::create_directories(folder);
        const std::string out = (folder / "a.mp4").string(), kept = out + ".chunks";
        fs::copy(pristine, kept);
        c.change(kept);
        const std::string told = "chunk 2 in " + kept + "/ " + c.told;
        const ToolRun dry = farm(out, {"--dry-run"});
        EXPECT_EQ(dry.code, 0) << dry.err;
        EXPECT_NE(dry.out.find("chunk 1: frames 0 to 1 (2), kept: reused\nchunk 2: frames 2 to 3 (2)\n"
                               "chunk 3: frames 4 to 5 (2), kept: reused\n" +
                               told + "; it would be rendered again\n2 frames to render;"),
                  std::string::npos)
            << dry.out;
        const ToolRun run = farm(out);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.err.find("render-farm: reusing chunks 1, 3 of 3, kept in " + kept + "/\nrender-farm: " + told +
                               "; rendering it again\nrender-farm: rendering 1 of 3 chunks, "),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(decodedFrames(out), *reference) << "the video is the three chunks' frames";
        EXPECT_FALSE(fs::exists(kept));
        fs::remove_all(folder);
    }
}

// A manifest that the farm did not write: --resume refuses it and renders
// nothing, the run and --dry-run without it say so and render afresh.
TEST_F(FarmKeptChunks, ResumeRefusesAManifestItDidNotWrite) {
    struct Edit {
        const char* what;
        std::string line; // added at the manifest's end
        std::string told; // why the run is refused
    };
    const std::string digest(64, 'a');
    const std::vector<Edit> edits = {
        {"a chunk out of range", "chunk 4 " + digest,
         "its manifest holds a line that the farm does not write: 'chunk 4 " + digest + "'"},
        {"a digest cut short", "chunk 1 abc", "its manifest holds a line that the farm does not write: 'chunk 1 abc'"},
        {"a chunk twice", "chunk 1 " + digest,
         "its manifest holds a line that the farm does not write: 'chunk 1 " + digest + "'"},
        {"a line of its own", "more", "the kept chunks were rendered with more, which this run has not"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const fs::path folder = file("edited");
        fs::create_directories(folder);
        const std::string out = (folder / "a.mp4").string(), kept = out + ".chunks";
        fs::copy(file("pristine"), kept);
        std::ofstream(kept + "/manifest", std::ios::app) << edit.line << "\n";
        const ToolRun refused = farm(out, {"--resume"});
        EXPECT_EQ(refused.code, 1) << refused.err;
        EXPECT_EQ(refused.err, "render-farm: cannot resume from " + kept + "/: " + edit.told +
                                   "; nothing rendered (without --resume the farm renders every chunk afresh)\n");
        EXPECT_EQ(folderNames(kept), folderNames(file("pristine"))) << "what is kept stays";
        const ToolRun dry = farm(out, {"--dry-run", "--resume"});
        EXPECT_EQ(dry.code, 1) << dry.err;
        EXPECT_EQ(dry.err, refused.err);
        const ToolRun afresh = farm(out);
        ASSERT_EQ(afresh.code, 0) << afresh.err;
        EXPECT_NE(afresh.err.find("; rendering every chunk afresh\nrender-farm: rendering 3 of 3 chunks"),
                  std::string::npos)
            << afresh.err;
        EXPECT_EQ(decodedFrames(out), *reference);
        fs::remove_all(folder);
    }
}
} // namespace
