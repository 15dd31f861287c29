// render-farm --slurm over a real Slurm cluster on this machine
// (slurmCluster.h): five nodes of two CPUs that share its files, some made
// unlike the others by what their slurmd's mount namespace shows them.
//   n1  as this machine (Weight 100: taken last)
//   n2  a capture that fails its chunk, with this machine's --version
//   n3  a capture of another revision
//   n4  a piece's folder without the track files
//   n5  as this machine, its chunks held while the file hold() is there
// Partitions: "good" (n1, the default), "all" (n1 to n4), "pair" (n1, n5).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "slurmCluster.h"
#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"
#include "videoFrames.h"

namespace fs = std::filesystem;

namespace {
// Six frames at 10 fps in three chunks of two.
const std::vector<std::string> range = {"--fps", "10", "--to", "0.6", "--chunks", "3"};

void writeFile(const fs::path& path, const std::string& text, bool program = false) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (program) fs::permissions(path, fs::perms::owner_all);
}

// The node's capture replaced by the script, the real one at DIR/real-capture.
std::string captureReplaced(const fs::path& dir, const std::string& node, const std::string& body) {
    const std::string capture = fs::canonical(CAPTURE_TOOL).string();
    writeFile(dir / ("capture-" + node), "#!/bin/sh\n" + body, true);
    writeFile(dir / ("real-capture-" + node), "");
    return "mount --bind " + shellQuoted(capture) + " " + shellQuoted((dir / ("real-capture-" + node)).string()) +
           " && mount --bind " + shellQuoted((dir / ("capture-" + node)).string()) + " " + shellQuoted(capture) + "\n";
}

class FarmSlurm : public testing::Test {
protected:
    static void SetUpTestSuite() {
        cluster = std::make_unique<SlurmCluster>(5, 2, [](const fs::path& dir) {
            const std::string real = [&](const char* node) {
                return shellQuoted((dir / (std::string("real-capture-") + node)).string());
            }("n2");
            writeFile(dir / "partitions", "PartitionName=good Nodes=n1 Default=YES MaxTime=INFINITE State=UP\n"
                                          "PartitionName=all Nodes=n1,n2,n3,n4 MaxTime=INFINITE State=UP\n"
                                          "PartitionName=pair Nodes=n1,n5 MaxTime=INFINITE State=UP\n");
            writeFile(dir / "node-n1.conf", "Weight=100");
            writeFile(dir / "node-n2.sh",
                      captureReplaced(dir, "n2", "[ \"$1\" = --version ] && exec " + real + " --version\nexit 3\n"));
            writeFile(dir / "node-n3.sh", captureReplaced(dir, "n3", "echo 'capture 0.0.1 (revision 0000000)'\n"));
            const std::string bin = PIECE_BIN_DIR;
            fs::create_directories(dir / "bare/data");
            writeFile(dir / "node-n4.sh", "mount --bind " + shellQuoted(bin + "/data") + " " +
                                              shellQuoted((dir / "bare/data").string()) + " && mount --bind " +
                                              shellQuoted((dir / "bare").string()) + " " + shellQuoted(bin) + "\n");
            writeFile(dir / "node-n5.sh",
                      captureReplaced(dir, "n5",
                                      "[ \"$1\" = --version ] || while [ -e " + shellQuoted(hold()) +
                                          " ]; do sleep 0.2; done\nexec " +
                                          shellQuoted((dir / "real-capture-n5").string()) + " \"$@\"\n"));
        });
        made = std::make_unique<TemporaryFolder>("farm-slurm");
    }
    static void TearDownTestSuite() {
        cluster.reset();
        made.reset();
    }
    void SetUp() override {
        if (!cluster->skipped().empty()) GTEST_SKIP() << cluster->skipped();
    }
    // What a failed case leaves queued, so that it fails alone.
    void TearDown() override {
        if (cluster->skipped().empty()) cluster->ask({"sh", "-c", "squeue -h -o %A | xargs -r scancel"});
    }
    static std::string hold() {
        return (fs::temp_directory_path() / ("farm-slurm-hold-" + std::to_string(getpid()))).string();
    }

    static ChildOptions farmOptions() {
        ChildOptions options;
        options.folder = PIECE_BIN_DIR;
        options.noDisplay = true;
        options.env = {cluster->confVariable()};
        return options;
    }
    static std::vector<std::string> farmArgs(const std::string& out, const std::vector<std::string>& more) {
        std::vector<std::string> argv = {RENDER_FARM, "--piece", PIECE_BIN_DIR};
        argv.insert(argv.end(), range.begin(), range.end());
        argv.insert(argv.end(), {"--out", out});
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    }
    static ChildRun farm(const std::string& out, const std::vector<std::string>& more) {
        return runChild(farmArgs(out, more), farmOptions(), 240);
    }
    // The three chunks rendered here, decoded.
    static const std::string& framesHere() {
        static const std::string frames = [] {
            const std::string out = (made->path / "here.mp4").string();
            const ChildRun run = runChild(farmArgs(out, {}), farmOptions(), 240);
            EXPECT_EQ(run.code, 0) << run.err;
            return decodedFrames(out);
        }();
        return frames;
    }
    static std::string out(const std::string& name) { return (made->path / name).string(); }
    bool nothingQueued() const { return cluster->ask({"squeue", "-h", "-o", "%i"}).empty(); }

    static inline std::unique_ptr<SlurmCluster> cluster;
    static inline std::unique_ptr<TemporaryFolder> made;
};

TEST_F(FarmSlurm, RendersTheFramesOfTheSameChunksRenderedHere) {
    const ChildRun run = farm(out("a.mp4"), {"--slurm"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("render-farm: submitted chunks 1, 2, 3 as job array "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("render-farm: wrote \"" + out("a.mp4") + "\" (6 frames from 3 chunks)\n")) << run.err;
    EXPECT_EQ(frameCount(out("a.mp4")), 6);
    EXPECT_EQ(decodedFrames(out("a.mp4")), framesHere());
    EXPECT_FALSE(fs::exists(out("a.mp4") + ".chunks"));
    EXPECT_TRUE(nothingQueued());
}

// What the scheduler refuses is told in its own words before anything
// renders; --dry-run shows the submission and submits nothing.
TEST_F(FarmSlurm, ARequestTheSchedulerRefusesIsToldInItsWordsBeforeAnythingRenders) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--partition", "nope"}, "Invalid partition name specified"},
        {{"--mem", "900000"}, "Requested node configuration is not available"},
        {{"--sbatch-arg=--cpus-per-task=64"}, "Requested node configuration is not available"},
    };
    for (const bool dry : {true, false})
        for (const auto& [options, words] : cases) {
            SCOPED_TRACE(options[0] + (dry ? " --dry-run" : ""));
            std::vector<std::string> more = {"--slurm"};
            more.insert(more.end(), options.begin(), options.end());
            if (dry) more.push_back("--dry-run");
            const ChildRun run = farm(out("refused.mp4"), more);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_NE(run.err.find("render-farm: the scheduler refuses the chunks: "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("capture:"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(out("refused.mp4")));
            EXPECT_FALSE(fs::exists(out("refused.mp4") + ".chunks"));
        }
    const ChildRun dry = farm(out("dry.mp4"), {"--slurm", "--partition", "pair", "--time", "5", "--jobs", "2",
                                               "--sbatch-arg=--comment=a b;c", "--dry-run"});
    ASSERT_EQ(dry.code, 0) << dry.err;
    EXPECT_NE(dry.out.find("submission: sbatch --parsable --job-name=render-farm --array=1-3%2 "), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find(" --export=ALL --partition=pair --time=5 '--comment=a b;c' "), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("#!/bin/bash\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(" --chunk \"$k/3\" --out \"$part\"\n"), std::string::npos) << dry.out;
    EXPECT_FALSE(fs::exists(out("dry.mp4") + ".chunks"));
    EXPECT_TRUE(nothingQueued());
}

// One chunk on each unlike node: each is told with its node and why, and
// rendered again without those nodes, on n1.
TEST_F(FarmSlurm, AChunkThatFailsOnANodeIsToldAndRenderedAgainElsewhere) {
    const ChildRun run = farm(out("faults.mp4"), {"--slurm", "--partition", "all", "--cpus-per-task", "2"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find(" failed on node n2: capture ended with status 3\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" failed on node n3: the node is refused: its capture is 'capture 0.0.1 (revision "
                           "0000000)', this machine's 'capture "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" failed on node n4: the node is refused: its " + std::string(PIECE_BIN_DIR) + "/"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(".track is missing or differs from this machine's\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("again, excluding nodes "), std::string::npos) << run.err;
    EXPECT_EQ(decodedFrames(out("faults.mp4")), framesHere());
}

// Waits for the condition, a generous minute at most.
bool within(const std::function<bool()>& condition, int seconds = 60) {
    const auto given = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < given)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return condition();
}

// The chunk files finished in the tasks' folder of the farm's kept folder.
int chunksFinished(const std::string& kept) {
    int finished = 0;
    std::error_code fault;
    for (const auto& entry : fs::recursive_directory_iterator(kept, fault)) {
        const std::string name = entry.path().filename().string();
        finished += name.starts_with("chunk-") && name.ends_with(".mp4");
    }
    return finished;
}

// Ctrl-C with two chunks finished on n1 and one held on n5: the array is
// cancelled, nothing is left queued, the two are kept and the same command
// again reuses them.
TEST_F(FarmSlurm, CtrlCCancelsEveryTaskAndKeepsTheWholeChunks) {
    writeFile(hold(), "");
    const std::string video = out("stopped.mp4"), kept = video + ".chunks";
    const std::vector<std::string> more = {"--slurm", "--partition", "pair", "--cpus-per-task", "2"};
    TestChild running(farmArgs(video, more), farmOptions());
    ASSERT_TRUE(within([&] { return chunksFinished(kept) >= 2; }, 120)) << running.err();
    ASSERT_FALSE(cluster->ask({"squeue", "-h", "-w", "n5", "-t", "running", "-o", "%i"}).empty());
    running.signal(SIGINT);
    const ChildEnd end = running.wait(120);
    EXPECT_EQ(end.status(), 130) << running.err();
    EXPECT_NE(running.err().find("render-farm: cancelling job array "), std::string::npos) << running.err();
    EXPECT_TRUE(nothingQueued());
    EXPECT_EQ(folderNames(kept).size(), size_t(3)) << "two chunks and the manifest";
    fs::remove(hold());
    const ChildRun again = farm(video, more);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("render-farm: reusing chunks "), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("render-farm: submitted chunk "), std::string::npos) << again.err;
    EXPECT_EQ(decodedFrames(video), framesHere());
}

// n5 taken down while it renders a chunk: the scheduler requeues the task,
// and the video is still exact, no chunk damaged or doubled.
TEST_F(FarmSlurm, ANodeLostMidArrayLeavesItsChunkToTheRequeueAndTheVideoExact) {
    writeFile(hold(), "");
    const std::string video = out("lost.mp4");
    TestChild running(farmArgs(video, {"--slurm", "--partition", "pair", "--cpus-per-task", "2"}), farmOptions());
    ASSERT_TRUE(within(
        [&] {
            return !cluster->ask({"squeue", "-h", "-w", "n5", "-t", "running", "-o", "%i"}).empty();
        },
        120))
        << running.err();
    cluster->ask({"scontrol", "update", "nodename=n5", "state=down", "reason=lost"});
    fs::remove(hold());
    const ChildEnd end = running.wait(180);
    EXPECT_EQ(end.status(), 0) << running.err();
    // The scheduler's requeue, not a round of the farm's.
    EXPECT_EQ(running.err().find(" failed"), std::string::npos) << running.err();
    const std::string submitted = "as job array ", log = running.err();
    const size_t at = log.find(submitted);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string job = log.substr(at + submitted.size(), log.find('\n', at) - at - submitted.size());
    EXPECT_NE(cluster->ask({"scontrol", "-o", "show", "job", job}).find("Restarts=1"), std::string::npos);
    EXPECT_EQ(frameCount(video), 6);
    EXPECT_EQ(decodedFrames(video), framesHere());
    EXPECT_TRUE(nothingQueued());
}
} // namespace
