// countPackets, the frames of a video as capture checks what it encoded and
// the farm what it keeps and joins: read from the packets themselves, so
// that a file cut short is told by what it still holds, whatever its
// header says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "childProcess.h"
#include "temporaryFolder.h"
#include "testFiles.h"
#include "toolProbe.h"

namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A small video of 120 frames at 60 a second (320x240), with a second of sound when
// asked, its header at the front (+faststart, as capture writes it).
std::string makeVideo(const TemporaryFolder& folder, const std::string& name, bool withSound) {
    const std::string path = folder / name;
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=60"};
    if (withSound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    args.insert(args.end(), {"-frames:v", "120", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart"});
    if (withSound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    args.push_back("file:" + path);
    std::string error;
    EXPECT_TRUE(runProgram(args, error)) << error;
    return path;
}

// The count that the container's header keeps, which the packets replace.
std::string headerCount(const std::string& path) {
    ChildProcess probe;
    ChildSettings settings;
    settings.keepOutput = true;
    std::string error;
    EXPECT_TRUE(probe.start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=nb_frames",
                             "-of", "default=nw=1:nk=1", "file:" + path},
                            settings, error))
        << error;
    probe.finish(error);
    return probe.output();
}

TEST(ToolProbe, CountsThePacketsAFileHolds) {
    TemporaryFolder folder;
    const std::string silent = makeVideo(folder, "silent.mp4", false);
    const std::string sound = makeVideo(folder, "sound.mp4", true);
    const std::string bytes = readFile(silent);
    ASSERT_GT(bytes.size(), 4000u);
    writeText(folder / "cut.mp4", bytes.substr(0, bytes.size() / 2));
    // A name ffprobe would take for an option or a protocol, were it not
    // given as file:PATH.
    std::filesystem::copy_file(silent, folder / "-i.mp4");
    writeText(folder / "text.mp4", "not a video\n");
    struct Case {
        std::string file;
        bool read;
        int64_t frames, sounds;
    };
    const Case cases[] = {
        {silent, true, 120, 0},
        {sound, true, 120, -1},
        {folder / "-i.mp4", true, 120, 0},
        {folder / "cut.mp4", true, -2, 0},
        {folder / "text.mp4", false, 0, 0},
        {folder / "missing.mp4", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int64_t frames = -7, sounds = -7;
        std::string error;
        ASSERT_EQ(countPackets(c.file, frames, sounds, error), c.read) << error;
        if (!c.read) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find("file:" + c.file + ": "), std::string::npos) << error;
            continue;
        }
        if (c.frames == -2) {
            // Cut in half: fewer frames than its header still claims.
            EXPECT_GT(frames, 0);
            EXPECT_LT(frames, 120);
            EXPECT_EQ(headerCount(c.file), "120\n");
        } else {
            EXPECT_EQ(frames, c.frames);
        }
        if (c.sounds < 0)
            EXPECT_GT(sounds, 0);
        else
            EXPECT_EQ(sounds, c.sounds);
    }
}

} // namespace
