/*
 * Adds up the progress of chunks rendered side by side into one frame count. start makes a pipe
 * and returns its write end for the jobs' messages; a reader thread hands each line to take, which
 * updates its chunk's count or passes the line on as a message.
 */
#include "farmProgress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "childProcess.h"

namespace {
int64_t framesOf(FrameSpan all, int chunks, const std::vector<int>& rendered) {
    int64_t frames = 0;
    for (int k : rendered) frames += chunkOf(all, k, chunks).count();
    return frames;
}

// "chunk 3/8\tcapture: ..." as 3 and the line after the tag; 0 for a line
// of no chunk's.
int chunkOfLine(const std::string& line, std::string& rest) {
    const size_t tab = line.find('\t');
    int k = 0;
    if (!line.starts_with("chunk ") || tab == std::string::npos) return 0;
    // Stops at the '/', and the bound on k keeps a long run of digits from overflowing.
    for (size_t i = 6; i < tab && line[i] >= '0' && line[i] <= '9' && k < 100000; ++i) k = k * 10 + (line[i] - '0');
    rest = line.substr(tab + 1);
    return k;
}
} // namespace

FarmProgress::FarmProgress(FrameSpan all, int chunks, const std::vector<int>& rendered)
    : progress("render-farm", framesOf(all, chunks, rendered)) {
    for (int k : rendered) {
        size[k] = chunkOf(all, k, chunks).count();
        done[k] = 0;
    }
}

FarmProgress::~FarmProgress() { finish(); }

int FarmProgress::start(std::string& error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe for the chunks' messages: ") + std::strerror(errno);
        return -1;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    reader = std::thread([this] { read(); });
    return writeEnd;
}

// Waits until the jobs have closed their copies of the write end too. The reader is joined before
// its descriptor is closed.
void FarmProgress::finish() {
    // The last writer gone, the reader sees the end.
    if (writeEnd >= 0) ::close(writeEnd);
    writeEnd = -1;
    if (reader.joinable()) reader.join();
    if (readEnd >= 0) ::close(readEnd);
    readEnd = -1;
    progress.finish();
}

void FarmProgress::take(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    std::string rest;
    const int k = chunkOfLine(line, rest);
    int64_t chunkDone = 0, chunkTotal = 0;
    // Looked up with count, as done[k] would add an unknown chunk.
    const bool counted = done.count(k) != 0;
    if (counted && readProgressLine(rest, chunkDone, chunkTotal) && rest.starts_with("capture: "))
        done[k] = std::min(chunkDone, size[k]);
    else if (counted && rest.starts_with("capture: wrote "))
        done[k] = size[k];
    else {
        progress.message(line);
        return;
    }
    int64_t all = 0;
    // Summed afresh, so a chunk that starts again lowers the total: from 80 frames back to 10
    // takes off 70.
    for (const auto& [chunk, frames] : done) all += frames;
    progress.set(all);
}

void FarmProgress::read() {
    readPipeLines(readEnd, "\n", [this](const std::string& line) { take(line); });
}
