#include "outputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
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

// A signal handler may only read plain memory and call unlink, so the
// named aside files are held in fixed buffers.
constexpr int asideSlots = 8;
constexpr size_t longestAside = 4096;
std::array<std::array<char, longestAside>, asideSlots> asideFiles{};
std::array<std::atomic<bool>, asideSlots> asideInUse{};

} // namespace

int outputHoldAside(const std::string& path) {
    if (path.size() >= longestAside) {
        return -1;
    }
    for (int i = 0; i < asideSlots; ++i) {
        if (!asideInUse[size_t(i)].load()) {
            std::memcpy(asideFiles[size_t(i)].data(), path.c_str(), path.size() + 1);
            asideInUse[size_t(i)].store(true);
            return i;
        }
    }
    return -1;
}

void outputReleaseAside(int slot) {
    if (slot >= 0) {
        asideInUse[size_t(slot)].store(false);
    }
}

void outputRemoveAsides() {
    for (int i = 0; i < asideSlots; ++i) {
        if (asideInUse[size_t(i)].load()) {
            ::unlink(asideFiles[size_t(i)].data());
        }
    }
}

std::string cannotWrite(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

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

OutputFile::~OutputFile() { discard(); }

void OutputFile::close() {
    if (fd >= 0) ::close(fd);
    if (folderFd >= 0) ::close(folderFd);
    fd = folderFd = -1;
}

bool OutputFile::stillOurs() const {
    if (asideName.empty() || folderFd < 0) return false;
    struct stat now {};
    if (::fstatat(folderFd, asideName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return now.st_dev == device && now.st_ino == inode;
}

void OutputFile::discard() {
    if (stillOurs()) ::unlinkat(folderFd, asideName.c_str(), 0);
    outputReleaseAside(slot);
    slot = -1;
    close();
    asideName.clear();
    aside.clear();
    direct = false;
}

bool OutputFile::checkOpen(const std::string& path, std::string& fault, bool replacing) {
    struct stat status {};
    const bool there = !path.empty() && ::lstat(path.c_str(), &status) == 0;
    const bool reached = there && (replacing || ::stat(path.c_str(), &status) == 0);
    if ((reached && S_ISDIR(status.st_mode)) || (!path.empty() && path.back() == '/')) {
        fault = cannotWrite(path, reason(EISDIR));
        return false;
    }
    if (reached && !S_ISREG(status.st_mode) && !replacing) return true;
    const std::filesystem::path place(path);
    const std::string name = place.filename().string(), folder = place.parent_path().string();
    if (name.empty() || name == "." || name == "..") {
        fault = cannotWrite(path, reason(name.empty() ? ENOENT : EISDIR));
        return false;
    }
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool fit = folderFd >= 0 && ::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    if (!fit) fault = cannotWrite(path, reason(errno));
    if (folderFd >= 0) ::close(folderFd);
    return fit;
}

bool OutputFile::open(const std::string& wanted, std::string& fault, Aside kind) {
    replacesAnyName = false;
    return openAt(wanted, fault, kind);
}

bool OutputFile::openReplacing(const std::string& wanted, std::string& fault, Aside kind) {
    replacesAnyName = true;
    return openAt(wanted, fault, kind);
}

bool OutputFile::openAt(const std::string& wanted, std::string& fault, Aside kind) {
    namespace fs = std::filesystem;
    discard();
    path = wanted;
    struct stat status {};
    existed = !path.empty() && ::lstat(path.c_str(), &status) == 0;
    // Replacing any name, what a link there leads to is not this file's.
    const bool reached = existed && (replacesAnyName || ::stat(path.c_str(), &status) == 0);
    if ((reached && S_ISDIR(status.st_mode)) || (!path.empty() && path.back() == '/')) {
        fault = cannotWrite(path, reason(EISDIR));
        return false;
    }
    // A device or a pipe (/dev/null, /dev/stdout) is written to as it is:
    // renaming a file over it would replace it.
    if (reached && !S_ISREG(status.st_mode) && !replacesAnyName) {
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
bool OutputFile::openNamed(std::string& fault) {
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
    slot = outputHoldAside((folder.empty() ? std::string(".") : folder) + "/" + asideName);
    struct stat reachedAgain {};
    aside = descriptorPath(fd);
    if (::stat(aside.c_str(), &reachedAgain) != 0 || !sameFile(mine, reachedAgain))
        aside = (folder.empty() ? std::string(".") : folder) + "/" + asideName;
    return true;
}

// The aside file given the name in its folder; false with error (EEXIST
// when the name is taken: nothing is ever replaced here).
bool OutputFile::linkAs(const std::string& newName, int& error) {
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

bool OutputFile::folderMoved() const {
    struct stat held {
    }, there{};
    return ::fstat(folderFd, &held) != 0 || ::stat(folder.empty() ? "." : folder.c_str(), &there) != 0 ||
           !sameFile(held, there);
}

const char folderGone[] = "its folder was removed or moved away while it was written";

// Whatever step found it, a folder that went away while its file was
// written is told as such, not as the step's own ENOENT.
std::string OutputFile::placeFault(int error) const {
    return cannotWrite(path, folderMoved() ? folderGone : reason(error));
}

bool OutputFile::checkPlace(std::string& fault) const {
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
    const int follow = replacesAnyName ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(folderFd, name.c_str(), &there, follow) == 0 && S_ISDIR(there.st_mode)) {
        fault = cannotWrite(path, reason(EISDIR));
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& fault) {
    if (!place(fault)) return false;
    discard();
    return true;
}

bool OutputFile::place(std::string& fault) {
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
        // The name is the output's now: a signal must not remove it.
        asideName.clear();
        outputReleaseAside(slot);
        slot = -1;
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
    return true;
}

bool OutputFile::commitBeside(const std::string& tag, std::string& placed, std::string& fault) {
    if (direct) {
        placed = path;
        return commit(fault);
    }
    if (fd < 0) {
        fault = cannotWrite(path, "nothing was written");
        return false;
    }
    const std::filesystem::path place(name);
    std::string taken;
    const int error = takeNameBeside(
        place.stem().string(), tag, place.extension().string(), nameLimit(folderFd),
        [&](const std::string& candidate) {
            int linked = 0;
            return linkAs(candidate, linked) ? 0 : linked;
        },
        taken);
    if (error != 0) {
        fault = placeFault(error);
        return false;
    }
    placed = folder.empty() ? taken : (std::filesystem::path(folder) / taken).string();
    discard();
    return true;
}

int takeNameBeside(const std::string& stem, const std::string& tag, const std::string& extension, size_t limit,
                   const std::function<int(const std::string&)>& take, std::string& taken) {
    int error = EEXIST;
    for (int n = 1; n < 1000 && error == EEXIST; ++n) {
        const std::string candidate = nameWithin(stem, tag + (n > 1 ? "-" + std::to_string(n) : ""), extension, limit);
        error = take(candidate);
        if (error == 0) taken = candidate;
    }
    return error;
}

bool OutputFile::write(const std::string& bytes, std::string& fault) {
    FILE* file = std::fopen(aside.c_str(), "wb");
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
    return true;
}

bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& fault) {
    OutputFile out;
    return out.open(path, fault) && out.write(bytes, fault) && out.commit(fault);
}

namespace {

// Where a file's new contents go: the file a link leads to.
bool rewriteTarget(const std::string& path, std::string& target, struct stat& status, std::string& fault) {
    target = path;
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code error;
        target = std::filesystem::canonical(path, error).string();
        if (error) {
            fault = cannotWrite(path, error.message());
            return false;
        }
    }
    if (::stat(target.c_str(), &status) != 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    return true;
}

} // namespace

bool rewriteOutputFile(const std::string& path, const std::string& bytes, std::string& fault) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return writeOutputFile(path, bytes, fault);
    std::string target;
    if (!rewriteTarget(path, target, status, fault)) return false;
    // A folder is refused, a device written directly, as any output is.
    if (!S_ISREG(status.st_mode)) return writeOutputFile(target, bytes, fault);
    if (::access(target.c_str(), W_OK) != 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        fault = cannotWrite(path, "the file is read-only");
        return false;
    }
    OutputFile out;
    if (!out.open(target, fault) || !out.write(bytes, fault)) return false;
    // Only root may give a file away; anyone may keep a group of their
    // own. A file that is not given its owner keeps no set-id bit.
    if (::fchown(out.descriptor(), status.st_uid, status.st_gid) != 0) {
        status.st_mode &= ~mode_t(S_ISUID);
        if (::fchown(out.descriptor(), uid_t(-1), status.st_gid) != 0) status.st_mode &= ~mode_t(S_ISGID);
    }
    if (::fchmod(out.descriptor(), status.st_mode & 07777) != 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    return out.commit(fault);
}

bool moveOutputFile(const std::string& from, const std::string& path, std::string& fault) {
    if (::rename(from.c_str(), path.c_str()) == 0) return true;
    // Across file systems (EXDEV), and whatever else stopped the rename:
    // the copy's own steps then say what is wrong with the place.
    OutputFile out;
    if (!out.open(path, fault)) return false;
    std::error_code error;
    std::filesystem::copy_file(from, out.asidePath(), std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        fault = cannotWrite(path, error.message());
        return false;
    }
    if (!out.commit(fault)) return false;
    ::unlink(from.c_str());
    return true;
}

OutputFile* OutputSet::add(const std::string& path, std::string& fault, OutputFile::Aside kind) {
    auto file = std::make_unique<OutputFile>();
    if (!file->open(path, fault, kind)) return nullptr;
    files.push_back(std::move(file));
    return files.back().get();
}

bool OutputSet::add(const std::string& path, const std::string& bytes, std::string& fault, OutputFile::Aside kind) {
    OutputFile* file = add(path, fault, kind);
    if (file != nullptr && file->write(bytes, fault)) return true;
    if (file != nullptr) {
        files.pop_back();
    }
    return false;
}

bool OutputSet::checkPlace(std::string& fault) const {
    for (const auto& file : files)
        if (!file->checkPlace(fault)) return false;
    return true;
}

namespace {

// A file of a set as commit found it: what was at its name, kept under a
// second name until the whole set is in place, and the file that took it.
struct Replaced {
    std::string kept; // empty when nothing was there
    struct stat was {};
    struct stat now {};
    bool placed = false;
    bool movedAway = false; // kept by renaming it, where no hard link could be made
};

// The stop signals held back while a set is renamed in, so that a Ctrl-C
// lands before the first rename or after the last.
class StopsHeld {
public:
    StopsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    }
    ~StopsHeld() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t before{};
};

// The entry at name in the folder is still the one seen: never a file
// someone put there since.
bool stillThere(int folderFd, const std::string& name, const struct stat& seen) {
    struct stat now {};
    return ::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, seen);
}

} // namespace

bool OutputSet::commit(std::string& fault) {
    const StopsHeld held;
    if (!checkPlace(fault)) {
        discard();
        return false;
    }
    std::vector<Replaced> replaced(files.size());
    const auto undo = [&](std::string& why) {
        for (size_t i = files.size(); i-- > 0;) {
            const OutputFile& file = *files[i];
            const Replaced& r = replaced[i];
            if (r.placed && r.kept.empty() && stillThere(file.folderFd, file.name, r.now))
                ::unlinkat(file.folderFd, file.name.c_str(), 0);
            else if ((r.placed || r.movedAway) && stillThere(file.folderFd, r.kept, r.was))
                ::renameat(file.folderFd, r.kept.c_str(), file.folderFd, file.name.c_str());
            else if (!r.kept.empty() && stillThere(file.folderFd, r.kept, r.was))
                ::unlinkat(file.folderFd, r.kept.c_str(), 0);
        }
        fault = why;
        discard();
        return false;
    };
    // What each file replaces, held by a second name: a hard link, so that
    // the file's own name never goes missing meanwhile. Links are never
    // followed: a link at the name is kept as the link it is.
    for (size_t i = 0; i < files.size(); ++i) {
        const OutputFile& file = *files[i];
        Replaced& r = replaced[i];
        if (file.direct || ::fstatat(file.folderFd, file.name.c_str(), &r.was, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string stem = "." + std::filesystem::path(file.name).stem().string().substr(0, 40);
        int error = EEXIST;
        while (error == EEXIST) {
            const std::string candidate = nameWithin(stem, "." + randomPart(8) + ".old", "", nameLimit(file.folderFd));
            if (::linkat(file.folderFd, file.name.c_str(), file.folderFd, candidate.c_str(), 0) == 0) {
                r.kept = candidate;
                error = 0;
            } else if (errno != EEXIST && errno != ENOENT &&
                       ::renameat2(file.folderFd, file.name.c_str(), file.folderFd, candidate.c_str(),
                                   RENAME_NOREPLACE) == 0) {
                // A file system without hard links, or a file the system
                // will not link for us: its name is empty until the new
                // file takes it.
                r.kept = candidate;
                r.movedAway = true;
                error = 0;
            } else {
                error = errno;
            }
        }
        // Gone since it was seen: there is nothing to put back.
        if (error == ENOENT) continue;
        if (error != 0) {
            std::string why = cannotWrite(file.path, reason(error));
            return undo(why);
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        OutputFile& file = *files[i];
        Replaced& r = replaced[i];
        const bool direct = file.direct;
        std::string why;
        if (!file.place(why)) return undo(why);
        r.placed = !direct;
        if (!direct && ::fstat(file.fd, &r.now) != 0) r.placed = false;
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (!replaced[i].kept.empty() && stillThere(files[i]->folderFd, replaced[i].kept, replaced[i].was))
            ::unlinkat(files[i]->folderFd, replaced[i].kept.c_str(), 0);
    discard();
    return true;
}

void OutputSet::discard() { files.clear(); }
