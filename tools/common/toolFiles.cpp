#include "toolFiles.h"

#include "ofFileCheck.h"
#include "toolCommandLine.h"
#include "toolInterrupt.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

std::string reason(int error) { return std::strerror(error); }

// Letters and digits from the system's random source, for names that no
// other run picks.
std::string randomPart(size_t length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32] = {};
    if (length > sizeof bytes) length = sizeof bytes;
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::getrandom(bytes + got, length - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    // Without the random source (never on Linux), the time and the process
    // still make a name that O_EXCL then checks.
    if (got < length) {
        unsigned long long seed = (unsigned long long)::getpid() * 2654435761ull ^ (unsigned long long)::time(nullptr);
        for (size_t i = got; i < length; ++i) bytes[i] = (unsigned char)(seed >>= 5) ^ (unsigned char)(i * 37);
    }
    std::string text(length, 'x');
    for (size_t i = 0; i < length; ++i) text[i] = letters[bytes[i] % (sizeof letters - 1)];
    return text;
}

// The longest name the folder takes, at most NAME_MAX.
size_t nameLimit(int folderFd) {
    const long limit = ::fpathconf(folderFd, _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? size_t(limit) : size_t(NAME_MAX);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

std::string cannotRead(const std::string& path, const std::string& why) { return "cannot read " + path + ": " + why; }

std::string cannotWrite(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

bool checkReadable(const std::string& path, std::string& fault) {
    std::string why = ofCheckRegularFile(path);
    if (!why.empty()) {
        fault = cannotRead(path, why);
        return false;
    }
    return true;
}

std::string descriptorPath(int fd) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd); }

std::string nameWithin(const std::string& stem, const std::string& tag, const std::string& extension, size_t limit) {
    const size_t fixed = tag.size() + extension.size();
    std::string cut = stem;
    if (fixed >= limit) {
        cut.clear();
    } else if (cut.size() > limit - fixed) {
        cut.resize(limit - fixed);
        // Not in the middle of a character: a last character whose bytes
        // were cut is dropped whole.
        size_t start = cut.size();
        while (start > 0 && (static_cast<unsigned char>(cut[start - 1]) & 0xC0) == 0x80) --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(cut[start - 1]);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (cut.size() - (start - 1) < length) cut.resize(start - 1);
        }
    }
    return cut + tag + extension;
}

ToolOutput::~ToolOutput() { discard(); }

void ToolOutput::close() {
    if (fd >= 0) ::close(fd);
    if (folderFd >= 0) ::close(folderFd);
    fd = folderFd = -1;
}

bool ToolOutput::stillOurs() const {
    if (asideName.empty() || folderFd < 0) return false;
    struct stat now {};
    if (::fstatat(folderFd, asideName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return now.st_dev == device && now.st_ino == inode;
}

void ToolOutput::discard() {
    if (stillOurs()) ::unlinkat(folderFd, asideName.c_str(), 0);
    releaseAsideFile(slot);
    slot = -1;
    close();
    asideName.clear();
    aside.clear();
    direct = false;
}

bool ToolOutput::open(const std::string& wanted, std::string& fault, Aside kind) {
    namespace fs = std::filesystem;
    discard();
    path = wanted;
    struct stat status {};
    existed = !path.empty() && ::lstat(path.c_str(), &status) == 0;
    const bool reached = existed && ::stat(path.c_str(), &status) == 0;
    if ((reached && S_ISDIR(status.st_mode)) || (!path.empty() && path.back() == '/')) {
        fault = cannotWrite(path, reason(EISDIR));
        return false;
    }
    // A device or a pipe (/dev/null, /dev/stdout) is written to as it is:
    // renaming a file over it would replace it.
    if (reached && !S_ISREG(status.st_mode)) {
        aside = path;
        direct = true;
        return true;
    }
    const fs::path place(path);
    name = place.filename().string();
    folder = place.parent_path().string();
    if (name.empty() || name == "." || name == "..") {
        fault = cannotWrite(path, reason(name.empty() ? ENOENT : EISDIR));
        return false;
    }
    folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    // A file with no name in the output's folder, so on the same file system.
    if (kind == Aside::named) return openNamed(fault);
    fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        fault = cannotWrite(path, reason(errno));
        close();
        return false;
    }
    if (fd < 0) return openNamed(fault);
    struct stat mine {
    }, reachedAgain{};
    aside = descriptorPath(fd);
    // Without /proc the file could be neither reached by a path nor named.
    if (::fstat(fd, &mine) != 0 || ::stat(aside.c_str(), &reachedAgain) != 0 || !sameFile(mine, reachedAgain)) {
        ::close(fd);
        fd = -1;
        return openNamed(fault);
    }
    device = mine.st_dev;
    inode = mine.st_ino;
    return true;
}

// A hidden name with a random part, made exclusively, for a file system
// without unnamed files.
bool ToolOutput::openNamed(std::string& fault) {
    const std::filesystem::path place(name);
    const std::string stem = "." + place.stem().string();
    const std::string extension = place.extension().string();
    const size_t limit = nameLimit(folderFd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        asideName = nameWithin(stem, "." + randomPart(8) + ".part", extension.size() < 32 ? extension : "", limit);
        fd = ::openat(folderFd, asideName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        fault = cannotWrite(path, reason(errno));
        asideName.clear();
        close();
        return false;
    }
    struct stat mine {};
    ::fstat(fd, &mine);
    device = mine.st_dev;
    inode = mine.st_ino;
    slot = holdAsideFile((folder.empty() ? std::string(".") : folder) + "/" + asideName);
    struct stat reachedAgain {};
    aside = descriptorPath(fd);
    if (::stat(aside.c_str(), &reachedAgain) != 0 || !sameFile(mine, reachedAgain))
        aside = (folder.empty() ? std::string(".") : folder) + "/" + asideName;
    return true;
}

// The aside file given the name in its folder; false with error (EEXIST
// when the name is taken: nothing is ever replaced here).
bool ToolOutput::linkAs(const std::string& newName, int& error) {
    int done = -1;
    if (!asideName.empty()) {
        done = ::linkat(folderFd, asideName.c_str(), folderFd, newName.c_str(), 0);
    } else {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        done = ::linkat(AT_FDCWD, self.c_str(), folderFd, newName.c_str(), AT_SYMLINK_FOLLOW);
        if (done != 0 && errno == ENOENT) done = ::linkat(fd, "", folderFd, newName.c_str(), AT_EMPTY_PATH);
    }
    error = done == 0 ? 0 : errno;
    return done == 0;
}

bool ToolOutput::folderMoved() const {
    struct stat held {
    }, there{};
    return ::fstat(folderFd, &held) != 0 || ::stat(folder.empty() ? "." : folder.c_str(), &there) != 0 ||
           !sameFile(held, there);
}

const char folderGone[] = "its folder was removed or moved away while it was written";

// Whatever step found it, a folder that went away while its file was
// written is told as such, not as the step's own ENOENT.
std::string ToolOutput::placeFault(int error) const {
    return cannotWrite(path, folderMoved() ? folderGone : reason(error));
}

bool ToolOutput::checkPlace(std::string& fault) const {
    if (direct) return true;
    if (fd < 0 || folderFd < 0) {
        fault = cannotWrite(path, "nothing was written");
        return false;
    }
    if (folderMoved()) {
        fault = cannotWrite(path, folderGone);
        return false;
    }
    struct stat there {};
    if (::fstatat(folderFd, name.c_str(), &there, 0) == 0 && S_ISDIR(there.st_mode)) {
        fault = cannotWrite(path, reason(EISDIR));
        return false;
    }
    return true;
}

bool ToolOutput::commit(std::string& fault) {
    if (direct) {
        aside.clear();
        direct = false;
        return true;
    }
    if (fd < 0) {
        fault = cannotWrite(path, "nothing was written");
        return false;
    }
    int error = 0;
    if (!asideName.empty()) {
        if (::renameat(folderFd, asideName.c_str(), folderFd, name.c_str()) != 0) {
            fault = placeFault(errno);
            return false;
        }
        asideName.clear();
    } else if (!linkAs(name, error)) {
        if (error != EEXIST) {
            fault = placeFault(error);
            return false;
        }
        // Something is there: a name of the run's own, then renamed over it.
        const std::string stem = "." + std::filesystem::path(name).stem().string();
        std::string temporary;
        do {
            temporary = nameWithin(stem.substr(0, 40), "." + randomPart(8) + ".part", "", nameLimit(folderFd));
        } while (!linkAs(temporary, error) && error == EEXIST);
        if (error != 0) {
            fault = placeFault(error);
            return false;
        }
        if (::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
            error = errno;
            ::unlinkat(folderFd, temporary.c_str(), 0);
            fault = placeFault(error);
            return false;
        }
    }
    discard();
    return true;
}

bool ToolOutput::commitBeside(const std::string& tag, std::string& placed, std::string& fault) {
    if (direct) {
        placed = path;
        return commit(fault);
    }
    if (fd < 0) {
        fault = cannotWrite(path, "nothing was written");
        return false;
    }
    const std::filesystem::path place(name);
    const std::string stem = place.stem().string(), extension = place.extension().string();
    const size_t limit = nameLimit(folderFd);
    int error = EEXIST;
    for (int n = 1; n < 1000 && error == EEXIST; ++n) {
        const std::string candidate = nameWithin(stem, tag + (n > 1 ? "-" + std::to_string(n) : ""), extension, limit);
        if (linkAs(candidate, error)) {
            placed = folder.empty() ? candidate : (std::filesystem::path(folder) / candidate).string();
            discard();
            return true;
        }
    }
    fault = placeFault(error);
    return false;
}

bool writeToolFile(const std::string& path, const std::string& bytes, std::string& fault) {
    ToolOutput out;
    if (!out.open(path, fault)) {
        return false;
    }
    FILE* file = std::fopen(out.asidePath().c_str(), "wb");
    if (file == nullptr) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        fault = cannotWrite(path, reason(error));
        return false;
    }
    return out.commit(fault);
}

int toolFinishStdout(const std::string& tool, int code) {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int fault = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return code;
    }
    toolInputError(tool, cannotWrite("stdout", fault != 0 ? reason(fault) : "a write failed"));
    return code == toolDone ? toolBadInput : code;
}
