/*
 * Checks inputs and puts outputs in place by way of a temporary file and a rename.
 * ToolOutput::open creates that aside file and registers its path in a slot of a static table,
 * commit renames it and frees the slot, and the destructor unlinks whatever was not committed. The
 * signal handler walks the same table, so a slot must be marked in use only while its path is
 * complete. writeToolFile runs the whole sequence for bytes already in memory.
 */
#include "toolFiles.h"

#include "ofFileCheck.h"
#include "toolCommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The aside files that Ctrl-C removes. The handler may only read plain
// memory and call unlink, so the paths are held in fixed buffers.
constexpr int asideSlots = 8;
constexpr size_t longestAside = 4096;
std::array<std::array<char, longestAside>, asideSlots> asideFiles{};
std::array<std::atomic<bool>, asideSlots> asideInUse{};

// Returns -1 when the path with its terminating zero does not fit or all slots are taken. The
// output still goes ahead then, and releaseAside ignores the -1.
int holdAside(const std::string& path) {
    if (path.size() >= longestAside) {
        return -1;
    }
    for (int i = 0; i < asideSlots; ++i) {
        if (!asideInUse[size_t(i)].load()) {
            std::memcpy(asideFiles[size_t(i)].data(), path.c_str(), path.size() + 1);
            // Set after the copy: a signal arriving between the two must not find a slot marked in
            // use with half a path in it.
            asideInUse[size_t(i)].store(true);
            return i;
        }
    }
    return -1;
}

void releaseAside(int slot) {
    if (slot >= 0) {
        asideInUse[size_t(slot)].store(false);
    }
}

extern "C" void removeAsideFilesAndStop(int signal) {
    for (int i = 0; i < asideSlots; ++i) {
        if (asideInUse[size_t(i)].load()) {
            ::unlink(asideFiles[size_t(i)].data());
        }
    }
    // With the default action back, the raised signal ends the process itself, so the parent sees
    // a death by signal and not an ordinary exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string reason(int error) {
    return std::strerror(error);
}

}  // namespace

std::string cannotRead(const std::string& path, const std::string& why) {
    return "cannot read " + path + ": " + why;
}

std::string cannotWrite(const std::string& path, const std::string& why) {
    return "cannot write " + path + ": " + why;
}

bool checkReadable(const std::string& path, std::string& fault) {
    std::string why = ofCheckRegularFile(path);
    if (!why.empty()) {
        fault = cannotRead(path, why);
        return false;
    }
    return true;
}

// A commit that succeeded has emptied aside, so nothing is removed. After a failed commit aside is
// still set and the file goes here.
ToolOutput::~ToolOutput() {
    if (!aside.empty() && !direct) {
        ::unlink(aside.c_str());
        releaseAside(slot);
    }
}

bool ToolOutput::open(const std::string& wanted, std::string& fault) {
    namespace fs = std::filesystem;
    path = wanted;
    struct stat status {};
    bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        fault = cannotWrite(path, reason(EISDIR));
        return false;
    }
    // A device or a pipe (/dev/null, /dev/stdout) is written to as it is:
    // renaming a file over it would replace it.
    if (exists && !S_ISREG(status.st_mode)) {
        aside = path;
        direct = true;
        return true;
    }
    fs::path place(path);
    // For out/plot.svg and process 4242 this gives out/.plot.part4242.svg. The same folder keeps
    // the later rename within one file system.
    std::string name = "." + place.stem().string() + ".part" + std::to_string(::getpid()) + place.extension().string();
    std::string candidate = (place.parent_path() / name).string();
    // O_EXCL refuses a name that already exists, so no other file is truncated or later removed as
    // ours.
    int file = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    ::close(file);
    // Set only once the file exists, so a failed open leaves the destructor nothing to unlink.
    aside = candidate;
    slot = holdAside(aside);
    return true;
}

bool ToolOutput::commit(std::string& fault) {
    if (direct) {
        aside.clear();
        return true;
    }
    if (::rename(aside.c_str(), path.c_str()) != 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    releaseAside(slot);
    aside.clear();
    return true;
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
    // Kept before fclose, which may change errno.
    int error = errno;
    // Buffered bytes may reach the disk only here, so a full disk can first show at the close. An
    // earlier write error keeps its own reason.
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
    // Cleared so that a write that failed earlier, seen only through ferror, is not given an
    // unrelated reason.
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int fault = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return code;
    }
    toolInputError(tool, cannotWrite("stdout", fault != 0 ? reason(fault) : "a write failed"));
    // Only success turns into 1; a tool that already failed keeps its code.
    return code == toolDone ? toolBadInput : code;
}

void stopOnInterrupt() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) {
            continue;  // started in the background by a shell that wants it so
        }
        struct sigaction action {};
        action.sa_handler = removeAsideFilesAndStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}
