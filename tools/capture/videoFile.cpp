#include "frameOutputs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "toolFiles.h"
#include "toolProbe.h"

namespace {
// The whole of the file copied into the process (a file with no name, in
// memory), so that what was read at the start is what is used at the end,
// whatever becomes of the file meanwhile. Where there is no room for the
// copy (a limit on file sizes), the file itself is held open instead: it
// then stays readable though removed or replaced by another of its name.
bool copyIntoProcess(const std::string& path, int& copy, std::string& error) {
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0) {
        error = cannotRead(path, std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (::fstat(from, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(from);
        error = cannotRead(path, "not a regular file");
        return false;
    }
    const auto holdInstead = [&] {
        if (copy >= 0) ::close(copy);
        copy = from;
        return ::lseek(from, 0, SEEK_SET) == 0;
    };
    copy = ::memfd_create("capture-music", MFD_CLOEXEC);
    if (copy < 0) return holdInstead();
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = cannotRead(path, std::strerror(errno));
            ::close(from);
            ::close(copy);
            copy = -1;
            return false;
        }
        if (got == 0) {
            ::close(from);
            return true;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return holdInstead();
            done += put;
        }
    }
}

} // namespace

// ---- the video --------------------------------------------------------------

VideoFile::VideoFile(std::string file, int framesPerSecond, int64_t first, std::string musicPath, EncodingChoice choice)
    : path(std::move(file)), music(std::move(musicPath)), encoding(std::move(choice)), fps(framesPerSecond),
      firstFrame(first) {}

VideoFile::~VideoFile() {
    // This class's own, the one a destructor can call.
    VideoFile::discard();
}

std::string VideoFile::shown(std::string message) const {
    message = shownUnder(message, whole.asidePath(), path);
    message = shownUnder(message, stream.asidePath(), path + " (its frames, as encoded)");
    return shownUnder(message, musicAt, music);
}

namespace {
bool encoderThere(std::string& error) {
    for (const char* program : {"ffmpeg", "ffprobe"})
        if (!onPath(program)) {
            error = std::string("cannot start ") + program +
                    ": No such file or directory (it comes with Debian's package ffmpeg)";
            return false;
        }
    return true;
}
} // namespace

bool VideoFile::check(std::string& error) const {
    if (!OutputFile::checkOpen(path, error) || !encoderThere(error)) return false;
    if (music.empty()) return true;
    // Read as open copies it: a regular file, opened without waiting.
    const int fd = ::open(music.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    const bool readable = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!readable) error = cannotRead(music, fd < 0 ? std::strerror(errno) : "not a regular file");
    if (fd >= 0) ::close(fd);
    return readable;
}

bool VideoFile::open(std::string& error) {
    if (!whole.open(path, error)) return false;
    hadFile = whole.replaces();
    if (!stream.open(path, error) || !encoderThere(error)) {
        discard();
        return false;
    }
    if (!music.empty()) {
        if (!copyIntoProcess(music, musicCopy, error)) {
            discard();
            return false;
        }
        musicAt = descriptorPath(musicCopy);
    }
    const std::string size = std::to_string(PieceRenderer::width) + "x" + std::to_string(PieceRenderer::height);
    std::vector<std::string> args = {"ffmpeg",      "-nostdin", "-hide_banner", "-loglevel",         "error",
                                     "-y",          "-f",       "rawvideo",     "-pix_fmt",          "rgb24",
                                     "-video_size", size,       "-framerate",   std::to_string(fps), "-i",
                                     "pipe:0",      "-an"};
    const std::vector<std::string> encode = encoderArguments(encoding);
    args.insert(args.end(), encode.begin(), encode.end());
    const std::vector<std::string> container = containerArguments(encoding.container);
    args.insert(args.end(), container.begin(), container.end());
    args.push_back("file:" + stream.asidePath());
    // The encoder keeps up easily on the renderer's leftovers; at the same
    // priority its threads would preempt the renderer's, which wait for
    // each other at every pass.
    if (!encoder.start(args, true, error, true)) {
        if (error.find("No such file") != std::string::npos) error += " (it comes with Debian's package ffmpeg)";
        discard();
        return false;
    }
    opened = true;
    return true;
}

bool VideoFile::write(int64_t, const Picture& picture, std::string& error) {
    if (encoder.write(picture.data(), picture.size(), error)) return true;
    // It stopped reading because it failed: its own account says why.
    std::string ended;
    if (!encoder.finish(ended)) error = shown(ended);
    return false;
}

bool VideoFile::finish(int64_t written, std::string& error) {
    opened = false;
    if (!encoder.finish(error)) {
        error = shown(error);
        return false;
    }
    // What the encoder made, before anything is built on it.
    int64_t frames = 0, sounds = 0;
    if (!countPackets(stream.asidePath(), frames, sounds, error)) {
        error = cannotWrite(path, "the video that ffmpeg encoded cannot be read back (" + shown(error) + ")");
        return false;
    }
    if (frames != written) {
        error = cannotWrite(path, "the video that ffmpeg encoded holds " + frameCount(frames) + " of the " +
                                      std::to_string(written) + " given");
        return false;
    }
    // The sound of exactly the frames written: from the start of the first
    // to the end of the last.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                     "error",  "-y",       "-i",           "file:" + stream.asidePath()};
    const bool withMusic = !musicAt.empty() && written > 0;
    if (withMusic) {
        const Seconds start = frameStart(firstFrame, fps);
        const Seconds length{frameStart(firstFrame + written, fps).microseconds - start.microseconds};
        // Cut from the music decoded from its start: a seek into an MP3 decodes
        // the first frames there without what they borrow from the frames
        // before, and the sound would begin with some 30 ms of silence.
        const std::string cut = "atrim=start=" + formatSeconds(start) + ":duration=" + formatSeconds(length);
        args.insert(args.end(),
                    {"-i", "file:" + musicAt, "-map", "0:v:0", "-map", "1:a:0", "-af", cut + ",asetpts=PTS-STARTPTS"});
        const std::vector<std::string> audio = audioArguments(encoding);
        args.insert(args.end(), audio.begin(), audio.end());
    }
    args.insert(args.end(), {"-c:v", "copy"});
    const std::vector<std::string> container = containerArguments(encoding.container);
    args.insert(args.end(), container.begin(), container.end());
    args.push_back("file:" + whole.asidePath());
    if (!runProgram(args, error)) {
        error = shown(error);
        return false;
    }
    if (!countPackets(whole.asidePath(), frames, sounds, error)) {
        error = cannotWrite(path, "the muxed video cannot be read back (" + shown(error) + ")");
        return false;
    }
    if (frames != written || (withMusic && sounds == 0)) {
        error = cannotWrite(path, "the muxed video holds " + frameCount(frames) + " of the " + std::to_string(written) +
                                      (withMusic && sounds == 0 ? " given, and no sound" : " given"));
        return false;
    }
    stream.discard();
    if (musicCopy >= 0) ::close(musicCopy);
    musicCopy = -1;
    musicAt.clear();
    return true;
}

bool VideoFile::place(bool partial, std::string& error) {
    return placeAside(whole, path, partial, placedAt, placedPartial, error);
}

bool VideoFile::canPlace(bool partial, std::string& error) const { return partial || whole.checkPlace(error); }

void VideoFile::discard() {
    std::string ignored;
    if (opened) encoder.finish(ignored);
    opened = false;
    stream.discard();
    whole.discard();
    if (musicCopy >= 0) ::close(musicCopy);
    musicCopy = -1;
    musicAt.clear();
}

std::string VideoFile::describe(int64_t written) const {
    return "\"" + (placedAt.empty() ? path : placedAt) + "\" (" + frameCount(written) +
           (music.empty() ? ", no music" : ", with the music") + ")";
}

std::string VideoFile::leftAsItWas() const { return placedPartial && hadFile ? "\"" + path + "\"" : ""; }
