// Track sources: the text form of a set of track files, as written by hand
// and by `tracks dump`, and the writing of the binary files from it.
//
//   SyncSource source;
//   std::vector<std::string> errors;
//   if (readTrackSource("tracks/sync.tracks", source, errors))
//       writeTrackFiles(source, "bin", error);   // bin/sync_s1.track, ...
//
// The text, one statement a line, '#' starting a comment:
//   base sync              (once; the default is "sync")
//   track s1               (starts a track; its keys follow)
//   16  1.5  linear        (row, value, kind)
//   12.5s  -3  hold        (a row given in seconds, 16 rows a second)
#pragma once

#include "pieceConstants.h"
#include "sync.h"

#include <string>
#include <string_view>
#include <vector>

struct SyncSourceTrack {
    std::string name;
    std::vector<SyncKey> keys;
    int line = 0;                // where the track starts in its source, 0 if read from a file
    std::vector<int> keyLines{}; // the line of each key, as line; empty if read from a file
};

struct SyncSource {
    std::string baseName = "sync";
    std::vector<SyncSourceTrack> tracks;
};

// Parses a source. Every fault is reported as "FILE:LINE: message"; on any
// fault the result is false and the source must not be used.
bool parseTrackSource(std::string_view text, const std::string& fileName, SyncSource& source,
                      std::vector<std::string>& errors);

// Reads and parses a source file.
bool readTrackSource(const std::string& path, SyncSource& source, std::vector<std::string>& errors);

// The source text of a set of tracks; parsing it gives the same keys back,
// every value to the bit.
std::string formatTrackSource(const SyncSource& source);

// Edits of a source's text, one line each: every other line stays as it
// was, byte for byte, and so do the comments, the spacing and the way a row
// is written (rows or seconds) of the line edited, as far as the new words
// allow. Each line keeps its own ending ("\n" or "\r\n"); an added line ends as
// the line before it. Lines are those of a parse of the same text (keyLines).
//
//   std::string next = withKeyOnLine(text, track.keyLines[2], {48, 1.5f, SyncInterpolation::linear});
//
// The key on that line becomes key; a word whose meaning does not change is
// kept as written ("2000" is not rewritten as "2e+03").
std::string withKeyOnLine(std::string_view text, int line, const SyncKey& key);
// The text with a new line for key in track, after the last key before its
// row (after the track line when none is), laid out like a key beside it.
std::string withKeyAdded(std::string_view text, const SyncSourceTrack& track, const SyncKey& key);
// The text without that line.
std::string withoutLine(std::string_view text, int line);

// base + "_" + track + ".track"
std::string trackFileName(const std::string& baseName, const std::string& trackName);

// The bytes of a track file holding these keys.
std::string encodeTrackFile(const std::vector<SyncKey>& keys);

// Writes one file per track into the directory (made if missing), all or
// none (an OutputSet): a failure leaves every file as it was; error says
// why, as "cannot write PATH: REASON".
bool writeTrackFiles(const SyncSource& source, const std::string& directory, std::string& error);

// Reads a track file of any name through the track player's loader, so
// that what is shown is what the piece sees. On failure reason says why:
// the system's reason when it cannot be opened ("No such file or
// directory", "Is a directory"), "not a regular file" for a pipe or a
// device, or "not a complete track file (its key count and its length do
// not agree)".
bool readTrackFileAt(const std::string& path, std::vector<SyncKey>& keys, std::string& reason);

// A player track over the keys of a source track, for evaluation; it
// borrows the keys and is valid while the source track is unchanged.
SyncTrack trackView(SyncSourceTrack& track);

// "hold", "linear", "smoothstep", "quadratic", or null for other kinds.
const char* interpolationName(SyncInterpolation kind);
