// Live sources: the piece's tracks and pass programs taken from files that
// an author edits while the piece runs.
//
//   LiveTracks tracks;                          // after the application's setup
//   std::vector<std::string> messages;
//   if (tracks.load("tracks/sync.tracks", messages)) ...;   // update() reads them now
//
//   LiveProgram program{"ofxFrontSide", "overlay.frag", &app.overlay};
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
    // The same from a text, named path in messages: a source as an edit
    // will make it, shown before it is written.
    bool loadText(const std::string& text, const std::string& path, std::vector<std::string>& messages);
    // The tracks as last loaded with one key of a track changed, as a drag
    // holds it: no text is made or read again, which on a long source would
    // take longer than a frame. The key must keep its place among its
    // track's rows. False when the track has no key at index.
    bool showKey(const std::string& track, size_t index, const SyncKey& key);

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
    // The compiler's faults come as PATH:LINE: message, warnings left out.
    LoadResult load(std::vector<std::string>& messages);
    // The faults of the last load; empty once the file is mended (whoever
    // shows them says so).
    std::vector<std::string> faults;
};

// A compiler's text as faults of the program file: "0:168(36): error: x"
// (and the like) becomes "PATH:168: error: x"; warnings are left out.
std::vector<std::string> programFaults(const std::string& path, const std::string& compilerText);

// The pass of the application with that class name, or null.
ofxFXObject* passNamed(ofApp& app, std::string_view name);
