/*
 * Runs capture as a child process on a worker thread and passes its progress to the caller's
 * thread. start() prepares a folder with the track files, resets the shared fields and launches
 * run(), which reads the child's lines, waits for it, removes the folder, stores a closing note
 * and clears active. guard covers the texts and counts both threads use, while active and child
 * are atomics, so running() and requestStop() need no lock.
 */
#include "loopRender.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "childProcess.h"
#include "pieceConstants.h"
#include "pieceSeconds.h"
#include "progress.h"

namespace fs = std::filesystem;

namespace {
// A folder of the render's own for the track files: made new, so no one
// else's file is ever written.
bool makeRenderFolder(std::string& folder, std::string& fault) {
    std::error_code error;
    // mkdtemp replaces the six X's in place, so it needs a string it may write to, and pattern
    // holds the folder's real name afterwards.
    std::string pattern = (fs::temp_directory_path(error) / "preview-render-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data())) {
        // error is set when there was no temporary folder to use and mkdtemp was not tried;
        // otherwise the reason is in errno.
        fault = "cannot make a folder for the render's tracks: " + (error ? error.message() : std::strerror(errno));
        return false;
    }
    folder = pattern;
    return true;
}
} // namespace

// Destroying a thread that is still joinable ends the program, so this waits for the worker.
LoopRender::~LoopRender() { stop(); }

bool LoopRender::start(const LoopRenderJob& job, std::string& fault) {
    if (active.load()) {
        fault = "a render runs already: " + state();
        return false;
    }
    // A render that ended by itself leaves its thread joinable, and assigning a new thread over it
    // would end the program.
    if (worker.joinable()) worker.join();
    std::string folder;
    if (!makeRenderFolder(folder, fault)) return false;
    std::error_code error;
    fs::create_directory_symlink(job.dataFolder, folder + "/data", error);
    if (error || !writeTrackFiles(job.tracks, folder, fault)) {
        if (error) fault = "cannot link the piece's data for the render: " + error.message();
        // remove_all takes away the link itself and does not follow it, so the piece's data stays.
        // It overwrites error, which is why fault is filled first.
        fs::remove_all(folder, error);
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(guard);
        out = job.out;
        done = 0;
        // For the whole piece the total is unknown here and stays 0 until capture's first progress
        // line brings it.
        total = job.frames ? job.frames->count() : 0;
        lastMessage.clear();
        endNote.reset();
    }
    // Set before the thread starts: set afterwards, it could overwrite the false that a quick
    // run() stores at its end, and the render would seem to go on for good.
    active = true;
    worker = std::thread(&LoopRender::run, this, job, folder);
    return true;
}

// job and folder are copies, so the thread does not depend on how long the caller keeps its own.
void LoopRender::run(LoopRenderJob job, std::string folder) {
    int pipeEnds[2];
    std::string note;
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        note = std::string("cannot read capture's progress: ") + std::strerror(errno);
    } else {
        std::vector<std::string> args = {job.capture, "--piece", folder, "--stop-within", std::to_string(stopSeconds),
                                         "--out",     job.out};
        if (job.frames)
            args.insert(args.end(), {"--from", formatSeconds(frameStart(job.frames->first, pieceFps)), "--to",
                                     formatSeconds(frameStart(job.frames->end, pieceFps))});
        ChildProcess capture;
        std::string error;
        const bool started =
            capture.start(args, {.background = true, .showMessages = true, .messagesTo = pipeEnds[1]}, error);
        ::close(pipeEnds[1]);
        if (started) {
            child = capture.processId();
            // Keeps this thread busy while capture writes. child is set before it, so that
            // requestStop() can reach the process meanwhile.
            readMessages(pipeEnds[0]);
            const bool finished = capture.finish(error);
            child = -1;
            const std::lock_guard<std::mutex> lock(guard);
            note = lastMessage.empty() ? (finished ? "rendered " + job.out : error) : lastMessage;
            // 130 is 128 + 2, the usual exit code after SIGINT: a stop that was asked for adds no
            // error to capture's own last line.
            if (!finished && capture.exitCode() != 130 && !lastMessage.empty()) note += " (" + error + ")";
        } else {
            note = error;
        }
        ::close(pipeEnds[0]);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    {
        const std::lock_guard<std::mutex> lock(guard);
        endNote = note;
    }
    // Last of all, since ended() looks for the note only once active is false.
    active = false;
}

// capture's lines as they come: its progress counted, the rest kept, the
// last of which says where the video is.
void LoopRender::readMessages(int from) {
    readPipeLines(from, "\r\n", [this](const std::string& line) {
        int64_t lineDone = 0, lineTotal = 0;
        // Locked for one line at a time, so state() does not wait for the whole render.
        const std::lock_guard<std::mutex> lock(guard);
        if (readProgressLine(line, lineDone, lineTotal))
            done = lineDone, total = lineTotal;
        else
            lastMessage = line;
    });
}

std::string LoopRender::state() const {
    if (!active.load()) return "";
    const std::lock_guard<std::mutex> lock(guard);
    return "rendering " + out + ": " + std::to_string(done) + " of " + std::to_string(total) + " frames";
}

std::optional<std::string> LoopRender::ended() {
    if (active.load()) return std::nullopt;
    const std::lock_guard<std::mutex> lock(guard);
    std::optional<std::string> note = std::move(endNote);
    // An optional that was moved from still holds a value; without the reset, later calls would
    // return a note again.
    endNote.reset();
    return note;
}

void LoopRender::requestStop() {
    // child is -1 while no process runs, and kill with -1 would signal every process the user may
    // signal.
    if (const pid_t pid = child.load(); pid > 0) ::kill(pid, SIGINT);
}

void LoopRender::stop() {
    requestStop();
    // guard must not be held here: run() takes it on its way out, and the join would wait forever.
    if (worker.joinable()) worker.join();
}
