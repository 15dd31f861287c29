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
#include <optional>

#include "childProcess.h"
#include "farmCommands.h"
#include "farmOptions.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolPieceFolder.h"

namespace fs = std::filesystem;

namespace {
const std::string tool = "render-farm";

// The signal that stops the farm, and the child it is passed on to: the
// handler may only set plain values and call kill. The children run in
// process groups of their own, so the terminal's Ctrl-C reaches only the
// farm.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t runningChild = 0;

// SIGINT for every child: parallel then stops its jobs, and ignores SIGTERM
// until they have started; ffmpeg and ffprobe end on it too.
extern "C" void stopFarm(int signal) {
    stopSignal = signal;
    const pid_t child = runningChild;
    if (child > 0) kill(child, SIGINT);
}

void stopOnSignals() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue; // started in the background by a shell that wants it so
        struct sigaction action {};
        action.sa_handler = stopFarm;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // parallel stopping early makes writing its input fail, not end the farm.
    signal(SIGPIPE, SIG_IGN);
}

bool stopped() { return stopSignal != 0; }

int stoppedFarm() {
    std::fprintf(stderr, "%s: stopped; nothing written\n", tool.c_str());
    return toolInterrupted;
}

// The farm's folder for the chunks, in TMPDIR, gone with everything in it
// when the farm ends, however it ends.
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
            error = "cannot make a work folder in " + base + ": " + std::strerror(errno);
            return false;
        }
        path = pattern;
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

// As the child processes look a program up: the folders of PATH in order,
// an empty one being the current folder.
bool onPath(const std::string& program) {
    const char* variable = getenv("PATH");
    const std::string folders = variable != nullptr ? variable : "";
    for (size_t start = 0;;) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (executableFile((folder.empty() ? "." : folder) + "/" + program)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Runs a program to its end, its messages shown as it writes them, a stop
// passed on to it: its exit code (128 + the signal that ended it), or -1
// with error when it did not start.
int runChild(const std::vector<std::string>& command, const std::string& input, std::string* output,
             std::string& error) {
    ChildSettings settings;
    settings.feedInput = !input.empty();
    settings.showMessages = true;
    settings.keepOutput = output != nullptr;
    ChildProcess child;
    if (!child.start(command, settings, error)) return -1;
    runningChild = child.processId();
    if (stopped()) kill(child.processId(), SIGINT); // the stop came before it could be passed on
    std::string ignored;                            // finish says how it ended
    if (!input.empty()) child.write(input.data(), input.size(), ignored);
    child.finish(ignored);
    runningChild = 0;
    if (output != nullptr) *output = child.output();
    return child.exitCode();
}

// How the farm ends after a step that ended with status, if it does.
std::optional<int> afterStep(int status, const std::string& error, const std::string& failure) {
    if (stopped()) return stoppedFarm();
    if (status < 0) return toolInputError(tool, error);
    if (status != 0) return toolInputError(tool, failure);
    return std::nullopt;
}

// ffprobe's count: digits and the line's end.
bool readFrameCount(std::string text, int64_t& frames) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, frames);
    return !text.empty() && text[0] != '-' && fault == std::errc() && stop == end;
}
} // namespace

int renderFarmMain(int argc, char** argv) {
    FarmOptions options;
    if (std::optional<int> stop = parseFarmOptions(argc, argv, options)) return *stop;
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
    // Before any chunk is rendered: a video that cannot be written is told
    // at once, not after the whole render.
    ToolOutput out;
    if (!out.open(options.out, error)) return toolInputError(tool, error);
    stopOnSignals();
    WorkFolder work;
    if (!work.make(error)) return toolInputError(tool, error);
    places.work = work.path;
    if (stopped()) return stoppedFarm();

    std::fprintf(stderr, "%s: rendering %d chunks\n", tool.c_str(), options.chunks);
    const char* threads = getenv("LP_NUM_THREADS");
    int status = runChild(parallelCommand(options, places, threads != nullptr && *threads != '\0'),
                          chunkNumbers(options.chunks), nullptr, error);
    if (std::optional<int> end = afterStep(
            status, error, "a chunk failed (parallel's status " + std::to_string(status) + "); nothing written"))
        return *end;

    if (!writeToolFile(concatListPath(places), concatList(options, places), error)) return toolInputError(tool, error);
    status = runChild(joinCommand(places), "", nullptr, error);
    if (std::optional<int> end = afterStep(status, error, "ffmpeg could not join the chunks; nothing written"))
        return *end;
    std::string counted;
    int64_t frames = 0;
    status = runChild(countCommand(places), "", &counted, error);
    if (status == 0 && !readFrameCount(counted, frames)) status = 1;
    if (std::optional<int> end = afterStep(status, error, "ffprobe cannot count the joined frames; nothing written"))
        return *end;

    // The music of exactly those frames, muxed once over the whole.
    std::error_code unknown;
    const bool withMusic = fs::is_regular_file(places.music, unknown);
    if (!withMusic)
        std::fprintf(stderr, "%s: warning: no %s, so the video has no sound\n", tool.c_str(), places.music.c_str());
    status = runChild(muxCommand(options, places, frames, withMusic, out.asidePath()), "", nullptr, error);
    if (std::optional<int> end = afterStep(status, error, "ffmpeg could not mux the music; nothing written"))
        return *end;
    if (!out.commit(error)) return toolInputError(tool, error);
    std::fprintf(stderr, "%s: wrote \"%s\" (%" PRId64 " frames from %d chunks)\n", tool.c_str(), options.out.c_str(),
                 frames, options.chunks);
    return toolDone;
}
