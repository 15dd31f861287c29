/*
 * Collects finished files in a hidden folder inside the output folder, then renames them to their
 * final names or moves the hidden folder beside the output. Opening sets staging, and addFile
 * records a name only once its file is whole. commit, commitBeside and discard each empty staging,
 * which marks the files as no longer this object's to remove. made remembers that the output
 * folder itself was created here, so cleanup may take it away again.
 */
#include "outputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Does nothing after a successful commit or a commitBeside: staging is empty by then and made is
// false, or the folder was written in place.
OutputFolder::~OutputFolder() { discard(); }

bool OutputFolder::makeFolder(const std::string& given, std::string& fault) {
    // Must come before folder is overwritten, since discard uses the old path to remove what an
    // earlier open left.
    discard();
    folder = given;
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::error_code error;
    // parent_path() only strips the closing slash: "out/frames/" gives "out/frames". Asked before
    // create_directories, as afterwards the folder is there either way. Parents created on the way
    // are not tracked and stay.
    made = !fs::exists(fs::symlink_status(fs::path(folder).parent_path(), error));
    fs::create_directories(folder, error);
    if (error) {
        fault = cannotWrite(folder, error.message());
        made = false;
        return false;
    }
    return true;
}

bool OutputFolder::checkOpen(const std::string& given, std::string& fault) {
    fs::path nearest = fs::path(given).lexically_normal();
    if (nearest.filename().empty()) nearest = nearest.parent_path();
    struct stat status {};
    // Up to what is there: what create_directories would make below it.
    while (!nearest.empty() && ::stat(nearest.c_str(), &status) != 0 && errno == ENOENT)
        nearest = nearest.parent_path();
    // Empty when no part of a relative path exists: "a/b" goes to "a", then to "", so the current
    // folder is tested.
    const std::string at = nearest.empty() ? "." : nearest.string();
    const bool reached = ::stat(at.c_str(), &status) == 0;
    // As create_directories says it: a file at the folder's name exists.
    int why = !reached ? errno : !S_ISDIR(status.st_mode) ? EEXIST : 0;
    // Making an entry in a folder needs both write and search permission; AT_EACCESS tests the
    // effective user, as mkdir would.
    if (why == 0 && ::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0) why = errno;
    if (why != 0) fault = cannotWrite(given, std::strerror(why));
    return why == 0;
}

bool OutputFolder::open(const std::string& given, const std::string& prefix, std::string& fault) {
    if (!makeFolder(given, fault)) return false;
    inPlace = false;
    // Inside the output folder, so that commit can normally rename within one file system. mkdtemp
    // fills in the X's in this string.
    std::string pattern = folder + "." + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fault = cannotWrite(folder, std::strerror(errno));
        discard();
        return false;
    }
    staging = pattern + "/";
    return true;
}

bool OutputFolder::openInPlace(const std::string& given, std::string& fault) {
    if (!makeFolder(given, fault)) return false;
    inPlace = true;
    staging = folder;
    return true;
}

bool OutputFolder::openFile(const std::string& name, OutputFile& out, std::string& fault) {
    // The folder's names are its files', whatever is at them now.
    return out.openReplacing(staging + name, fault);
}

bool OutputFolder::addFile(const std::string& name, OutputFile& out, std::string& fault) {
    if (!out.commit(fault)) return false;
    added.push_back(name);
    return true;
}

bool OutputFolder::checkPlace(std::string& fault) const {
    struct stat status {};
    if (inPlace) return true;
    if (::stat(staging.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        fault = cannotWrite(folder, "it was removed or moved away while " + filesAre + " were written");
        return false;
    }
    // Found here before any file has moved; in commit it would stop the set partway.
    for (const std::string& name : added)
        if (::stat((folder + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            fault = cannotWrite(folder + name, std::strerror(EISDIR));
            return false;
        }
    return true;
}

bool OutputFolder::commit(std::string& fault, size_t& moved) {
    moved = 0;
    if (staging.empty() || inPlace) {
        moved = added.size();
        staging.clear();
        return true;
    }
    for (; moved < added.size(); ++moved) {
        const std::string& name = added[moved];
        if (::rename((staging + name).c_str(), (folder + name).c_str()) != 0) {
            // With a, b, c added and b failing, moved is 1 and added becomes b, c. Emptying
            // staging keeps discard from deleting those two.
            fault = cannotWrite(folder + name, std::strerror(errno));
            // Those not moved stay where they are, for the caller to say so.
            added.erase(added.begin(), added.begin() + long(moved));
            kept = staging;
            staging.clear();
            made = false;
            return false;
        }
    }
    ::rmdir(staging.c_str());
    staging.clear();
    made = false;
    return true;
}

void OutputFolder::commitBeside(const std::string& tag, std::string& placed) {
    if (inPlace || staging.empty()) {
        placed = folder;
        staging.clear();
        return;
    }
    const fs::path bare = fs::path(folder).parent_path();
    const fs::path parent = bare.parent_path();
    const std::string from = fs::path(staging).parent_path().string();
    // Stands if no name can be taken, so the caller still learns where the files are.
    placed = staging;
    const auto besideIt = [&](const std::string& name) {
        return (parent.empty() ? fs::path(name) : parent / name).string();
    };
    std::string taken;
    const int error = takeNameBeside(
        bare.filename().string(), tag, "", 255,
        [&](const std::string& name) {
            const std::string candidate = besideIt(name);
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return 0;
            // EEXIST makes takeNameBeside try the next name; any other error ends the search.
            if (errno == EEXIST || errno == ENOTEMPTY) return EEXIST;
            if (errno != EINVAL) return errno;
            // A file system without RENAME_NOREPLACE: a name that nothing has.
            struct stat there {};
            if (::lstat(candidate.c_str(), &there) == 0) return EEXIST;
            if (errno != ENOENT) return errno;
            // EEXIST from this rename is turned into EINVAL so that the search stops here.
            return ::rename(from.c_str(), candidate.c_str()) == 0 ? 0 : (errno == EEXIST ? EINVAL : errno);
        },
        taken);
    if (error == 0) placed = besideIt(taken) + "/";
    staging.clear();
    // "frames.partial/" does not begin with "frames/", so the emptied folder can go;
    // "frames/.capture-XXXXXX/" does, and the folder still holds the files.
    if (made && placed.rfind(folder, 0) != 0) ::rmdir(bare.c_str());
    made = false;
}

void OutputFolder::discard() {
    if (inPlace) {
        staging.clear();
        added.clear();
        inPlace = false;
        return;
    }
    if (!staging.empty()) {
        for (const std::string& name : added) ::unlink((staging + name).c_str());
        ::rmdir(staging.c_str());
        staging.clear();
        added.clear();
    }
    // rmdir refuses a folder that is not empty, so anything others put there survives.
    if (made) ::rmdir(fs::path(folder).parent_path().c_str());
    made = false;
}
