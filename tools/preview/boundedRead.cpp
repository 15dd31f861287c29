#include "boundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "toolFiles.h"

namespace {
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "not a regular file (a pipe)";
    if (S_ISSOCK(mode)) return "not a regular file (a socket)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
    return "not a regular file";
}

std::string tooLarge(std::size_t most) {
    const bool megabytes = most >= (std::size_t(1) << 20);
    return "larger than " + std::to_string(megabytes ? most >> 20 : most >> 10) + (megabytes ? " MiB" : " KiB") +
           ", the most that is read";
}

// Reads until the end or past most: one byte more than most tells a file
// that grew past the bound after fstat.
bool readAtMost(int file, std::size_t most, std::size_t expected, std::string& text, int& error) {
    text.clear();
    text.reserve(std::min(expected, most) + 1);
    char chunk[1 << 16];
    while (text.size() <= most) {
        const ssize_t part = ::read(file, chunk, std::min(sizeof chunk, most + 1 - text.size()));
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) {
            error = errno;
            return false;
        }
        if (part == 0) break;
        text.append(chunk, std::size_t(part));
    }
    return true;
}
} // namespace

bool readBoundedFile(const std::string& path, std::size_t most, std::string& text, std::string& fault) {
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        fault = cannotRead(path, std::strerror(errno));
        return false;
    }
    struct stat status {};
    std::string why;
    int error = 0;
    if (::fstat(file, &status) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        why = kindOf(status.st_mode);
    else if (std::size_t(status.st_size) <= most && !readAtMost(file, most, std::size_t(status.st_size), text, error))
        why = std::strerror(error);
    // By its size, so that a sparse gigabyte is not read at all, and by what
    // was read, for a file that grew meanwhile.
    if (why.empty() && (std::size_t(status.st_size) > most || text.size() > most)) why = tooLarge(most);
    ::close(file);
    if (why.empty()) return true;
    text.clear();
    fault = cannotRead(path, why);
    return false;
}
