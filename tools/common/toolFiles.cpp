#include "toolFiles.h"

#include "ofFileCheck.h"
#include "toolCommandLine.h"
#include "toolInterrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

std::string reason(int error) { return std::strerror(error); }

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

ToolOutput::~ToolOutput() {
    if (!aside.empty() && !direct) {
        ::unlink(aside.c_str());
        releaseAsideFile(slot);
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
    std::string name = "." + place.stem().string() + ".part" + std::to_string(::getpid()) + place.extension().string();
    std::string candidate = (place.parent_path() / name).string();
    int file = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
        fault = cannotWrite(path, reason(errno));
        return false;
    }
    ::close(file);
    aside = candidate;
    slot = holdAsideFile(aside);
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
    releaseAsideFile(slot);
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
