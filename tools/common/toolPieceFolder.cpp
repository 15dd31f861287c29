/*
 * Settles which folder holds the track files, then tells what is wrong with the files in it. A
 * folder given by the caller is checked and made absolute; otherwise the path comes from the
 * toolPlaces entry for the tool, taken from the executable's folder. The track checks look at the
 * names in trackNames one by one, and return either a fault or warnings as text.
 */
#include "toolPieceFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ofDataPath.h"
#include "pieceConstants.h"
#include "syncSource.h"
#include "toolFiles.h"
#include "toolPlaces.h"
#include "toolTracks.h"

namespace fs = std::filesystem;

namespace {
// Null for a tool that the table lacks; each caller then has a fallback of its own.
const ToolPlaces* placesOf(const std::string& tool) {
    for (const ToolPlaces& places : toolPlaces)
        if (tool == places.tool) return &places;
    return nullptr;
}

std::string fromExecutable(const char* relative) {
    // The ".." parts are resolved in the text alone, without asking the disk: "../../bin" from
    // /p/build/tools gives /p/bin.
    return (fs::path(ofExecutableDir()) / relative).lexically_normal().string();
}

// A lone "/" stays, as the root would otherwise become an empty path.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string trackFile(const std::string& folder, const char* track) {
    return (fs::path(folder) / trackFileName(trackSetName, track)).string();
}

// A link to nothing is a file missing, as the loader finds it.
bool holdsTrackFile(const std::string& folder, const char* track) {
    std::error_code ignored;
    // With an error code given, exists returns false instead of throwing, so a folder that cannot
    // be searched counts as one without the file.
    return fs::exists(trackFile(folder, track), ignored);
}
} // namespace

std::string buildPieceFolder(const std::string& tool) {
    const ToolPlaces* places = placesOf(tool);
    return withoutTrailingSlash(places ? fromExecutable(places->pieceFolder) : ofExecutableDir());
}

std::string projectTrackSource(const std::string& tool) {
    const ToolPlaces* places = placesOf(tool);
    return places ? fromExecutable(places->trackSource) : "tracks/sync.tracks";
}

std::string buildCapture(const std::string& tool) {
    const ToolPlaces* places = placesOf(tool);
    return places ? fromExecutable(places->capture) : "";
}

bool findPieceFolder(const ToolCommandLine& line, PieceFolder& piece, std::string& fault) {
    std::optional<std::string> given;
    if (line.has(pieceFolderOption.name)) given = line.value(pieceFolderOption.name);
    return findPieceFolder(line.tool, given, piece, fault);
}

bool findPieceFolder(const std::string& tool, const std::optional<std::string>& given, PieceFolder& piece,
                     std::string& fault) {
    if (!given) {
        // Not checked here: a build folder that does not exist is noticed only when its files are
        // looked for.
        piece.path = buildPieceFolder(tool);
        return true;
    }
    std::error_code error;
    const fs::file_status status = fs::status(*given, error);
    if (error || !fs::is_directory(status)) {
        // When the path exists but is not a folder, status sets no error, so the reason is
        // supplied here.
        fault = cannotRead(*given, error ? error.message() : std::strerror(ENOTDIR));
        return false;
    }
    // From /w, "runs/../piece/" becomes /w/piece, which stays right if the current folder changes
    // later.
    piece.path = withoutTrailingSlash(fs::absolute(*given).lexically_normal().string());
    return true;
}

std::optional<std::string> noTrackFileFault(const std::string& folder) {
    for (const char* track : trackNames)
        if (holdsTrackFile(folder, track)) return std::nullopt;
    return "no track file (" + trackFileName(trackSetName, trackNames[0]) + " to " +
           trackFileName(trackSetName, trackNames[trackCount - 1]) + ") in " + folder +
           ": name the piece's folder with --piece DIR, or give --no-tracks for every track at 0";
}

std::vector<std::string> missingTrackFileWarnings(const std::string& folder) {
    std::vector<std::string> warnings;
    for (const char* track : trackNames)
        if (!holdsTrackFile(folder, track))
            warnings.push_back("warning: no " + trackFileName(trackSetName, track) + " in " + folder + ", so " + track +
                               " gives 0");
    return warnings;
}

std::optional<std::string> unreadableTrackFileFault(const std::string& folder) {
    for (const char* track : trackNames) {
        std::vector<SyncKey> keys;
        std::string fault;
        // A missing file is passed over, and the keys read are dropped: only whether the read
        // succeeds matters here.
        if (holdsTrackFile(folder, track) && !readAnyTrackFile(trackFile(folder, track), keys, fault)) return fault;
    }
    return std::nullopt;
}

std::optional<std::string> trackFilesFault(const std::string& folder) {
    // Asked first, because the second check skips missing files and so finds no fault in an empty
    // folder.
    if (std::optional<std::string> none = noTrackFileFault(folder)) return none;
    return unreadableTrackFileFault(folder);
}
