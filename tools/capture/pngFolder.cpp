#include "frameOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "toolFiles.h"
#include "toolHash.h"

// ---- the folder of PNG files ---------------------------------------------------

PngFolder::PngFolder(std::string path, FrameSpan frameSpan, bool writeInPlace, FrameFormat frameFormat)
    : folder(std::move(path)), files("the frames"), inPlace(writeInPlace), expected(frameSpan), format(frameFormat) {
    if (folder.empty() || folder.back() != '/') folder += '/';
}

PngFolder::~PngFolder() { PngFolder::discard(); }

std::string PngFolder::fileName(int64_t frame, FrameFormat format) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.%s", static_cast<long long>(frame),
                  format == FrameFormat::exr ? "exr" : "png");
    return name;
}

bool PngFolder::checkNames(std::string& error) const {
    for (int64_t frame = expected.first; frame < expected.end; ++frame) {
        struct stat there {};
        const std::string name = folder + nameOf(frame);
        // In place a link there is replaced, whatever it leads to.
        const int reached = inPlace ? ::lstat(name.c_str(), &there) : ::stat(name.c_str(), &there);
        if (reached == 0 && S_ISDIR(there.st_mode)) {
            error = cannotWrite(name, std::strerror(EISDIR));
            return false;
        }
    }
    return true;
}

bool PngFolder::open(std::string& error) {
    if (!checkNames(error)) return false;
    return inPlace ? files.openInPlace(folder, error) : files.open(folder, "capture", error);
}

bool PngFolder::check(std::string& error) const { return checkNames(error) && OutputFolder::checkOpen(folder, error); }

std::string PngFolder::digestLine(const std::string& name, const std::string& digest) {
    return digestTag + name + " " + digest + "\n";
}

bool PngFolder::write(int64_t frame, const Picture& picture, std::string& error) {
    const std::string name = nameOf(frame), shownName = folder + name, staged = files.stagingPath() + name;
    OutputFile out;
    if (!files.openFile(name, out, error)) {
        error = shownUnder(error, staged, shownName);
        return false;
    }
    if (!writeFramePicture(frame, format, picture, inFloat, out.asidePath(), shownName, error)) return false;
    // The bytes as written, read back through the aside file's own
    // descriptor before anything else can reach them by a name.
    std::string digest;
    if (digestLog >= 0) {
        if (const int fault = sha256OfFile(out.descriptor(), digest)) {
            error = cannotRead(shownName, std::strerror(fault));
            return false;
        }
    }
    if (!files.addFile(name, out, error)) {
        error = shownUnder(error, staged, shownName);
        return false;
    }
    frames.push_back(frame);
    // After the name: a frame whose line is lost with a kill is rendered
    // again, never kept unchecked.
    return digestLog < 0 || appendDigest(digestLine(name, digest), error);
}

bool PngFolder::appendDigest(const std::string& line, std::string& error) {
    for (size_t done = 0; done < line.size();) {
        const ssize_t put = ::write(digestLog, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = cannotWrite(folder + manifestName, put < 0 ? std::strerror(errno) : "nothing was written");
            return false;
        }
        done += size_t(put);
    }
    return true;
}

bool PngFolder::finish(int64_t, std::string&) { return true; }

bool PngFolder::canPlace(bool partial, std::string& error) const { return partial || files.checkPlace(error); }

bool PngFolder::place(bool partial, std::string& error) {
    if (!files.isOpen()) return true;
    if (inPlace || partial) {
        // In place every frame is there already; a partial run's folder
        // goes beside the output, replacing nothing.
        files.commitBeside(".partial", placedAt);
        return true;
    }
    // Frames from elsewhere replace those that the manifest told of.
    ::unlink((folder + manifestName).c_str());
    size_t moved = 0;
    if (!files.commit(error, moved)) {
        // Those not moved stay where they are, and are said to.
        frames.erase(frames.begin(), frames.begin() + long(moved));
        placedAt = files.keptIn();
        error += "; the frames from " + nameOf(frames.front()) + " on are kept in \"" + placedAt + "\"";
        return false;
    }
    placedAt = folder;
    return true;
}

void PngFolder::discard() {
    if (inPlace) {
        // Each frame there is whole and of the manifest's settings: kept.
        if (files.isOpen()) placedAt = folder;
        files.discard();
        return;
    }
    if (placedAt.empty()) {
        files.discard();
        frames.clear();
    }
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
