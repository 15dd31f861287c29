/*
 * Checks that a path opens for reading and names a regular file, returning an empty string if so
 * and otherwise the reason. The type is asked of the open descriptor, so it describes the very
 * file that was opened.
 */
#include "ofFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a file";
}
} // namespace

std::string ofCheckRegularFile(const std::string& path) {
    // Without blocking: opening a pipe for reading waits for a writer.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return std::strerror(errno);
    struct stat status {};
    const bool statted = ::fstat(file, &status) == 0;
    // Saved at once because close() may change errno.
    const int fault = errno;
    ::close(file);
    if (!statted) return std::strerror(fault);
    // A directory opens read-only without error, so it has to be caught here.
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file (") + kindOf(status.st_mode) + ")";
    return "";
}
