/*
 * Turns keys into the bytes of a track file and reads such files back through the player's own
 * loader. For reading, a throwaway set carries an open hook that ignores the composed name, opens
 * the path held in `requested` and records the outcome there for the error message.
 */
#include "syncSource.h"
#include "syncWords.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Lowest byte first: 16 in four bytes becomes 10 00 00 00 (hex).
void appendLittleEndian(std::string& bytes, std::uint32_t word, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xffu));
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
    // Saved at once, as later library calls may overwrite errno.
    requested.fault = file != nullptr ? 0 : errno;
    return file;
}

} // namespace

std::string trackFileName(const std::string& baseName, const std::string& trackName) {
    return baseName + "_" + trackName + ".track";
}

std::string encodeTrackFile(const std::vector<SyncKey>& keys) {
    std::string bytes;
    // Count, then row, value and kind (4 + 4 + 1) per key: two keys take 22 bytes.
    bytes.reserve(4 + 9 * keys.size());
    appendLittleEndian(bytes, static_cast<std::uint32_t>(keys.size()), 4);
    for (const SyncKey& key : keys) {
        appendLittleEndian(bytes, static_cast<std::uint32_t>(key.row), 4);
        appendLittleEndian(bytes, piece::bit_cast<std::uint32_t>(key.value), 4);
        appendLittleEndian(bytes, static_cast<std::uint32_t>(key.interpolation), 1);
    }
    return bytes;
}

bool readTrackFileAt(const std::string& path, std::vector<SyncKey>& keys, std::string& reason) {
    char base[] = "file";
    char name[] = "track";
    SyncTrackSet set = {base, nullptr, 0, openRequestedFile, std::fread, std::fclose};
    SyncTrack track = {name, nullptr, 0};
    // Must come before the load, which reads the path through the hook.
    requested = {path.c_str(), false, 0};
    int read = readTrackFile(&set, &track);
    if (read != 0) {
        reason = requested.opened            ? "not a complete track file (its key count and its length do not agree)"
                 : requested.fault == EINVAL ? "not a regular file"
                                             : std::strerror(requested.fault);
        return false;
    }
    // The loader's array is malloc'ed, so it is copied, then freed; an empty track gives null and
    // 0, which clears keys.
    keys.assign(track.keys, track.keys + track.keyCount);
    std::free(track.keys);
    return true;
}
