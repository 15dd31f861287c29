#include "renderFarm.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "captureEstimate.h"
#include "captureOptions.h"
#include "childProcess.h"
#include "farmChunks.h"
#include "farmCommands.h"
#include "farmHosts.h"
#include "farmOptions.h"
#include "farmProgress.h"
#include "ofSoundPlayer.h"
#include "renderManifest.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolPieceFolder.h"
#include "toolProbe.h"

namespace fs = std::filesystem;

namespace {
const std::string tool = "render-farm";

// The signal that stops the farm, and the child it is passed on to: the
// handler may only set plain values and call kill. The children run in
// process groups of their own, so the terminal's Ctrl-C reaches only the
// farm.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t runningChild = 0;

// How long a child has to end after a stop before it is killed: parallel
// ends its jobs (SIGTERM, then SIGKILL) in well under a second.
constexpr unsigned stopGrace = 5;

// SIGINT for every child: parallel then ends its jobs at once, and ffmpeg
// and ffprobe end on it too. A child that outlives the grace is killed with
// its group.
extern "C" void stopFarm(int signal) {
    const pid_t child = runningChild;
    if (stopSignal == 0) alarm(stopGrace);
    stopSignal = signal;
    if (child > 0) kill(child, SIGINT);
}

extern "C" void killChild(int) {
    const pid_t child = runningChild;
    if (child > 0) killpg(child, SIGKILL);
}

void stopOnSignals() {
    // SIGHUP too: a closed terminal is a stop like any other, not a farm
    // gone with its chunks still rendering.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue; // started in the background by a shell that wants it so
        struct sigaction action {};
        action.sa_handler = stopFarm;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = killChild;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    // parallel stopping early makes writing its input fail, not end the farm.
    signal(SIGPIPE, SIG_IGN);
}

bool stopped() { return stopSignal != 0; }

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
        const std::string base = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
        std::string pattern = base + "/render-farm.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a work folder in " + base + " (TMPDIR): " + std::strerror(errno);
            return false;
        }
        std::error_code fault;
        path = fs::absolute(pattern, fault).lexically_normal().string();
        if (fault) path = pattern;
        return true;
    }
    std::string path;
};

// capture in the same build tree: the folder of this executable is
// tools/render-farm/, capture's is tools/capture/.
bool findCapture(std::string& capture, std::string& error) {
    std::error_code fault;
    const fs::path self = fs::read_symlink("/proc/self/exe", fault);
    if (fault) {
        error = "cannot tell where render-farm is, and so where capture is: " + fault.message();
        return false;
    }
    capture = (self.parent_path().parent_path() / "capture" / "capture").lexically_normal().string();
    return true;
}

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
    ChildProcess child;
    if (!child.start(command, settings, error)) return -1;
    if (!step.quiet) {
        runningChild = child.processId();
        if (stopped()) kill(child.processId(), SIGINT); // the stop came before it could be passed on
    }
    std::string ignored; // finish says how it ended
    if (!step.input.empty()) child.write(step.input.data(), step.input.size(), ignored);
    child.finish(ignored);
    runningChild = 0;
    if (step.output != nullptr) *step.output = child.output();
    return child.exitCode();
}

// The chunks here carry the work folder in their environment, which parallel
// passes on to every local job and each job to its own children: a way to
// find them that needs parallel's help no more.
const char chunkMark[] = "RENDER_FARM_WORK";

bool carriesMark(const std::string& variables, const std::string& mark) {
    for (size_t start = 0; start < variables.size();) {
        const size_t end = std::min(variables.find('\0', start), variables.size());
        if (variables.compare(start, end - start, mark) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The processes of this user that carry the mark, this one aside.
std::vector<pid_t> markedProcesses(const std::string& mark) {
    std::vector<pid_t> marked;
    std::error_code fault;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", fault)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (bad != std::errc() || end != name.data() + name.size() || pid == getpid()) continue;
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        const std::string variables((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (carriesMark(variables, mark)) marked.push_back(pid);
    }
    return marked;
}

// parallel can miss a job that it is starting just as it is stopped, and
// one killed after the grace leaves all its jobs: whatever of the chunks
// outlives it is ended here, so that no capture renders on unseen.
void endStrayChunks(const std::string& mark) {
    for (int round = 0; round < 50; ++round) {
        const std::vector<pid_t> strays = markedProcesses(mark);
        if (strays.empty()) return;
        for (pid_t pid : strays) kill(pid, SIGKILL);
        usleep(20'000);
    }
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
        why = std::to_string(*options.jobs) + " at once on each host (--jobs)";
        return std::to_string(*options.jobs);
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

// The whole chunks kept from before: those that the same manifest holds
// with all their frames.
std::vector<bool> keptChunks(const FarmOptions& options, const FarmPlaces& places, FrameSpan all,
                             const std::string& manifest, std::string& error) {
    std::vector<bool> whole(size_t(options.chunks) + 1, false);
    const std::optional<std::string> old = readKeptManifest(places.kept, error);
    if (!old) return whole;
    if (*old != manifest) {
        const std::string change = manifestChange(*old, manifest, "the kept chunks");
        if (options.resume) {
            error = refusedResume(options, change);
            return whole;
        }
        std::fprintf(stderr, "%s: %s: %s; rendering every chunk afresh\n", tool.c_str(), keptName(options).c_str(),
                     change.c_str());
        removeKept(places.kept);
        return whole;
    }
    std::vector<int> reused, broken;
    for (int k = 1; k <= options.chunks; ++k) {
        const std::string file = chunkFile(places.kept, k, options.encoding.container);
        std::error_code fault;
        if (!fs::exists(file, fault)) continue;
        whole[size_t(k)] = countFrames(file, true) == chunkOf(all, k, options.chunks).count();
        (whole[size_t(k)] ? reused : broken).push_back(k);
    }
    if (!reused.empty())
        std::fprintf(stderr, "%s: reusing chunk%s %s of %d, kept in %s\n", tool.c_str(), reused.size() > 1 ? "s" : "",
                     chunkList(reused).c_str(), options.chunks, keptName(options).c_str());
    if (!broken.empty())
        std::fprintf(stderr, "%s: chunk%s %s in %s not whole; rendering again\n", tool.c_str(),
                     broken.size() > 1 ? "s" : "", chunkList(broken).c_str(), keptName(options).c_str());
    return whole;
}

// What the farm would render, on stdout: the frames, each chunk (and
// whether a kept one would be reused), an estimate; nothing is rendered,
// and nothing kept is removed.
int dryRun(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, const std::string& manifest) {
    std::printf("frames %" PRId64 " to %" PRId64 " at %d fps: %" PRId64 " frames in %d chunks\n", all.first,
                all.end - 1, options.fps, all.count(), options.chunks);
    std::string error;
    const std::optional<std::string> old = readKeptManifest(places.kept, error);
    if (!error.empty()) return toolInputError(tool, error);
    const bool same = old && *old == manifest;
    if (old && !same) {
        const std::string change = manifestChange(*old, manifest, "the kept chunks");
        if (options.resume) return toolInputError(tool, refusedResume(options, change));
        std::printf("%s: %s; every chunk would be rendered afresh\n", keptName(options).c_str(), change.c_str());
    }
    int64_t toRender = 0;
    for (int k = 1; k <= options.chunks; ++k) {
        const FrameSpan chunk = chunkOf(all, k, options.chunks);
        const bool reused =
            same && countFrames(chunkFile(places.kept, k, options.encoding.container), true) == chunk.count();
        if (!reused) toRender += chunk.count();
        std::printf("chunk %d: frames %" PRId64 " to %" PRId64 " (%" PRId64 ")%s\n", k, chunk.first, chunk.end - 1,
                    chunk.count(), reused ? ", kept: reused" : "");
    }
    std::printf("%" PRId64 " frames to render; %s\n", toRender,
                estimateRender(toRender, true, renderCores()).text.c_str());
    return toolFinishStdout(tool, toolDone);
}

// Into the kept folder, through an aside name there, so that a farm killed
// while it copies leaves no chunk that looks whole.
bool moveInto(const std::string& from, const std::string& to, std::string& error) {
    std::error_code fault;
    fs::rename(from, to, fault);
    if (!fault) return true;
    ToolOutput out;
    if (!out.open(to, error)) return false;
    fs::copy_file(from, out.asidePath(), fs::copy_options::overwrite_existing, fault);
    if (fault) {
        error = cannotWrite(to, fault.message());
        return false;
    }
    return out.commit(error);
}

// Each rendered chunk that is whole goes to the kept folder, beside the
// manifest; the chunks now whole there, in number.
bool keepFinished(const FarmOptions& options, const FarmPlaces& places, FrameSpan all, const std::vector<int>& rendered,
                  const std::string& manifest, std::vector<bool>& whole, std::string& error) {
    for (int k : rendered) {
        const std::string file = chunkFile(places.work, k, options.encoding.container);
        if (countFrames(file, true) != chunkOf(all, k, options.chunks).count()) continue;
        std::error_code fault;
        fs::create_directories(places.kept, fault);
        if (!fs::exists(manifestPath(places.kept), fault) && !writeToolFile(manifestPath(places.kept), manifest, error))
            return false;
        if (!moveInto(file, chunkFile(places.kept, k, options.encoding.container), error)) return false;
        whole[size_t(k)] = true;
    }
    return true;
}

// What a farm that ends without its video says of the chunks it keeps.
std::string keptText(const FarmOptions& options, const std::vector<bool>& whole) {
    std::vector<int> kept;
    for (int k = 1; k <= options.chunks; ++k)
        if (whole[size_t(k)]) kept.push_back(k);
    if (kept.empty()) return "no chunk was finished; nothing written";
    return "no video written; chunk" + std::string(kept.size() > 1 ? "s " : " ") + chunkList(kept) + " of " +
           std::to_string(options.chunks) + " kept in " + keptName(options) + ", which the same command again reuses";
}

// A file that ffmpeg said it wrote, there and not empty.
bool wroteSomething(const std::string& path) {
    std::error_code fault;
    const uintmax_t size = fs::file_size(path, fault);
    return !fault && size > 0;
}

// How the farm ends after ffmpeg or ffprobe ended with status, if it does.
std::optional<int> afterStep(int status, const std::string& error, const std::string& failure) {
    if (stopped()) {
        std::fprintf(stderr, "%s: stopped; no video written\n", tool.c_str());
        return toolInterrupted;
    }
    if (status < 0) return toolInputError(tool, error);
    if (status != 0) return toolInputError(tool, failure);
    return std::nullopt;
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
        if (stopped()) break;
        std::fprintf(stderr, "%s: checking host %s\n", tool.c_str(), loginName(host).c_str());
        if (std::optional<std::string> fault = checkHost(host, places, here))
            return toolInputError(tool, *fault + "; no chunk rendered");
    }
    if (!stopped() && !renderHere(here, error)) return toolInputError(tool, error);
    for (const FarmLogin& host : hosts) {
        if (stopped()) break;
        if (std::optional<std::string> fault = checkHostFrame(host, here))
            return toolInputError(tool, *fault + "; no chunk rendered");
    }
    if (!stopped()) return std::nullopt;
    std::fprintf(stderr, "%s: stopped; nothing written\n", tool.c_str());
    return toolInterrupted;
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
        if (status < 0 || stopped()) return status;
        const std::vector<FailedAttempt> failures = failedAttempts(jobLog(places), left);
        for (const FailedAttempt& failed : failures) {
            std::fprintf(stderr, "%s: %s\n", tool.c_str(), failed.told().c_str());
            std::erase_if(hosts, [&](const FarmLogin& h) { return (h.here ? ":" : loginName(h)) == failed.host; });
        }
        const std::vector<int> done = wholeInWork(options, places, all, left);
        std::erase_if(left, [&](int k) { return std::find(done.begin(), done.end(), k) != done.end(); });
        // A chunk missing where no host failed would be missing again.
        if (left.empty()) return 0;
        if (failures.empty() || hosts.empty()) break;
        round.logins.clear();
        for (const FarmLogin& host : hosts) round.logins += (round.logins.empty() ? "" : ",") + loginText(host);
        std::fprintf(stderr, "%s: rendering chunk%s %s again on %s\n", tool.c_str(), left.size() > 1 ? "s" : "",
                     chunkList(left).c_str(), round.logins.c_str());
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
        return status < 0 || stopped() ? status : -1;
    }
    JoinTiming timing;
    if (!readJoinTiming(probed, options.fps, timing, error)) return -1;
    return runChild(joinCommand(options, places, timing), {}, error);
}
} // namespace

int renderFarmMain(int argc, char** argv) {
    FarmOptions options;
    if (std::optional<int> stop = parseFarmOptions(argc, argv, options)) return *stop;
    stopOnSignals();
    std::string error;
    FarmPlaces places;
    if (!findCapture(places.capture, error)) return toolInputError(tool, error);
    if (!executableFile(places.capture))
        return toolInputError(tool, "no capture at " + places.capture + ": build the project first (scripts/build.sh)");
    for (const std::string program : {"parallel", "ffmpeg", "ffprobe"})
        if (!onPath(program)) return toolInputError(tool, "needs " + program + " (scripts/deps.sh installs it)");
    PieceFolder piece;
    if (!findPieceFolder(tool, options.piece, piece, error)) return toolInputError(tool, error);
    if (!options.noTracks)
        if (std::optional<std::string> bad = trackFilesFault(piece.path)) return toolInputError(tool, *bad);
    places.pieceFolder = piece.path;
    places.music = piece.dataFolder() + "/music.mp3";
    // The range as every chunk would check it, once, here.
    FrameSpan all;
    if (const int status = selectFarmFrames(options, musicLength(places.music), all, error)) {
        std::fprintf(stderr, "%s: %s\n", tool.c_str(), error.c_str());
        return status;
    }
    chooseChunks(options, all);
    if (std::optional<int> refused = checkOtherHosts(options, places, all)) return *refused;
    // Before any chunk is rendered: a video that cannot be written is told
    // at once, not after the whole render.
    ToolOutput out;
    if (!out.open(options.out, error)) return toolInputError(tool, error);
    WorkFolder work;
    if (!work.make(error)) return toolInputError(tool, error);
    places.work = work.path;
    std::error_code fault;
    places.kept = fs::absolute(keptFolder(options.out), fault).lexically_normal().string();
    std::string manifest;
    if (!chunkManifest({options, all, places.pieceFolder, places.capture}, manifest, error))
        return toolInputError(tool, error);
    if (options.dryRun) return dryRun(options, places, all, manifest);
    KeptFolderLock keptLock;
    if (!keptLock.take(places.kept, stopped, error)) {
        if (!stopped()) return toolInputError(tool, error);
        std::fprintf(stderr, "%s: stopped; nothing written\n", tool.c_str());
        return toolInterrupted;
    }
    std::vector<bool> whole(size_t(options.chunks) + 1, false);
    if (!keptLock.madeIt()) whole = keptChunks(options, places, all, manifest, error);
    if (!error.empty()) return toolInputError(tool, error);
    keptLock.ownFolder();
    if (stopped()) {
        std::fprintf(stderr, "%s: stopped; nothing written\n", tool.c_str());
        return toolInterrupted;
    }

    std::vector<int> missing;
    for (int k = 1; k <= options.chunks; ++k)
        if (!whole[size_t(k)]) missing.push_back(k);
    if (!missing.empty()) {
        std::string why;
        const std::string jobs = jobsAtOnce(options, int(missing.size()), why);
        std::fprintf(stderr, "%s: rendering %zu of %d chunks, %s\n", tool.c_str(), missing.size(), options.chunks,
                     why.c_str());
        const char* threads = getenv("LP_NUM_THREADS");
        const bool threadsSet = threads != nullptr && *threads != '\0';
        setenv(chunkMark, places.work.c_str(), 1);
        FarmProgress progress(all, options.chunks, missing);
        const int messagesTo = progress.start(error);
        const int status =
            messagesTo < 0 ? -1 : renderMissing(options, places, all, missing, jobs, threadsSet, messagesTo, error);
        endStrayChunks(std::string(chunkMark) + "=" + places.work);
        progress.finish();
        unsetenv(chunkMark);
        if (!keepFinished(options, places, all, missing, manifest, whole, error)) return toolInputError(tool, error);
        if (stopped()) {
            std::fprintf(stderr, "%s: stopped; %s\n", tool.c_str(), keptText(options, whole).c_str());
            return toolInterrupted;
        }
        if (status < 0) return toolInputError(tool, error);
        if (status != 0)
            return toolInputError(tool, "a chunk failed (parallel's status " + std::to_string(status) + "); " +
                                            keptText(options, whole));
        for (int k : missing)
            if (!whole[size_t(k)])
                return toolInputError(tool, "chunk " + std::to_string(k) + " ended without all its frames; " +
                                                keptText(options, whole));
    }

    if (!writeToolFile(concatListPath(places), concatList(options, all), error)) return toolInputError(tool, error);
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
            frames == all.count() ? 0 : 1, error,
            "the joined chunks hold " +
                (frames < 0 ? std::string("no frames ffprobe can count") : std::to_string(frames) + " frames") +
                ", not " + std::to_string(all.count()) + "; no video written"))
        return *end;

    // The music of exactly those frames, muxed once over the whole.
    const bool withMusic = fs::is_regular_file(places.music, fault);
    if (!withMusic)
        std::fprintf(stderr, "%s: warning: no %s, so the video has no sound\n", tool.c_str(), places.music.c_str());
    status = runChild(muxCommand(options, places, frames, withMusic, out.asidePath()), {}, error);
    std::string muxFault = "ffmpeg could not mux the music";
    if (status == 0 && !wroteSomething(out.asidePath())) {
        muxFault = "ffmpeg ended without writing the video";
        status = 1;
    }
    if (std::optional<int> end =
            afterStep(status, error, muxFault + "; no video written, the chunks kept in " + keptName(options)))
        return *end;
    if (!out.commit(error)) return toolInputError(tool, error);
    removeKept(places.kept);
    std::fprintf(stderr, "%s: wrote \"%s\" (%" PRId64 " frames from %d chunks)\n", tool.c_str(), options.out.c_str(),
                 frames, options.chunks);
    return toolDone;
}
