#include "renderFarm.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "captureEstimate.h"
#include "captureOptions.h"
#include "childProcess.h"
#include "farmChunks.h"
#include "farmCommands.h"
#include "farmHosts.h"
#include "farmOptions.h"
#include "farmProgress.h"
#include "farmSlurm.h"
#include "ofSoundPlayer.h"
#include "pieceConstants.h"
#include "renderManifest.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolInterrupt.h"
#include "toolPieceFolder.h"
#include "toolProbe.h"

namespace fs = std::filesystem;

namespace {
const std::string tool = "render-farm";

// How long the children have to end after a stop before they are killed
// with their groups: parallel ends its jobs (SIGTERM, then SIGKILL) in well
// under a second, and ffmpeg and ffprobe end on SIGINT too.
constexpr int stopGrace = 5;

// The farm's folder for the chunks as they render, in TMPDIR, gone with
// everything in it when the farm ends, however it ends.
class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    bool make(std::string& error) {
        const char* temporary = getenv("TMPDIR");
        return makeIn(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp", "render-farm", error,
                      " (TMPDIR)");
    }
    // In base, named name and six random characters; what names base in a
    // fault.
    bool makeIn(const std::string& base, const std::string& name, std::string& error, const std::string& what = "") {
        std::string pattern = base + "/" + name + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a work folder in " + base + what + ": " + std::strerror(errno);
            return false;
        }
        std::error_code fault;
        path = fs::absolute(pattern, fault).lexically_normal().string();
        if (fault) path = pattern;
        return true;
    }
    std::string path;
};

bool executableFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// How a step runs: a quiet one keeps its messages and is not stopped, for
// the checks made while the farm keeps what a stop left.
struct Step {
    std::string input;
    std::string* output = nullptr;
    bool quiet = false;
    int messagesTo = -1; // its messages to this descriptor rather than the farm's stderr
};

// Runs a program to its end, its messages shown as it writes them, a stop
// passed on to it: its exit code (128 + the signal that ended it), or -1
// with error when it did not start.
int runChild(const std::vector<std::string>& command, const Step& step, std::string& error) {
    ChildSettings settings;
    settings.feedInput = !step.input.empty();
    settings.showMessages = !step.quiet;
    settings.keepOutput = step.output != nullptr;
    settings.messagesTo = step.messagesTo;
    settings.passStop = !step.quiet;
    ChildProcess child;
    if (!child.start(command, settings, error)) return -1;
    std::string ignored; // finish says how it ended
    if (!step.input.empty()) child.write(step.input.data(), step.input.size(), ignored);
    child.finish(ignored);
    if (step.output != nullptr) *step.output = child.output();
    return child.exitCode();
}

// The video's frames as ffprobe counts its packets; -1 when it cannot.
int64_t countFrames(const std::string& video, bool quiet) {
    std::error_code fault;
    if (!fs::is_regular_file(video, fault)) return -1;
    std::string error;
    int64_t frames = 0, sounds = 0;
    if (!countPackets(video, frames, sounds, error, !quiet)) return -1;
    return frames;
}

// The memory that can be had without swapping, in bytes; -1 unknown.
int64_t availableMemory() {
    std::ifstream info("/proc/meminfo");
    for (std::string name; info >> name;) {
        int64_t kilobytes = 0;
        if (!(info >> kilobytes)) break;
        if (name == "MemAvailable:") return kilobytes * 1024;
        info.ignore(64, '\n');
    }
    return -1;
}

// What one chunk here holds at its peak: a capture at 1280x720 and its
// encoder, measured at 385 MB and 305 MB resident.
constexpr int64_t chunkMemory = 700LL << 20;

std::string gigabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(1LL << 30));
    return text;
}

// parallel's -j and the words that say why: --jobs when given; on other
// hosts one chunk a core of each; here as many as the cores and the memory
// hold, never more than the chunks to render.
std::string jobsAtOnce(const FarmOptions& options, int toRender, std::string& why) {
    if (options.jobs) {
        why = std::to_string(*options.jobs) +
              (options.slurm.use ? " at once (--jobs)" : " at once on each host (--jobs)");
        return std::to_string(*options.jobs);
    }
    if (options.slurm.use) {
        why = "as the scheduler places them";
        return "";
    }
    if (options.remote()) {
        // A chunk renders with every core of its host (llvmpipe's threads
        // follow them): more at once would only share them.
        why = "one at once on each host";
        return "1";
    }
    const int cores = renderCores();
    const int64_t memory = availableMemory();
    int jobs = std::min(toRender, cores);
    if (memory >= 0) jobs = std::min<int64_t>(jobs, std::max<int64_t>(1, memory / chunkMemory));
    jobs = std::max(1, jobs);
    why = std::to_string(jobs) + " at once (" + std::to_string(cores) + " cores; " +
          (memory >= 0 ? gigabytes(memory) : std::string("unknown")) + " of memory free, a chunk taking about " +
          gigabytes(chunkMemory) + ")";
    return std::to_string(jobs);
}

// The music's length in whole milliseconds, as capture reads it; 0 when
// there is no music to read.
int musicLength(const std::string& music) {
    std::error_code fault;
    if (!fs::is_regular_file(music, fault)) return 0;
    ofSoundDisableDevice();
    ofSoundPlayer player;
    player.loadSound(music);
    return player.getDurationMS();
}

// The frames the farm renders, by capture's own rule and with its words:
// 0, or the exit status with error.
int selectFarmFrames(const FarmOptions& options, int musicMS, FrameSpan& all, std::string& error) {
    const CaptureOptions range = chunkCapture(options);
    FrameSpan whole;
    if (const int status = selectCaptureFrames(range, musicMS, all, whole, error)) return status;
    if (options.chunksGiven && all.count() < options.chunks) {
        error = "--chunks " + std::to_string(options.chunks) + " is more than the " + std::to_string(all.count()) +
                " frames to render: give at most " + std::to_string(all.count());
        return toolBadUsage;
    }
    return toolDone;
}

std::string chunkList(const std::vector<int>& chunks) {
    std::string list;
    for (int k : chunks) list += (list.empty() ? "" : ", ") + std::to_string(k);
    return list;
}

// "chunk 2" or "chunks 1, 3".
std::string chunksNamed(const std::vector<int>& chunks) {
    return (chunks.size() > 1 ? "chunks " : "chunk ") + chunkList(chunks);
}

// The kept folder as the user named it, for messages.
std::string keptName(const FarmOptions& options) { return keptFolder(options.out) + "/"; }

// The chunks, the manifest and the list in the kept folder go; the folder
// itself goes with the farm's lock on it (KeptFolderLock), when empty.
void removeKept(const std::string& kept) {
    std::error_code fault;
    for (const fs::directory_entry& entry : fs::directory_iterator(kept, fault)) {
        const std::string name = entry.path().filename().string();
        const bool chunk = name.starts_with("chunk-") && (name.ends_with(".mp4") || name.ends_with(".mov"));
        if (chunk || name == "manifest" || name == "chunks.txt") fs::remove(entry.path(), fault);
    }
}

// Why --resume renders nothing.
std::string refusedResume(const FarmOptions& options, const std::string& change) {
    return "cannot resume from " + keptName(options) + ": " + change +
           "; nothing rendered (without --resume the farm renders every chunk afresh)";
}

// What the kept folder holds for this run: the manifest's change, when it
// is not this run's; else each kept chunk that may be reused, and why each
// other one there may not.
struct KeptReview {
    std::optional<std::string> change;
    KeptManifest kept;
    std::vector<bool> reused; // by chunk number, from 1
    std::vector<std::pair<int, std::string>> refused;
};

KeptReview reviewKept(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, const std::string& old,
                      const std::string& manifest) {
    KeptReview review;
    review.reused.assign(size_t(options.chunks) + 1, false);
    if (std::optional<std::string> bad = readKeptChunks(old, options.chunks, review.kept))
        review.change = "its manifest " + *bad;
    else if (review.kept.sources != manifest)
        review.change = manifestChange(review.kept.sources, manifest, "the kept chunks");
    if (review.change) return review;
    for (int k = 1; k <= options.chunks; ++k) {
        const std::string file = chunkFile(places.kept, k, options.encoding.container);
        std::error_code fault;
        if (!fs::exists(fs::symlink_status(file, fault))) {
            review.kept.digests.erase(k);
            continue;
        }
        const auto digest = review.kept.digests.find(k);
        const std::optional<std::string> why =
            keptChunkFault(file, digest == review.kept.digests.end() ? std::nullopt : std::optional(digest->second),
                           expectedChunk(options, chunkOf(all, k, options.chunks).count()));
        review.reused[size_t(k)] = !why;
        if (!why) continue;
        review.refused.emplace_back(k, *why);
        review.kept.digests.erase(k);
    }
    return review;
}

// "chunk 2 in out/a.mp4.chunks/ is a link, not a regular file".
std::string refusedChunk(const FarmOptions& options, const std::pair<int, std::string>& refused) {
    return "chunk " + std::to_string(refused.first) + " in " + keptName(options) + " " + refused.second;
}

// The whole chunks kept from before: those that the same manifest holds
// with their digests and all their frames; each other one there is told
// and removed, to be rendered again.
std::vector<bool> keptChunks(const FarmOptions& options, const FarmPlaces& places, FrameSpan all,
                             const std::string& manifest, KeptManifest& kept, std::string& error) {
    std::vector<bool> whole(size_t(options.chunks) + 1, false);
    kept = {manifest, {}};
    const std::optional<std::string> old = readKeptManifest(places.kept, error);
    if (!old) return whole;
    KeptReview review = reviewKept(options, places, all, *old, manifest);
    if (review.change) {
        if (options.resume) {
            error = refusedResume(options, *review.change);
            return whole;
        }
        toolNote(tool, keptName(options) + ": " + *review.change + "; rendering every chunk afresh");
        removeKept(places.kept);
        return whole;
    }
    std::vector<int> reused;
    for (int k = 1; k <= options.chunks; ++k)
        if (review.reused[size_t(k)]) reused.push_back(k);
    if (!reused.empty())
        toolNote(tool, "reusing " + chunksNamed(reused) + " of " + std::to_string(options.chunks) + ", kept in " +
                           keptName(options));
    for (const std::pair<int, std::string>& refused : review.refused) {
        toolNote(tool, refusedChunk(options, refused) + "; rendering it again");
        // Never through a link, and what cannot go (a folder that holds
        // something) is told when the chunk rendered again takes its name.
        std::error_code fault;
        fs::remove(chunkFile(places.kept, refused.first, options.encoding.container), fault);
    }
    kept = review.kept;
    return review.reused;
}

// What the farm would render, on stdout: the frames, each chunk (and
// whether a kept one would be reused, or why not), an estimate; nothing is
// rendered, and nothing kept is removed.
int dryRun(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, const std::string& manifest) {
    std::printf("frames %" PRId64 " to %" PRId64 " at %d fps: %" PRId64 " frames in %d chunks\n", all.first,
                all.end - 1, options.fps, all.count(), options.chunks);
    std::string error;
    const std::optional<std::string> old = readKeptManifest(places.kept, error);
    if (!error.empty()) return toolInputError(tool, error);
    KeptReview review;
    review.reused.assign(size_t(options.chunks) + 1, false);
    if (old) review = reviewKept(options, places, all, *old, manifest);
    if (review.change) {
        if (options.resume) return toolInputError(tool, refusedResume(options, *review.change));
        std::printf("%s: %s; every chunk would be rendered afresh\n", keptName(options).c_str(),
                    review.change->c_str());
        review.reused.assign(size_t(options.chunks) + 1, false);
    }
    int64_t toRender = 0;
    for (int k = 1; k <= options.chunks; ++k) {
        const FrameSpan chunk = chunkOf(all, k, options.chunks);
        const bool reused = review.reused[size_t(k)];
        if (!reused) toRender += chunk.count();
        std::printf("chunk %d: frames %" PRId64 " to %" PRId64 " (%" PRId64 ")%s\n", k, chunk.first, chunk.end - 1,
                    chunk.count(), reused ? ", kept: reused" : "");
    }
    for (const std::pair<int, std::string>& refused : review.refused)
        std::printf("%s; it would be rendered again\n", refusedChunk(options, refused).c_str());
    std::printf("%" PRId64 " frames to render; %s\n", toRender,
                estimateRender(toRender, true, renderCores()).text.c_str());
    return toolFinishStdout(tool, toolDone);
}

// How many ffprobe at once count the chunks' frames: fewer than the
// children a stop can reach (toolInterrupt.h).
constexpr size_t probesAtOnce = 8;

// Each rendered chunk that is whole goes to the kept folder, and then the
// digests of all into the manifest there; the chunks now whole there, in
// number.
bool keepFinished(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, const std::vector<int>& rendered,
                  KeptManifest& kept, std::vector<bool>& whole, std::string& error) {
    std::vector<std::string> files;
    files.reserve(rendered.size());
    for (int k : rendered) files.push_back(chunkFile(places.work, k, options.encoding.container));
    const std::vector<int64_t> frames = countVideoPackets(files, probesAtOnce);
    bool moved = false;
    for (size_t i = 0; i < rendered.size(); ++i) {
        const int k = rendered[i];
        if (frames[i] != chunkOf(all, k, options.chunks).count()) continue;
        std::string digest;
        if (!regularFileDigest(files[i], digest, error)) {
            error = "the rendered chunk " + files[i] + " " + error;
            return false;
        }
        std::error_code fault;
        fs::create_directories(places.kept, fault);
        if (!fs::exists(manifestPath(places.kept), fault) &&
            !writeOutputFile(manifestPath(places.kept), keptManifestText(kept), error))
            return false;
        // Through an aside name there when it must be copied, so that a farm
        // killed while it copies leaves no chunk that looks whole; the
        // digests go in only once the chunks are there whole, so that a farm
        // killed before renders them again.
        if (!moveOutputFile(files[i], chunkFile(places.kept, k, options.encoding.container), error)) return false;
        kept.digests[k] = digest;
        whole[size_t(k)] = true;
        moved = true;
    }
    return !moved || writeOutputFile(manifestPath(places.kept), keptManifestText(kept), error);
}

// What a farm that ends without its video says of the chunks it keeps.
std::string keptText(const FarmOptions& options, const std::vector<bool>& whole) {
    std::vector<int> kept;
    for (int k = 1; k <= options.chunks; ++k)
        if (whole[size_t(k)]) kept.push_back(k);
    if (kept.empty()) return "no chunk was finished; nothing written";
    return "no video written; " + chunksNamed(kept) + " of " + std::to_string(options.chunks) + " kept in " +
           keptName(options) + ", which the same command again reuses";
}

// A file that ffmpeg said it wrote, there and not empty.
bool wroteSomething(const std::string& path) {
    std::error_code fault;
    const uintmax_t size = fs::file_size(path, fault);
    return !fault && size > 0;
}

// How the farm ends after ffmpeg or ffprobe ended with status, if it does.
std::optional<int> afterStep(int status, const std::string& error, const std::string& failure) {
    if (interruptRequested()) {
        toolNote(tool, "stopped; no video written");
        return toolInterrupted;
    }
    if (status < 0) return toolInputError(tool, error);
    if (status != 0) return toolInputError(tool, failure);
    return std::nullopt;
}
int stoppedBeforeAnyChunk() {
    toolNote(tool, "stopped; nothing written");
    return toolInterrupted;
}

// Every other host checked before any chunk goes to it (farmHosts.h): the
// exit status when one is refused, by name.
std::optional<int> checkOtherHosts(const FarmOptions& options, const FarmPlaces& places, FrameSpan all) {
    if (!options.remote()) return std::nullopt;
    std::vector<FarmLogin> hosts;
    std::string error;
    parseLogins(options.logins, hosts, error);
    HostExpectation here;
    if (!expectHere(options, places, all, here, error)) return toolInputError(tool, error);
    // The quick checks of every host first: a frame is rendered only when
    // they all pass.
    std::erase_if(hosts, [](const FarmLogin& host) { return host.here; });
    for (const FarmLogin& host : hosts) {
        if (interruptRequested()) break;
        toolNote(tool, "checking host " + loginName(host));
        if (std::optional<std::string> fault = checkHost(host, places, here))
            return toolInputError(tool, *fault + "; no chunk rendered");
    }
    if (!interruptRequested() && !renderHere(here, error)) return toolInputError(tool, error);
    for (const FarmLogin& host : hosts) {
        if (interruptRequested()) break;
        if (std::optional<std::string> fault = checkHostFrame(host, here))
            return toolInputError(tool, *fault + "; no chunk rendered");
    }
    if (!interruptRequested()) return std::nullopt;
    return stoppedBeforeAnyChunk();
}

// Without --chunks: on other hosts chunksPerHost for each, so that a slow
// host takes fewer than the others; never more than the frames.
void chooseChunks(FarmOptions& options, FrameSpan all) {
    if (options.chunksGiven) return;
    std::vector<FarmLogin> hosts;
    std::string unused;
    parseLogins(options.logins, hosts, unused);
    const int64_t wanted = options.remote() ? int64_t(chunksPerHost) * int64_t(hosts.size()) : options.chunks;
    options.chunks = int(std::min<int64_t>(all.count(), wanted));
}

// The chunks of missing that are whole in the work folder.
std::vector<int> wholeInWork(const FarmOptions& options, const FarmPlaces& places, FrameSpan all,
                             const std::vector<int>& missing) {
    std::vector<int> done;
    for (int k : missing)
        if (countFrames(chunkFile(places.work, k, options.encoding.container), true) ==
            chunkOf(all, k, options.chunks).count())
            done.push_back(k);
    return done;
}

// The chunks rendered by parallel: here at once, one failure stopping
// all; on other hosts in rounds, each failed attempt told with its host,
// the chunks not whole sent again to the hosts where none failed, at most
// chunkAttempts times. parallel's status, or -1 with error.
int renderMissing(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, const std::vector<int>& missing,
                  const std::string& jobs, bool threadsSet, int messagesTo, std::string& error) {
    Step step;
    step.input = chunkNumbers(missing);
    step.messagesTo = messagesTo;
    if (!options.remote()) return runChild(parallelCommand(options, places, jobs, threadsSet), step, error);
    std::vector<FarmLogin> hosts;
    parseLogins(options.logins, hosts, error);
    FarmOptions round = options;
    std::vector<int> left = missing;
    int status = 0;
    for (int attempt = 1; attempt <= chunkAttempts; ++attempt) {
        std::error_code fault;
        fs::remove(jobLog(places), fault);
        step.input = chunkNumbers(left);
        status = runChild(parallelCommand(round, places, jobs, threadsSet), step, error);
        if (status < 0 || interruptRequested()) return status;
        const std::vector<FailedAttempt> failures = failedAttempts(jobLog(places), left);
        for (const FailedAttempt& failed : failures) {
            toolNote(tool, failed.told());
            std::erase_if(hosts, [&](const FarmLogin& h) { return (h.here ? ":" : loginName(h)) == failed.host; });
        }
        const std::vector<int> done = wholeInWork(options, places, all, left);
        std::erase_if(left, [&](int k) { return std::find(done.begin(), done.end(), k) != done.end(); });
        // A chunk missing where no host failed would be missing again.
        if (left.empty()) return 0;
        if (failures.empty() || hosts.empty()) break;
        round.logins.clear();
        for (const FarmLogin& host : hosts) round.logins += (round.logins.empty() ? "" : ",") + loginText(host);
        toolNote(tool, "rendering " + chunksNamed(left) + " again on " + round.logins);
    }
    return status;
}

// The chunks joined into one video, each packet on the tick after the one
// before: ffmpeg's status, or -1 with error when it did not start or the
// chunks' times cannot be read.
int joinChunks(const FarmOptions& options, const FarmPlaces& places, std::string& error) {
    std::string probed;
    Step probe;
    probe.output = &probed;
    const int status = runChild(packetsCommand(places), probe, error);
    if (status != 0) {
        if (status > 0) error = "ffprobe cannot read the chunks' packets";
        return status < 0 || interruptRequested() ? status : -1;
    }
    JoinTiming timing;
    if (!readJoinTiming(probed, options.fps, timing, error)) return -1;
    return runChild(joinCommand(options, places, timing), {}, error);
}

// What the farm renders and where, settled before any chunk renders: the
// video's aside file, the work folder and the lock on the kept folder are
// held for the whole run.
struct FarmPlan {
    FarmOptions options;
    FarmPlaces places;
    FrameSpan all;        // the frames of every chunk together
    std::string manifest; // the chunks' (farmChunks.h)
    KeptManifest kept;    // the manifest and the digest of each chunk kept
    OutputFile out;
    WorkFolder work;
    KeptFolderLock keptLock;
    WorkFolder shared;       // with --slurm: the tasks' folder, in the kept one (and gone before it)
    HostExpectation here;    // with --slurm: what each task checks its node against
    std::vector<bool> whole; // by chunk number, from 1: kept and whole
};

// ---- over Slurm ----

// How often the farm asks the scheduler how its tasks are: each ask is a
// call to the controller, and a chunk takes seconds at the least.
constexpr int slurmPollMilliseconds = 500;
// How long a cancelled array may take to leave the queue: Slurm ends a task
// with SIGTERM, and with SIGKILL after its KillWait (30 s by default).
constexpr int slurmCancelSeconds = 90;

std::string taskScriptPath(const FarmPlaces& places) { return places.work + "/task.sh"; }

// Whether the scheduler would take the submission (sbatch --test-only,
// which submits nothing): a partition it lacks, or a request that no node
// can meet, which sbatch alone may queue for ever, refused in its words.
bool submissionTaken(std::vector<std::string> command, std::string& error) {
    // The script it reads is a stand-in that would run nothing; the folder
    // it would run in may not be there yet.
    WorkFolder probe;
    if (!probe.make(error)) return false;
    const std::string stub = probe.path + "/task.sh";
    if (!writeOutputFile(stub, "#!/bin/bash\nexit 0\n", error)) return false;
    command.back() = stub;
    command.insert(command.begin() + 1, "--test-only");
    std::erase_if(command, [](const std::string& word) { return word.starts_with("--chdir="); });
    const Ran tried = runKept(command);
    if (tried.status == 0) return true;
    error = "the scheduler refuses the chunks: " + tried.error;
    return false;
}

// --dry-run's submission, printed, and sbatch --test-only's word on it: the
// exit status when the scheduler refuses it.
std::optional<int> slurmDryRun(FarmPlan& plan) {
    FarmPlaces places = plan.places;
    places.work = keptFolder(plan.options.out) + "/slurm.XXXXXX";
    std::error_code fault;
    places.work = fs::absolute(places.work, fault).lexically_normal().string();
    const SlurmJob job{plan.options, places, plan.here, taskScriptPath(places)};
    std::vector<int> all;
    for (int k = 1; k <= plan.options.chunks; ++k) all.push_back(k);
    std::vector<std::string> command = sbatchCommand(job, all, {});
    std::string line;
    for (const std::string& word : command) line += (line.empty() ? "" : " ") + shellWord(word);
    std::printf("submission: %s\ntask script (%s):\n%s", line.c_str(), job.script.c_str(),
                slurmTaskScript(job).c_str());
    std::string error;
    if (!submissionTaken(command, error)) return toolInputError(tool, error);
    return std::nullopt;
}

// The new lines of each chunk's messages, tagged as parallel tags them, to
// the progress line.
struct TaskMessages {
    std::map<int, size_t> read;
    std::map<int, std::string> partial;
    void pass(const FarmPlaces& places, const std::vector<int>& chunks, int total, int to) {
        for (int k : chunks) {
            std::ifstream file(places.work + "/task-" + std::to_string(k) + ".err", std::ios::binary);
            if (!file) continue;
            file.seekg(std::streamoff(read[k]));
            std::string more((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            read[k] += more.size();
            std::string& text = partial[k];
            text += more;
            for (size_t end; (end = text.find('\n')) != std::string::npos;) {
                const std::string line =
                    "chunk " + std::to_string(k) + "/" + std::to_string(total) + " " + text.substr(0, end) + "\n";
                text.erase(0, end + 1);
                if (::write(to, line.data(), line.size()) < 0) return;
            }
        }
    }
};

// Whether any task of the job is still queued or running (requeued ones
// among them): a job the scheduler no longer knows has none; unknown, with
// squeue's words in error, when the scheduler does not answer.
enum class Queued { yes, no, unknown };
Queued slurmJobQueued(const std::string& job, std::string& error) {
    const Ran queued = runKept({"squeue", "-h", "-j", job, "-o", "%i"});
    if (queued.status == 0)
        return queued.output.find_first_not_of(" \n") != std::string::npos ? Queued::yes : Queued::no;
    if (queued.error.find("Invalid job id") != std::string::npos) return Queued::no;
    error = queued.error;
    return Queued::unknown;
}

// How long the scheduler may not answer before the farm gives up on it: a
// controller restarting or failing over takes seconds.
constexpr int slurmUnansweredSeconds = 60;

// Ctrl-C: the array cancelled, and waited for until none of it is queued or
// running, so that no task renders on unseen.
void cancelSlurmJob(const std::string& job) {
    toolNote(tool, "cancelling job array " + job + " (scancel)");
    runKept({"scancel", job});
    const auto given = std::chrono::steady_clock::now() + std::chrono::seconds(slurmCancelSeconds);
    std::string error;
    while (slurmJobQueued(job, error) != Queued::no && std::chrono::steady_clock::now() < given)
        std::this_thread::sleep_for(std::chrono::milliseconds(slurmPollMilliseconds));
    if (slurmJobQueued(job, error) != Queued::no)
        toolNote(tool, "warning: job array " + job + " is still queued or running " +
                           std::to_string(slurmCancelSeconds) + " s after scancel");
}

// "node n2" or "nodes n1, n3".
std::string nodesNamed(const std::vector<std::string>& nodes) {
    std::string list;
    for (const std::string& node : nodes) list += (list.empty() ? "" : ", ") + node;
    return (nodes.size() > 1 ? "nodes " : "node ") + list;
}

// Why each chunk of the round that is not whole failed, told with its node;
// the nodes to exclude from the next round.
void tellSlurmFailures(const FarmPlan& plan, const std::string& job, const std::vector<int>& left,
                       std::vector<std::string>& excluded) {
    std::map<int, SlurmTaskEnd> ends;
    bool asked = false;
    for (int k : left) {
        std::string told;
        std::string node;
        if (const std::optional<SlurmStatus> status = slurmStatus(plan.places.work, k);
            status && status->exitCode != 0) {
            node = status->node;
            told = " on node " + node + ": " + (status->nodeRefused ? "the node is refused: " : "") + status->reason;
        } else {
            if (!asked) ends = slurmTaskEnds(runKept({"scontrol", "-o", "show", "job", job}).output);
            asked = true;
            const auto end = ends.find(k);
            if (end == ends.end()) {
                told = ": the scheduler no longer knows its task";
            } else {
                node = end->second.node == "(null)" ? "" : end->second.node;
                told = end->second.told();
            }
        }
        toolNote(tool, "chunk " + std::to_string(k) + " failed" + told);
        if (!node.empty() && std::find(excluded.begin(), excluded.end(), node) == excluded.end())
            excluded.push_back(node);
    }
}

// The chunks as job arrays, in rounds: each chunk not whole after a round
// told with its node and why, and submitted again without the nodes where
// one failed, at most chunkAttempts times. 0 when every chunk is whole, 1
// when one is still not, 130 after a stop, -1 with error.
int renderOnSlurm(FarmPlan& plan, const std::vector<int>& missing, int messagesTo, std::string& error) {
    FarmPlaces& places = plan.places;
    if (!plan.shared.makeIn(places.kept, "slurm", error)) return -1;
    places.work = plan.shared.path;
    const SlurmJob job{plan.options, places, plan.here, taskScriptPath(places)};
    if (!writeOutputFile(job.script, slurmTaskScript(job), error)) return -1;
    std::vector<int> left = missing;
    std::vector<std::string> excluded;
    TaskMessages messages;
    for (int round = 1; round <= chunkAttempts; ++round) {
        const std::vector<std::string> command = sbatchCommand(job, left, excluded);
        if (!submissionTaken(command, error)) return -1;
        const Ran submitted = runKept(command);
        if (submitted.status != 0) {
            error = "the scheduler refuses the chunks: " + submitted.error;
            return -1;
        }
        const std::string id = submitted.output.substr(0, submitted.output.find_first_of(";\n"));
        toolNote(tool, "submitted " + chunksNamed(left) + " as job array " + id);
        for (int unanswered = 0;;) {
            const Queued queued = slurmJobQueued(id, error);
            if (queued == Queued::no) break;
            unanswered = queued == Queued::unknown ? unanswered + 1 : 0;
            if (unanswered * slurmPollMilliseconds > slurmUnansweredSeconds * 1000) {
                error = "the scheduler has not answered for " + std::to_string(slurmUnansweredSeconds) +
                        " s (squeue: " + error + "); job array " + id + " may still run (scancel " + id + " ends it)";
                return -1;
            }
            messages.pass(places, left, plan.options.chunks, messagesTo);
            if (interruptRequested()) {
                cancelSlurmJob(id);
                return toolInterrupted;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(slurmPollMilliseconds));
        }
        messages.pass(places, left, plan.options.chunks, messagesTo);
        // A chunk is done when its task said so and its file is there; its
        // frames are counted once, as it is kept.
        std::erase_if(left, [&](int k) {
            const std::optional<SlurmStatus> status = slurmStatus(places.work, k);
            std::error_code fault;
            return status && status->exitCode == 0 &&
                   fs::is_regular_file(
                       fs::symlink_status(chunkFile(places.work, k, plan.options.encoding.container), fault));
        });
        if (left.empty()) return 0;
        tellSlurmFailures(plan, id, left, excluded);
        if (round < chunkAttempts)
            toolNote(tool, "submitting " + chunksNamed(left) + " again" +
                               (excluded.empty() ? std::string() : ", excluding " + nodesNamed(excluded)));
    }
    return 1;
}

// Every check before a chunk renders: the programs, the piece's folder, the
// range, the hosts, the video's place, the kept chunks. The exit status
// when the farm ends there, after --dry-run too.
std::optional<int> planFarm(FarmPlan& plan) {
    FarmOptions& options = plan.options;
    FarmPlaces& places = plan.places;
    std::string error;
    places.capture = buildCapture(tool);
    if (!executableFile(places.capture))
        return toolInputError(tool, "no capture at " + places.capture + ": build the project first (scripts/build.sh)");
    const std::vector<std::string> programs =
        options.slurm.use ? std::vector<std::string>{"sbatch", "squeue", "scontrol", "scancel", "ffmpeg", "ffprobe"}
                          : std::vector<std::string>{"parallel", "ffmpeg", "ffprobe"};
    for (const std::string& program : programs)
        if (!onPath(program))
            return toolInputError(tool,
                                  "needs " + program +
                                      (options.slurm.use ? " (Slurm's client)" : " (scripts/deps.sh installs it)"));
    PieceFolder piece;
    if (!findPieceFolder(tool, options.piece, piece, error)) return toolInputError(tool, error);
    if (!options.noTracks)
        if (std::optional<std::string> bad = trackFilesFault(piece.path)) return toolInputError(tool, *bad);
    places.pieceFolder = piece.path;
    places.music = piece.dataFolder() + "/" + pieceMusicFile;
    // The range as every chunk would check it, once, here.
    if (const int status = selectFarmFrames(options, musicLength(places.music), plan.all, error)) {
        toolNote(tool, error);
        return status;
    }
    chooseChunks(options, plan.all);
    if (std::optional<int> refused = checkOtherHosts(options, places, plan.all)) return *refused;
    // Before any chunk is rendered: a video that cannot be written is told
    // at once, not after the whole render.
    if (!plan.out.open(options.out, error)) return toolInputError(tool, error);
    if (!plan.work.make(error)) return toolInputError(tool, error);
    places.work = plan.work.path;
    std::error_code fault;
    places.kept = fs::absolute(keptFolder(options.out), fault).lexically_normal().string();
    if (!chunkManifest({options, plan.all, places.pieceFolder, places.capture}, plan.manifest, error))
        return toolInputError(tool, error);
    if (options.slurm.use && !expectHere(options, places, plan.all, plan.here, error))
        return toolInputError(tool, error);
    if (options.dryRun) {
        if (options.slurm.use)
            if (std::optional<int> refused = slurmDryRun(plan)) return *refused;
        return dryRun(options, places, plan.all, plan.manifest);
    }
    if (!plan.keptLock.take(places.kept, interruptRequested, error)) {
        if (!interruptRequested()) return toolInputError(tool, error);
        return stoppedBeforeAnyChunk();
    }
    plan.whole.assign(size_t(options.chunks) + 1, false);
    plan.kept = {plan.manifest, {}};
    if (!plan.keptLock.madeIt()) plan.whole = keptChunks(options, places, plan.all, plan.manifest, plan.kept, error);
    if (!error.empty()) return toolInputError(tool, error);
    plan.keptLock.ownFolder();
    if (interruptRequested()) return stoppedBeforeAnyChunk();
    return std::nullopt;
}

// The chunks not kept, rendered with parallel and kept as each is whole;
// the exit status when the farm ends without joining them.
std::optional<int> renderMissingChunks(FarmPlan& plan) {
    const FarmOptions& options = plan.options;
    std::vector<bool>& whole = plan.whole;
    std::vector<int> missing;
    for (int k = 1; k <= options.chunks; ++k)
        if (!whole[size_t(k)]) missing.push_back(k);
    if (missing.empty()) return std::nullopt;
    std::string why, error;
    const std::string jobs = jobsAtOnce(options, int(missing.size()), why);
    toolNote(tool, "rendering " + std::to_string(missing.size()) + " of " + std::to_string(options.chunks) +
                       " chunks, " + why);
    const char* threads = getenv("LP_NUM_THREADS");
    const bool threadsSet = threads != nullptr && *threads != '\0';
    FarmProgress progress(plan.all, options.chunks, missing);
    const int messagesTo = progress.start(error);
    int status = -1;
    if (messagesTo >= 0 && options.slurm.use)
        status = renderOnSlurm(plan, missing, messagesTo, error);
    else if (messagesTo >= 0)
        status = renderMissing(options, plan.places, plan.all, missing, jobs, threadsSet, messagesTo, error);
    // parallel can miss a job that it is starting just as it is stopped, and
    // one killed after the grace leaves all its jobs: whatever of the chunks
    // outlives it is ended here, so that no capture renders on unseen.
    endDescendants();
    progress.finish();
    if (!keepFinished(options, plan.places, plan.all, missing, plan.kept, whole, error))
        return toolInputError(tool, error);
    if (interruptRequested()) {
        toolNote(tool, "stopped; " + keptText(options, whole));
        return toolInterrupted;
    }
    if (status < 0) return toolInputError(tool, error);
    if (status != 0)
        return toolInputError(tool, "a chunk failed (" +
                                        std::string(options.slurm.use ? "the job array's" : "parallel's") + " status " +
                                        std::to_string(status) + "); " + keptText(options, whole));
    for (int k : missing)
        if (!whole[size_t(k)])
            return toolInputError(tool, "chunk " + std::to_string(k) + " ended without all its frames; " +
                                            keptText(options, whole));
    return std::nullopt;
}

// The kept chunks joined without encoding them again, the music muxed once
// over the whole, and the video put into place: the exit status.
int joinAndMux(FarmPlan& plan) {
    const FarmOptions& options = plan.options;
    const FarmPlaces& places = plan.places;
    std::string error;
    if (!writeOutputFile(concatListPath(places), concatList(options, plan.all), error))
        return toolInputError(tool, error);
    int status = joinChunks(options, places, error);
    std::string joinFault = "ffmpeg could not join the chunks";
    if (status == 0 && !wroteSomething(joinedVideo(options, places))) {
        joinFault = "ffmpeg ended without writing the joined video";
        status = 1;
    }
    if (std::optional<int> end =
            afterStep(status, error, joinFault + "; no video written, the chunks kept in " + keptName(options)))
        return *end;
    const int64_t frames = countFrames(joinedVideo(options, places), false);
    if (std::optional<int> end = afterStep(
            frames == plan.all.count() ? 0 : 1, error,
            "the joined chunks hold " +
                (frames < 0 ? std::string("no frames ffprobe can count") : std::to_string(frames) + " frames") +
                ", not " + std::to_string(plan.all.count()) + "; no video written"))
        return *end;

    // The music of exactly those frames, muxed once over the whole.
    std::error_code fault;
    const bool withMusic = fs::is_regular_file(places.music, fault);
    if (!withMusic) toolNote(tool, "warning: no " + places.music + ", so the video has no sound");
    status = runChild(muxCommand(options, places, frames, withMusic, plan.out.asidePath()), {}, error);
    std::string muxFault = "ffmpeg could not mux the music";
    if (status == 0 && !wroteSomething(plan.out.asidePath())) {
        muxFault = "ffmpeg ended without writing the video";
        status = 1;
    }
    if (std::optional<int> end =
            afterStep(status, error, muxFault + "; no video written, the chunks kept in " + keptName(options)))
        return *end;
    if (!plan.out.commit(error)) return toolInputError(tool, error);
    removeKept(places.kept);
    toolNote(tool, "wrote \"" + options.out + "\" (" + std::to_string(frames) + " frames from " +
                       std::to_string(options.chunks) + " chunks)");
    return toolDone;
}
} // namespace

int renderFarmMain(int argc, char** argv) {
    FarmPlan plan;
    if (std::optional<int> stop = parseFarmOptions(argc, argv, plan.options)) return *stop;
    onInterrupt(InterruptPolicy::passToChildren);
    setStopDeadline(stopGrace);
    std::optional<int> end = planFarm(plan);
    if (!end) end = renderMissingChunks(plan);
    const int status = end ? *end : joinAndMux(plan);
    // Nothing that a child started outlives the farm, whichever step it was.
    endDescendants();
    return status;
}
