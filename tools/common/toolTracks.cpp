/*
 * Loads track files and takes values from them at one time; the reader for the numbered set goes
 * through the one for any name, so a fault reads alike from both.
 */
#include "toolTracks.h"

#include <filesystem>

#include "syncSource.h"
#include "toolFiles.h"

bool readAnyTrackFile(const std::string& path, std::vector<SyncKey>& keys, std::string& fault) {
    std::string reason;
    if (!checkReadable(path, fault)) {
        return false;
    }
    if (!readTrackFileAt(path, keys, reason)) {
        fault = cannotRead(path, reason);
        return false;
    }
    return true;
}

bool readPieceTrackValues(const std::string& folder, float seconds, const std::array<bool, trackCount>& wanted,
                          std::array<float, trackCount>& values, std::string& fault) {
    // Works in order and stops at the first failure, so values before it may already be replaced.
    // Index 0 is s1.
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
