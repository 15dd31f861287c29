#include "toolTracks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "syncSource.h"
#include "toolFiles.h"

namespace {

// The loader composes BASE_TRACK.track; this opens the file asked for
// instead, whatever its name. Loads are not re-entrant anyway.
const char* requestedFile = nullptr;

FILE* openRequestedFile(const char*, const char* mode) { return syncOpenRegularFile(requestedFile, mode); }

} // namespace

bool readAnyTrackFile(const std::string& path, std::vector<SyncKey>& keys, std::string& fault) {
    if (!checkReadable(path, fault)) {
        return false;
    }
    char base[] = "file";
    char name[] = "track";
    SyncTrackSet set = {base, nullptr, 0, openRequestedFile, std::fread, std::fclose};
    SyncTrack track = {name, nullptr, 0};
    requestedFile = path.c_str();
    int read = readTrackFile(&set, &track);
    requestedFile = nullptr;
    if (read != 0) {
        fault = cannotRead(path, "not a complete track file (its key count and its length do not agree)");
        return false;
    }
    keys.assign(track.keys, track.keys + track.keyCount);
    std::free(track.keys);
    return true;
}

float pieceTrackValue(const SyncTrack& track, float seconds) {
    return float(trackValue(&track, double(seconds) * rowRate));
}

bool readPieceTrackValues(const std::string& folder, float seconds, const std::array<bool, trackCount>& wanted,
                          std::array<float, trackCount>& values, std::string& fault) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (!wanted[i]) {
            continue;
        }
        SyncSourceTrack track{"s" + std::to_string(i + 1), {}, 0};
        std::string path = (std::filesystem::path(folder) / trackFileName(trackSetName, track.name)).string();
        if (!readAnyTrackFile(path, track.keys, fault)) {
            return false;
        }
        values[i] = pieceTrackValue(trackView(track), seconds);
    }
    return true;
}
