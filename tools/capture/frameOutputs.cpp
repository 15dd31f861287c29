#include "frameOutputs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>
#include <system_error>

#include "ofImageFile.h"
#include "pieceTime.h"
#include "toolFiles.h"

namespace fs = std::filesystem;

namespace {
// The message with every mention of from, as a whole path (not the start of
// a longer one, "/proc/1/fd/5" in "/proc/1/fd/50"), told as to.
std::string replaced(std::string message, const std::string& from, const std::string& to) {
    if (from.empty()) return message;
    for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at)) {
        const size_t end = at + from.size();
        if (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) {
            at = end;
            continue;
        }
        message.replace(at, from.size(), to);
        at += to.size();
    }
    return message;
}

// A message about an aside file, about the file the user asked for.
std::string shownUnder(const std::string& message, const std::string& aside, const std::string& name) {
    return replaced(replaced(message, "file:" + aside, name), aside, name);
}

std::string frameCount(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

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

// The packets of the file's video and sound streams as ffprobe reads them
// (a packet of H.264 is a frame).
bool countPackets(const std::string& file, int64_t& video, int64_t& audio, std::string& error) {
    ChildProcess probe;
    ChildSettings settings;
    settings.keepOutput = true;
    if (!probe.start({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets",
                      "-of", "csv=p=0", "file:" + file},
                     settings, error))
        return false;
    if (!probe.finish(error)) {
        error = replaced(error, "file:" + file + ": ", "");
        return false;
    }
    video = audio = 0;
    std::istringstream lines(probe.output());
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string kind = line.substr(0, comma);
        const int64_t n = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
        if (kind == "video") video += n;
        if (kind == "audio") audio += n;
    }
    return true;
}

} // namespace

// The finished aside file into place: under its name, or partial beside it
// under a name of its own. When it cannot take its name it is kept beside
// it all the same, and the error says where.
bool placeAside(ToolOutput& out, const std::string& path, bool partial, std::string& placedAt, bool& placedPartial,
                std::string& error) {
    if (partial) {
        if (!out.commitBeside(".partial", placedAt, error)) return false;
        placedPartial = true;
        return true;
    }
    if (out.commit(error)) {
        placedAt = path;
        return true;
    }
    std::string ignored;
    if (out.commitBeside(".partial", placedAt, ignored)) {
        placedPartial = true;
        error += "; what was rendered is kept in \"" + placedAt + "\"";
    }
    return false;
}

bool isFolderName(const std::string& path) {
    std::error_code ignored;
    return (!path.empty() && path.back() == '/') || fs::is_directory(path, ignored);
}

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

bool VideoFile::open(std::string& error) {
    if (!whole.open(path, error)) return false;
    hadFile = whole.replaces();
    if (!stream.open(path, error)) {
        discard();
        return false;
    }
    for (const char* program : {"ffmpeg", "ffprobe"})
        if (!onPath(program)) {
            error = std::string("cannot start ") + program +
                    ": No such file or directory (it comes with Debian's package ffmpeg)";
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

// ---- pictures in float ---------------------------------------------------------

void FloatPictures::put(int64_t frame, ofFloatImage& picture) {
    const std::lock_guard<std::mutex> guard(lock);
    held.emplace_back(frame, std::move(picture));
}

bool FloatPictures::take(int64_t frame, ofFloatImage& picture) {
    const std::lock_guard<std::mutex> guard(lock);
    // Frames come in order; one left behind by a failed write goes.
    while (!held.empty() && held.front().first < frame) held.pop_front();
    if (held.empty() || held.front().first != frame) return false;
    picture = std::move(held.front().second);
    held.pop_front();
    return true;
}

bool writeFramePicture(int64_t frame, FrameFormat format, const Picture& picture, FloatPictures& inFloat,
                       const std::string& aside, const std::string& shownName, std::string& error) {
    bool saved = false;
    ofFloatImage picked;
    if (format != FrameFormat::png && !inFloat.take(frame, picked)) {
        error = cannotWrite(shownName, "its picture in float was not read back");
        return false;
    }
    switch (format) {
    case FrameFormat::png16: saved = ofSavePng16File(aside, picked, error); break;
    case FrameFormat::exr: saved = ofSaveImageFile(aside, picked, "frame.exr", error); break;
    case FrameFormat::png:
        saved = ofSavePngFile(aside, PieceRenderer::width, PieceRenderer::height, 3, picture.data(), error);
        break;
    }
    if (!saved) error = shownUnder(error, aside, shownName);
    return saved;
}

// ---- the folder of PNG files ---------------------------------------------------

PngFolder::PngFolder(std::string path, FrameSpan frameSpan, bool writeInPlace, FrameFormat frameFormat)
    : folder(std::move(path)), inPlace(writeInPlace), expected(frameSpan), format(frameFormat) {
    if (folder.empty() || folder.back() != '/') folder += '/';
}

PngFolder::~PngFolder() { PngFolder::discard(); }

std::string PngFolder::fileName(int64_t frame, FrameFormat format) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.%s", static_cast<long long>(frame),
                  format == FrameFormat::exr ? "exr" : "png");
    return name;
}

bool PngFolder::open(std::string& error) {
    std::error_code fault;
    const fs::path bare = fs::path(folder).parent_path();
    madeFolder = !fs::exists(fs::symlink_status(bare, fault));
    fs::create_directories(folder, fault);
    if (fault) {
        error = cannotWrite(folder, fault.message());
        madeFolder = false;
        return false;
    }
    // A folder where a frame's file goes could not be replaced at the end.
    for (int64_t frame = expected.first; frame < expected.end; ++frame) {
        struct stat there {};
        const std::string name = folder + nameOf(frame);
        if (::stat(name.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) {
            error = cannotWrite(name, std::strerror(EISDIR));
            discard();
            return false;
        }
    }
    if (inPlace) {
        staging = folder;
        return true;
    }
    // The run's own folder, new and private: no name in it is anyone
    // else's.
    std::string pattern = folder + ".capture-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = cannotWrite(folder, std::strerror(errno));
        discard();
        return false;
    }
    staging = pattern + "/";
    return true;
}

bool PngFolder::write(int64_t frame, const Picture& picture, std::string& error) {
    const std::string name = nameOf(frame), shownName = folder + name;
    ToolOutput out;
    if (!out.open(staging + name, error)) {
        error = shownUnder(error, staging + name, shownName);
        return false;
    }
    if (!writeFramePicture(frame, format, picture, inFloat, out.asidePath(), shownName, error)) return false;
    if (!out.commit(error)) {
        error = shownUnder(error, staging + name, shownName);
        return false;
    }
    frames.push_back(frame);
    return true;
}

bool PngFolder::finish(int64_t, std::string&) { return true; }

bool PngFolder::canPlace(bool partial, std::string& error) const {
    struct stat status {};
    if (partial || inPlace) return true;
    if (::stat(staging.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = cannotWrite(folder, "it was removed or moved away while the frames were written");
        return false;
    }
    for (int64_t frame : frames)
        if (::stat((folder + nameOf(frame)).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            error = cannotWrite(folder + nameOf(frame), std::strerror(EISDIR));
            return false;
        }
    return true;
}

bool PngFolder::place(bool partial, std::string& error) {
    if (staging.empty()) return true;
    if (inPlace) {
        staging.clear();
        placedAt = folder;
        return true;
    }
    if (partial) return placePartial(error);
    // Frames from elsewhere replace those that the manifest told of.
    ::unlink((folder + manifestName).c_str());
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string name = nameOf(frames[i]);
        if (::rename((staging + name).c_str(), (folder + name).c_str()) != 0) {
            error = cannotWrite(folder + name, std::strerror(errno));
            // Those not moved stay where they are, and are said to.
            frames.erase(frames.begin(), frames.begin() + long(i));
            placedAt = staging;
            error += "; the frames from " + name + " on are kept in \"" + staging + "\"";
            staging.clear();
            return false;
        }
    }
    ::rmdir(staging.c_str());
    staging.clear();
    placedAt = folder;
    return true;
}

// The run's folder beside the output folder, as FOLDER.partial/ (or -2,
// -3, ...), replacing nothing; where it cannot go, it stays where it is.
bool PngFolder::placePartial(std::string&) {
    const fs::path bare = fs::path(folder).parent_path();
    const fs::path parent = bare.parent_path();
    const std::string from = fs::path(staging).parent_path().string();
    placedAt = staging;
    for (int n = 1; n < 1000; ++n) {
        const std::string name =
            nameWithin(bare.filename().string(), ".partial" + (n > 1 ? "-" + std::to_string(n) : ""), "");
        const std::string candidate = (parent.empty() ? fs::path(name) : parent / name).string();
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            placedAt = candidate + "/";
            break;
        }
        if (errno == EEXIST || errno == ENOTEMPTY) continue;
        // A file system without RENAME_NOREPLACE: a name that nothing has.
        struct stat there {};
        if (errno == EINVAL && ::lstat(candidate.c_str(), &there) != 0 && errno == ENOENT) {
            if (::rename(from.c_str(), candidate.c_str()) == 0) placedAt = candidate + "/";
            break;
        }
        if (errno != EINVAL) break;
    }
    staging.clear();
    if (madeFolder && placedAt.rfind(folder, 0) != 0) ::rmdir(bare.c_str());
    return true;
}

void PngFolder::removeStaging() {
    if (!staging.empty()) {
        for (int64_t frame : frames) ::unlink((staging + nameOf(frame)).c_str());
        ::rmdir(staging.c_str());
        staging.clear();
        frames.clear();
    }
    if (madeFolder) ::rmdir(fs::path(folder).parent_path().c_str());
    madeFolder = false;
}

void PngFolder::discard() {
    if (inPlace) {
        // Each frame there is whole and of the manifest's settings: kept.
        if (!staging.empty()) placedAt = folder;
        staging.clear();
        return;
    }
    if (placedAt.empty()) removeStaging();
}

namespace {
uint32_t bigEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}
} // namespace

bool PngFolder::isWholeFrame(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat status {};
    bool whole = false;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[8 + 8 + 13];
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && std::memcmp(head, signature, 8) == 0 &&
        bigEndian(head + 8) == 13 && std::memcmp(head + 12, "IHDR", 4) == 0 &&
        bigEndian(head + 16) == uint32_t(PieceRenderer::width) &&
        bigEndian(head + 20) == uint32_t(PieceRenderer::height)) {
        // Chunk by chunk: length, type, data, CRC. Cut short, the last one
        // reaches past the end or IEND is missing.
        const int64_t size = status.st_size;
        int64_t at = 8;
        for (int chunks = 0; chunks < 100000 && at + 12 <= size; ++chunks) {
            unsigned char chunk[8];
            if (::pread(fd, chunk, 8, at) != 8) break;
            const int64_t next = at + 12 + int64_t(bigEndian(chunk));
            if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
                static const unsigned char endCrc[4] = {0xae, 0x42, 0x60, 0x82};
                unsigned char crc[4];
                whole = next == size && bigEndian(chunk) == 0 && ::pread(fd, crc, 4, at + 8) == 4 &&
                        std::memcmp(crc, endCrc, 4) == 0;
                break;
            }
            at = next;
        }
    }
    ::close(fd);
    return whole;
}

std::string PngFolder::describe(int64_t written) const {
    const std::string where = "\"" + (placedAt.empty() ? folder : placedAt) + "\"";
    if (written == 0 || frames.empty()) return where + " (no frame)";
    return where + " (" + frameCount(written) + ", " + nameOf(frames.front()) + " to " + nameOf(frames.back()) + ")";
}

// ---- a still --------------------------------------------------------------------

// ---- one picture file ------------------------------------------------------------

bool PictureFile::openFile(std::string& error) {
    if (!out.open(path, error)) return false;
    hadFile = out.replaces();
    return true;
}

bool PictureFile::place(bool partial, std::string& error) {
    return placeAside(out, path, partial, placedAt, placedPartial, error);
}

bool PictureFile::canPlace(bool partial, std::string& error) const { return partial || out.checkPlace(error); }

void PictureFile::discard() { out.discard(); }

std::string PictureFile::where() const { return "\"" + (placedAt.empty() ? path : placedAt) + "\""; }

std::string PictureFile::leftAsItWas() const { return placedPartial && hadFile ? "\"" + path + "\"" : ""; }

StillPicture::StillPicture(std::string file, int64_t stillFrame, FrameFormat frameFormat)
    : PictureFile(std::move(file)), frame(stillFrame), format(frameFormat) {}

bool StillPicture::write(int64_t given, const Picture& picture, std::string& error) {
    if (given != frame) return true;
    if (!writeFramePicture(frame, format, picture, inFloat, out.asidePath(), path, error)) return false;
    written = true;
    return true;
}

bool StillPicture::finish(int64_t, std::string& error) {
    if (written) return true;
    error = cannotWrite(path, "frame " + std::to_string(frame) + " was not rendered");
    return false;
}

std::string StillPicture::describe(int64_t) const { return where() + " (frame " + std::to_string(frame) + ")"; }

// ---- the contact sheet --------------------------------------------------------

namespace {
// 5 x 7 glyphs of what a time label uses.
struct Glyph {
    char c;
    const char* rows[7];
};
const Glyph glyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {':', {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
};
constexpr int glyphScale = 2;
constexpr int glyphAdvance = 6 * glyphScale;
constexpr unsigned char sheetGrey = 24;
constexpr unsigned char labelGrey = 230;

const Glyph* findGlyph(char c) {
    for (const Glyph& g : glyphs)
        if (g.c == c) return &g;
    return nullptr;
}
} // namespace

ContactSheet::ContactSheet(std::string file, std::vector<int64_t> cellFrames, int framesPerSecond)
    : PictureFile(std::move(file)), cells(std::move(cellFrames)), fps(framesPerSecond) {
    std::string ignored;
    if (cells.empty() || !fits(cells.size(), ignored)) return;
    const int count = int(cells.size());
    columns = std::min(count, sheetColumns);
    const int rows = (count + columns - 1) / columns;
    width = columns * thumbWidth + (columns + 1) * margin;
    height = rows * (thumbHeight + labelHeight) + (rows + 1) * margin;
}

bool ContactSheet::fits(size_t count, std::string& error) {
    const auto tooMany = [&](const std::string& what) {
        error = "the contact sheet would have " + std::to_string(count) + " cells" + what + ", more than it holds (" +
                std::to_string(maxCells) + " cells, " + std::to_string(maxBytes >> 20) +
                " MiB): give a larger --every or a shorter range";
        return false;
    };
    if (count == 0) return true;
    if (count > maxCells) return tooMany("");
    // Each step checked, so that no size wraps whatever the bounds above.
    const size_t columnCount = std::min(count, size_t(sheetColumns)), rows = (count + columnCount - 1) / columnCount;
    size_t w = 0, h = 0, bytes = 0;
    const bool wraps = __builtin_mul_overflow(columnCount, size_t(thumbWidth) + size_t(margin), &w) ||
                       __builtin_add_overflow(w, size_t(margin), &w) ||
                       __builtin_mul_overflow(rows, size_t(thumbHeight) + size_t(labelHeight) + size_t(margin), &h) ||
                       __builtin_add_overflow(h, size_t(margin), &h) || __builtin_mul_overflow(w, h, &bytes) ||
                       __builtin_mul_overflow(bytes, size_t(3), &bytes);
    if (wraps || bytes > maxBytes) return tooMany(" (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return true;
}

std::string ContactSheet::timeLabel(int64_t frame, int framesPerSecond) {
    return clockText(frame * 100 / framesPerSecond, ClockForm::hundredths);
}

void ContactSheet::cellOrigin(size_t cell, int& x, int& y) const {
    const int column = int(cell) % columns, row = int(cell) / columns;
    x = margin + column * (thumbWidth + margin);
    y = margin + row * (thumbHeight + labelHeight + margin);
}

void ContactSheet::drawLabel(size_t cell) {
    int x0 = 0, y0 = 0;
    cellOrigin(cell, x0, y0);
    const std::string text = timeLabel(cells[cell], fps);
    const int textWidth = int(text.size()) * glyphAdvance - glyphScale;
    int x = x0 + (thumbWidth - textWidth) / 2;
    const int y = y0 + thumbHeight + (labelHeight - 7 * glyphScale) / 2;
    for (char c : text) {
        if (const Glyph* glyph = findGlyph(c))
            for (int gy = 0; gy < 7 * glyphScale; ++gy)
                for (int gx = 0; gx < 5 * glyphScale; ++gx)
                    if (glyph->rows[gy / glyphScale][gx / glyphScale] == '#') {
                        unsigned char* p = &rgb[(size_t(y + gy) * size_t(width) + size_t(x + gx)) * 3];
                        p[0] = p[1] = p[2] = labelGrey;
                    }
        x += glyphAdvance;
    }
}

bool ContactSheet::open(std::string& error) {
    if (cells.empty()) {
        error = "the contact sheet \"" + path + "\" would have no cell";
        return false;
    }
    if (!fits(cells.size(), error)) return false;
    // Held until the end: whether the sheet can be written is known before
    // rendering, and the file has no name meanwhile.
    if (!openFile(error)) return false;
    try {
        rgb.assign(size_t(width) * size_t(height) * 3, sheetGrey);
    } catch (const std::bad_alloc&) {
        error = "no memory for the contact sheet \"" + path + "\" (" + std::to_string(width) + "x" +
                std::to_string(height) + ")";
        out.discard();
        return false;
    }
    for (size_t cell = 0; cell < cells.size(); ++cell) drawLabel(cell);
    return true;
}

bool ContactSheet::write(int64_t frame, const Picture& picture, std::string&) {
    const auto at = std::lower_bound(cells.begin(), cells.end(), frame);
    if (at == cells.end() || *at != frame) return true;
    int x0 = 0, y0 = 0;
    cellOrigin(size_t(at - cells.begin()), x0, y0);
    const size_t row = size_t(PieceRenderer::width) * 3;
    for (int ty = 0; ty < thumbHeight; ++ty)
        for (int tx = 0; tx < thumbWidth; ++tx)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += picture[size_t(ty * 4 + dy) * row + size_t(tx * 4 + dx) * 3 + c];
                rgb[(size_t(y0 + ty) * size_t(width) + size_t(x0 + tx)) * 3 + c] = (unsigned char)((sum + 8) / 16);
            }
    ++filled;
    return true;
}

bool ContactSheet::finish(int64_t, std::string& error) {
    if (!ofSavePngFile(out.asidePath(), width, height, 3, rgb.data(), error)) {
        error = shownUnder(error, out.asidePath(), path);
        return false;
    }
    std::vector<unsigned char>().swap(rgb);
    return true;
}

std::string ContactSheet::describe(int64_t) const {
    return where() + " (" + std::to_string(filled) + " of " + std::to_string(cells.size()) + " cells, " +
           std::to_string(width) + "x" + std::to_string(height) + ")";
}
