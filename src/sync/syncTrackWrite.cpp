// The track files of a source, written as a set: the tools write them; the
// page in the browser only reads them, and is built without this file.
#include "outputFile.h"
#include "syncSource.h"

#include <filesystem>

bool writeTrackFiles(const SyncSource& source, const std::string& directory, std::string& error) {
    std::error_code fault;
    std::filesystem::create_directories(directory, fault);
    if (fault) {
        error = cannotWrite(directory, fault.message());
        return false;
    }
    // All files are replaced, or none.
    OutputSet files;
    for (const SyncSourceTrack& track : source.tracks) {
        const std::string path =
            (std::filesystem::path(directory) / trackFileName(source.baseName, track.name)).string();
        if (!files.add(path, encodeTrackFile(track.keys), error)) return false;
    }
    return files.commit(error);
}
