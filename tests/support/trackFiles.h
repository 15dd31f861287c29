// Track files and track sources written for tests: the bytes of a track
// file made by hand (which need not be well formed), and files on disk.
//
//   TemporaryFolder folder("tracks");
//   writeFile(folder / "sync_s1.track", trackFile(1, {{0, 1.5f, 1}}));   // one key, linear
//   writeFile(folder / "a.tracks", "track s1\n0 1 linear\n16 2 hold\n");  // a source
//   writeFile(folder / "sync_cut.track", trackFile(3, {{0, 1.0f, 0}}));   // says 3, holds 1
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temporaryFolder.h"

struct TrackRecord {
    std::int32_t row;
    float value;
    std::int8_t kind;
};

inline void appendBytes(std::string& bytes, const void* data, std::size_t size) {
    // Little-endian machine: the in-memory bytes are the file's bytes.
    bytes.append(static_cast<const char*>(data), size);
}

// A track file: the count as given (it need not match the records), the
// packed 9-byte records, then any trailing bytes.
inline std::string trackFile(std::int32_t count, const std::vector<TrackRecord>& records,
                             const std::string& tail = "") {
    std::string bytes;
    appendBytes(bytes, &count, 4);
    for (const TrackRecord& record : records) {
        appendBytes(bytes, &record.row, 4);
        appendBytes(bytes, &record.value, 4);
        appendBytes(bytes, &record.kind, 1);
    }
    return bytes + tail;
}

// The bytes as the whole file, a track file's or a source's.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
