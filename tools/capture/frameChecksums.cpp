/*
 * Writes a text line for each frame, its number and the SHA-256 of its pixels, to an aside file
 * that place later puts at its name. open comes first, then write for each frame, then finish,
 * which flushes and closes the descriptor before placing.
 */
#include "frameChecksums.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolHash.h"

FrameChecksums::FrameChecksums(std::string file) : path(std::move(file)) {}

FrameChecksums::~FrameChecksums() { FrameChecksums::discard(); }

std::string FrameChecksums::line(int64_t frame, const Picture& picture) {
    // Hashes the picture in memory, not an encoded file.
    Sha256 hash;
    hash.add(picture.data(), picture.size());
    return std::to_string(frame) + " " + hash.hexDigest() + "\n";
}

bool FrameChecksums::open(std::string& error) {
    if (!out.open(path, error)) return false;
    // Noted now for leftAsItWas, which is asked after placing.
    hadFile = out.replaces();
    // Appended to through a descriptor of its own: the aside file's path
    // opens it whether it has a name or not.
    fd = ::open(out.asidePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = cannotWrite(path, std::strerror(errno));
        out.discard();
        return false;
    }
    return true;
}

bool FrameChecksums::write(int64_t frame, const Picture& picture, std::string& error) {
    const std::string text = line(frame, picture);
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is tried again and a short one continues from done; a write of
        // nothing is a fault, or the loop might never end.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = cannotWrite(path, put < 0 ? std::strerror(errno) : "nothing was written");
            return false;
        }
        done += size_t(put);
    }
    return true;
}

bool FrameChecksums::finish(int64_t, std::string& error) {
    // EINVAL means that this kind of file cannot be synced, which is not a failed write.
    const bool flushed = fd < 0 || ::fsync(fd) == 0 || errno == EINVAL;
    // Saved first, since close may change errno.
    const int fault = errno;
    closeFile();
    if (!flushed) error = cannotWrite(path, std::strerror(fault));
    return flushed;
}

bool FrameChecksums::place(bool partial, std::string& error) {
    return placeAside(out, path, partial, placedAt, placedPartial, error);
}

bool FrameChecksums::canPlace(bool partial, std::string& error) const { return partial || out.checkPlace(error); }

void FrameChecksums::discard() {
    closeFile();
    out.discard();
}

std::string FrameChecksums::describe(int64_t written) const {
    return "\"" + (placedAt.empty() ? path : placedAt) + "\" (the checksums of " + std::to_string(written) +
           (written == 1 ? " frame)" : " frames)");
}

std::string FrameChecksums::leftAsItWas() const { return placedPartial && hadFile ? "\"" + path + "\"" : ""; }

void FrameChecksums::closeFile() {
    if (fd >= 0) ::close(fd);
    // Reset so that discard after finish does not close the number twice.
    fd = -1;
}
