#include "syncSource.h"
#include "syncWords.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void appendLittleEndian(std::string& bytes, std::uint32_t word, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xffu));
    }
}

// A new file of its own in the directory, under a short name: the name of
// the file it becomes may be as long as the system allows.
bool writeAside(const std::filesystem::path& directory, const std::string& bytes, std::filesystem::path& aside) {
    std::string pattern = (directory / ".track.XXXXXX").string();
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        return false;
    }
    aside = pattern;
    // mkstemp makes the file private; a track file gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        ::close(descriptor);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    int fault = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        fault = errno;
    }
    errno = fault;
    return written;
}

// One file of a build: written aside, then renamed into place; the file it
// replaces is kept by a second name until the whole build is in place.
struct Placement {
    std::filesystem::path final;
    std::filesystem::path aside;
    std::filesystem::path previous; // empty when there was no file before
};

void keepPrevious(Placement& placement) {
    std::string pattern = (placement.final.parent_path() / ".track.old.XXXXXX").string();
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        return;
    }
    ::close(descriptor);
    // A hard link keeps the old file whole while its name is reused.
    ::unlink(pattern.c_str());
    if (::link(placement.final.c_str(), pattern.c_str()) == 0) {
        placement.previous = pattern;
    }
}

void removeAsides(const std::vector<Placement>& placements) {
    for (const Placement& placement : placements) {
        ::unlink(placement.aside.c_str());
        if (!placement.previous.empty()) {
            ::unlink(placement.previous.c_str());
        }
    }
}

// Puts back what the first count renames replaced.
void undoPlacements(std::vector<Placement>& placements, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        const Placement& placement = placements[i];
        if (placement.previous.empty()) {
            ::unlink(placement.final.c_str());
        } else if (::rename(placement.previous.c_str(), placement.final.c_str()) == 0) {
            placements[i].previous.clear();
        }
    }
}

// The loader composes BASE_TRACK.track; this opens the file asked for
// instead, whatever its name, and notes why it could not. Loads are not
// re-entrant anyway.
struct RequestedFile {
    const char* path;
    bool opened;
    int fault;
} requested = {nullptr, false, 0};

FILE* openRequestedFile(const char*, const char* mode) {
    FILE* file = syncOpenRegularFile(requested.path, mode);
    requested.opened = file != nullptr;
    requested.fault = file != nullptr ? 0 : errno;
    return file;
}

} // namespace

std::string trackFileName(const std::string& baseName, const std::string& trackName) {
    return baseName + "_" + trackName + ".track";
}

std::string encodeTrackFile(const std::vector<SyncKey>& keys) {
    std::string bytes;
    bytes.reserve(4 + 9 * keys.size());
    appendLittleEndian(bytes, static_cast<std::uint32_t>(keys.size()), 4);
    for (const SyncKey& key : keys) {
        appendLittleEndian(bytes, static_cast<std::uint32_t>(key.row), 4);
        appendLittleEndian(bytes, piece::bit_cast<std::uint32_t>(key.value), 4);
        appendLittleEndian(bytes, static_cast<std::uint32_t>(key.interpolation), 1);
    }
    return bytes;
}

bool writeTrackFiles(const SyncSource& source, const std::string& directory, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code fault;
    fs::create_directories(directory, fault);
    if (fault) {
        error = directory + ": cannot be made: " + fault.message();
        return false;
    }
    // Every file is written aside first; only when all are complete are they
    // renamed into place, and if one rename fails the ones before it are
    // undone: all files are replaced, or none.
    std::vector<Placement> placements;
    for (const SyncSourceTrack& track : source.tracks) {
        Placement& placement = placements.emplace_back();
        placement.final = fs::path(directory) / trackFileName(source.baseName, track.name);
        if (!writeAside(directory, encodeTrackFile(track.keys), placement.aside)) {
            error = placement.final.string() + ": cannot be written: " + std::strerror(errno);
            removeAsides(placements);
            return false;
        }
    }
    for (Placement& placement : placements) {
        keepPrevious(placement);
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (::rename(placements[i].aside.c_str(), placements[i].final.c_str()) != 0) {
            error = placements[i].final.string() + ": cannot be written: " + std::strerror(errno);
            undoPlacements(placements, i);
            removeAsides(placements);
            return false;
        }
    }
    removeAsides(placements);
    return true;
}

bool readTrackFileAt(const std::string& path, std::vector<SyncKey>& keys, std::string& reason) {
    char base[] = "file";
    char name[] = "track";
    SyncTrackSet set = {base, nullptr, 0, openRequestedFile, std::fread, std::fclose};
    SyncTrack track = {name, nullptr, 0};
    requested = {path.c_str(), false, 0};
    int read = readTrackFile(&set, &track);
    if (read != 0) {
        reason = requested.opened            ? "not a complete track file (its key count and its length do not agree)"
                 : requested.fault == EINVAL ? "not a regular file"
                                             : std::strerror(requested.fault);
        return false;
    }
    keys.assign(track.keys, track.keys + track.keyCount);
    std::free(track.keys);
    return true;
}
