// Live sources: the piece's tracks and pass programs taken from files that
// an author edits while the piece runs.
//
//   LiveTracks tracks;                          // after the application's setup
//   std::vector<std::string> messages;
//   if (tracks.load("tracks/sync.tracks", messages)) ...;   // update() reads them now
//
//   LiveProgram program{"ofxFrontSide", "overlay.frag", &app.ofxFrontSide};
//   if (program.load(messages) == LoadResult::applied) ...;
//
// A file that cannot be read, a track source with errors and a program that
// does not compile all leave what was there before; messages say why, a
// source's faults as "FILE:LINE: message".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ofApp.h"
#include "syncSource.h"

enum class LoadResult { applied, unchanged, failed };

// The tracks that update() reads (syncTracks), rebuilt from a track source
// by the tracks tool's reader, matched by name. A track the source lacks
// has no keys, as a missing track file has.
class LiveTracks {
public:
    // Takes the names of the tracks as the application's setup made them.
    LiveTracks();
    LiveTracks(const LiveTracks&) = delete;
    LiveTracks& operator=(const LiveTracks&) = delete;

    // On success the globals point to the new tracks; also notes the tracks
    // the source lacks and a base name that is not the set's.
    bool load(const std::string& path, std::vector<std::string>& messages);

private:
    std::array<std::string, trackCount> names;
    SyncSource source;
    std::array<SyncTrack, trackCount> tracks{};
    std::array<SyncSourceTrack, trackCount> missing;
};

// One pass's fragment program, read from a file.
struct LiveProgram {
    std::string pass;
    std::string path;
    ofxFXObject* target = nullptr;

    // unchanged when the file holds the program the pass already runs.
    LoadResult load(std::vector<std::string>& messages);
};

// The pass of the application with that class name, or null.
ofxFXObject* passNamed(ofApp& app, std::string_view name);
