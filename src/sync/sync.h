// The track player: named parameter tracks of keyed values, read from small
// binary files and evaluated at fractional rows.
//
//   SyncTrackSet* set = createTrackSet("sync");
//   SyncTrack* s1 = getTrack(set, "s1");     // reads sync_s1.track once
//   double value = trackValue(s1, seconds * 16.0);
//   float shown = pieceTrackValue(*s1, 12.5f); // as the piece takes it at 12.5 s
//   releaseTrackSet(set);                     // with its tracks and keys
//
// Plain records with free functions; every record owns what it points to
// (allocated with malloc). Nothing throws: failures come back as null or -1.
// Not re-entrant: all loads compose their file name in one shared buffer.
#pragma once

#include <cstdint>
#include <cstdio>

// The kind of a key governs the segment from that key to the next one.
// Any other value evaluates to 0 inside its segment.
enum class SyncInterpolation : std::int32_t {
    Hold = 0,
    Linear = 1,
    Smoothstep = 2,
    Quadratic = 3,
};

struct SyncKey {
    std::int32_t row;
    float value;
    SyncInterpolation interpolation; // the file's signed byte, sign-extended
};

struct SyncTrack {
    char* name;
    SyncKey* keys; // exactly keyCount keys in file order; null when there are none
    std::int32_t keyCount;
};

using SyncOpenFile = FILE* (*)(const char* path, const char* mode);
using SyncReadFile = std::size_t (*)(void* destination, std::size_t size, std::size_t count, FILE* file);
using SyncCloseFile = int (*)(FILE* file);

struct SyncTrackSet {
    char* baseName;
    SyncTrack** tracks; // exactly trackCount entries, in the order first asked for
    std::int32_t trackCount;
    // The loader reaches files only through these, so that they can be
    // replaced (tests read from memory); createTrackSet sets
    // syncOpenRegularFile, fread, fclose.
    SyncOpenFile openFile;
    SyncReadFile readFile;
    SyncCloseFile closeFile;
};

// The longest file name a load composes (base + "_" + name + ".track");
// a longer one is refused rather than cut.
constexpr int syncMaxFileName = 259;

// fopen for regular files only. A pipe in place of a track file would block
// the load until someone writes to it, a device such as /dev/zero would feed
// it without end, and a folder reads as an empty file: for those it returns
// null with errno EISDIR (a folder) or EINVAL, and blocks on nothing.
FILE* syncOpenRegularFile(const char* path, const char* mode);

// A new set without tracks, or null if it cannot be allocated.
SyncTrackSet* createTrackSet(const char* baseName);

// Frees the set with all it owns: its base name, its tracks, their names and
// keys. A null set is ignored. Pointers to its tracks are dangling after it;
// the shared track handed out when memory ran out is no set's and stays.
void releaseTrackSet(SyncTrackSet* set);

// Position of the track whose name matches byte for byte, or -1.
std::int32_t trackIndex(const SyncTrackSet* set, const char* name);

// The track of that name, read from its file the first time it is asked for.
// A track whose file is missing or malformed stays in the set without keys.
// If memory runs out, a shared track without keys that belongs to no set is
// returned; nothing is added, and the next call tries again.
SyncTrack* getTrack(SyncTrackSet* set, const char* name);

// Fills a track without keys from the file base + "_" + name + ".track" in
// the working directory. Returns 0, or -1 (track left without keys) when the
// name is too long, the file cannot be opened, its key count is negative or
// larger than its records, or memory runs out. An empty file is a track
// without keys and returns 0.
int readTrackFile(SyncTrackSet* set, SyncTrack* track);

// The key at the row, else the last key before it, else -1. Rows ascending.
std::int32_t keyAtOrBefore(const SyncTrack* track, std::int32_t row);

// The track's value at a fractional row: 0 without keys, the first key's
// value before it, the last key's value at and after it, interpolated by the
// kind of the key at or before the row in between. Rows beyond the 32-bit
// range count as the nearest row in range; a row that is not a number gives 0.
double trackValue(const SyncTrack* track, double row);

// A track's value at a time in seconds as the piece takes it: at the row
// of the time in single precision (pieceTime.h), the value rounded to single
// precision. Whatever shows the piece's values evaluates them here.
float pieceTrackValue(const SyncTrack& track, float seconds);
