// render-farm over real hosts: sshd in network namespaces on this machine
// (sshHosts.h), which share its files, as hosts with a shared folder do,
// except where a host is made to lack something.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sshHosts.h"
#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"
#include "videoFrames.h"

namespace fs = std::filesystem;

namespace {
// The hosts, by what they are.
enum Host : size_t { first, second, withoutTracks, otherRevision, withoutFfmpeg, hostCount };

// Frames at 10 fps from 40 s, where the music is.
std::vector<std::string> range(const char* to) { return {"--fps", "10", "--from", "40", "--to", to}; }

class FarmHosts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        made = new TemporaryFolder("farm-hosts");
        // A piece's folder with data/ and no track file, bound over the
        // piece's own: data/ is bound in first, while it can still be seen.
        fs::create_directories(made->path / "bare" / "data");
        // A capture of another revision, and an ffmpeg that cannot run.
        std::ofstream(*made / "oldCapture") << "#!/bin/sh\necho 'capture 0.0.1 (revision 0000000)'\n";
        fs::permissions(made->path / "oldCapture", fs::perms::owner_all);
        std::ofstream(*made / "notAProgram") << "";
        const std::string bin = PIECE_BIN_DIR;
        std::vector<SshHostSpec> specs(hostCount);
        specs[withoutTracks].binds = {{bin + "/data", *made / "bare/data"}, {made->path / "bare", bin}};
        specs[otherRevision].binds = {{*made / "oldCapture", fs::canonical(CAPTURE_TOOL).string()}};
        specs[withoutFfmpeg].binds = {{*made / "notAProgram", "/usr/bin/ffmpeg"}};
        hosts = new SshHosts(specs);
    }
    static void TearDownTestSuite() {
        delete hosts;
        delete made;
        hosts = nullptr;
        made = nullptr;
    }
    void SetUp() override {
        if (!hosts->skipped().empty()) GTEST_SKIP() << hosts->skipped();
        ASSERT_EQ(hosts->fault(), "");
    }

    static ChildOptions farmOptions() {
        ChildOptions options;
        options.folder = PIECE_BIN_DIR;
        options.noDisplay = true;
        options.stdoutTo = "/dev/null";
        options.env = {hosts->pathVariable()};
        return options;
    }
    static std::vector<std::string> farm(const char* to, const std::vector<std::string>& args) {
        std::vector<std::string> argv = range(to);
        argv.insert(argv.begin(), RENDER_FARM);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The frames of the four chunks of 40 s to 40.4 s rendered here, decoded.
    static const std::string& framesHere() {
        static const std::string frames = [] {
            TemporaryFolder folder;
            const ChildRun here =
                runChild(farm("40.4", {"--chunks", "4", "--out", folder / "here.mp4"}), farmOptions(), 300);
            EXPECT_EQ(here.status(), 0) << here.err;
            return decodedFrames(folder / "here.mp4");
        }();
        return frames;
    }
    static std::string logins(std::initializer_list<Host> which) {
        std::string list;
        for (Host k : which) list += (list.empty() ? "" : ",") + hosts->login(k);
        return list;
    }

    static SshHosts* hosts;
    static TemporaryFolder* made;
};
SshHosts* FarmHosts::hosts = nullptr;
TemporaryFolder* FarmHosts::made = nullptr;

} // namespace

// Two hosts, their folder for the chunks this machine's own /tmp: by
// default as many chunks as the four frames, which come back whole, and
// the video decodes to the frames of the same chunks rendered here.
TEST_F(FarmHosts, TwoHostsGiveTheFramesOfTheSameChunksRenderedHere) {
    TemporaryFolder folder;
    const ChildRun there = runChild(
        farm("40.4", {"--sshlogin", logins({first, second}), "--out", folder / "there.mp4"}), farmOptions(), 300);
    ASSERT_EQ(there.status(), 0) << there.err;
    EXPECT_NE(there.err.find("rendering 4 of 4 chunks"), std::string::npos) << there.err;
    EXPECT_EQ(frameCount(folder / "there.mp4"), 4);
    EXPECT_FALSE(framesHere().empty());
    EXPECT_EQ(decodedFrames(folder / "there.mp4"), framesHere());
}

// A host whose link goes down while it renders: ssh gives up on it, its
// chunk is rendered on the other host, which gives the same frames, and
// the farm says which host failed.
TEST_F(FarmHosts, AHostWhoseLinkGoesDownHasItsChunkRenderedElsewhereAndIsNamed) {
    TemporaryFolder folder;
    ChildOptions options = farmOptions();
    options.stderrTo = "";
    TestChild process(farm("40.4", {"--chunks", "4", "--sshlogin", logins({first, second}), "--out", folder / "x.mp4"}),
                      options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (process.err().find("rendering 4 of 4 chunks") == std::string::npos && process.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(process.running()) << process.err();
    // Its first chunk on its way there, or starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    hosts->cutLink(second);
    const ChildEnd end = process.wait(240);
    const std::string log = process.err();
    ASSERT_TRUE(end.ended) << log;
    EXPECT_EQ(end.status(), 0) << log;
    EXPECT_NE(log.find("failed on host " + hosts->login(second) + ": ssh lost the connection"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("failed on host " + hosts->login(first)), std::string::npos) << log;
    EXPECT_EQ(decodedFrames(folder / "x.mp4"), framesHere()) << "the frames of the chunks rendered here";
}

// A host that would render other frames, or none, is refused by name before
// any chunk, with why.
TEST_F(FarmHosts, AHostThatWouldRenderOtherFramesIsRefusedByNameBeforeAnyChunk) {
    const struct {
        Host host;
        std::string why;
    } cases[] = {
        {withoutTracks, "its piece's folder " + fs::canonical(PIECE_BIN_DIR).string() + " has no sync_s"},
        {otherRevision, "its capture is 'capture 0.0.1 (revision 0000000)', this machine's 'capture "},
        {withoutFfmpeg, "ffmpeg or ffprobe does not run there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hosts->login(c.host));
        TemporaryFolder folder;
        const ChildRun run = runChild(farm("40.1", {"--sshlogin", logins({c.host, first}), "--out", folder / "x.mp4"}),
                                      farmOptions(), 300);
        EXPECT_EQ(run.status(), 1) << run.err;
        EXPECT_NE(run.err.find("render-farm: host " + hosts->login(c.host) + ": " + c.why), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("rendering"), std::string::npos) << "no chunk started: " << run.err;
        EXPECT_TRUE(folder.names().empty());
    }
}
