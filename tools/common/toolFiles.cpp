/*
 * Checks that an input can be read and that stdout was written whole, wording both faults alike.
 */
#include "toolFiles.h"

#include "ofFileCheck.h"
#include "toolCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string reason(int error) { return std::strerror(error); }

} // namespace

std::string cannotRead(const std::string& path, const std::string& why) { return "cannot read " + path + ": " + why; }

bool checkReadable(const std::string& path, std::string& fault) {
    std::string why = ofCheckRegularFile(path);
    if (!why.empty()) {
        fault = cannotRead(path, why);
        return false;
    }
    return true;
}

int toolFinishStdout(const std::string& tool, int code) {
    // Cleared so that a failure only ferror remembers gets "a write failed", not an older call's
    // reason.
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int fault = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return code;
    }
    toolInputError(tool, cannotWrite("stdout", fault != 0 ? reason(fault) : "a write failed"));
    // A code that already tells of a failure is kept.
    return code == toolDone ? toolBadInput : code;
}
