// libFuzzer target: arbitrary bytes as a track file, read through the
// loader and evaluated at a spread of rows. Besides the sanitizers' checks,
// the loaded keys must be exactly what the bytes hold, or none at all.
#include "sync.h"
#include "syncTestFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "sync fuzz: %s\n", what);
        std::abort();
    }
}

// Records are 9 bytes long, so fields fall on unaligned offsets, which memcpy can read and a cast
// pointer may not. The caller must make sure that the bytes are there.
template <typename Field>
Field fieldAt(const std::string& bytes, std::size_t offset) {
    Field field;
    std::memcpy(&field, bytes.data() + offset, sizeof field);
    return field;
}

// What a correct loader makes of the bytes: all N records, or no keys.
std::int32_t expectedKeyCount(const std::string& bytes) {
    if (bytes.size() < 4) {
        return 0;
    }
    auto count = fieldAt<std::int32_t>(bytes, 0);
    // The sign is tested before the cast, which would turn a negative count into a huge size. A
    // count of 2 needs 4 + 9 * 2 = 22 bytes; with 21, no key is expected, not one.
    bool complete = count >= 0 && bytes.size() >= 4 + 9 * static_cast<std::size_t>(count);
    return complete ? count : 0;
}

// Bytes after the N records are never read.
std::uint64_t lastRecordEnd(const std::string& bytes) {
    if (bytes.size() < 4) {
        return bytes.size();
    }
    auto count = fieldAt<std::int32_t>(bytes, 0);
    // An upper limit, not the amount read: a count larger than the file can hold puts this end
    // beyond the last byte.
    return 4 + 9 * static_cast<std::uint64_t>(count < 0 ? 0 : count);
}

void checkKeys(const SyncTrack* track, const std::string& bytes) {
    std::int32_t count = expectedKeyCount(bytes);
    check(track->keyCount == count, "key count differs from the file");
    check((track->keys == nullptr) == (count == 0), "keys present without a count, or missing");
    for (std::int32_t i = 0; i < count; ++i) {
        // Key 1 starts at byte 13: its row is in bytes 13 to 16, its value in 17 to 20, its kind
        // in 21.
        std::size_t at = 4 + 9 * static_cast<std::size_t>(i);
        const SyncKey& key = track->keys[i];
        check(key.row == fieldAt<std::int32_t>(bytes, at), "row differs from the file");
        // Compared as bits, since a NaN is unequal to itself and -0 equals 0.
        check(std::memcmp(&key.value, bytes.data() + at + 4, 4) == 0, "value differs from the file");
        check(static_cast<std::int32_t>(key.interpolation) == fieldAt<std::int8_t>(bytes, at + 8),
              "kind is not the sign-extended byte");
    }
}

void evaluate(const SyncTrack* track) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, the infinities and both ends of the 32-bit range, where turning a row into an integer
    // is most delicate.
    std::vector<double> rows = {std::nan(""),  -inf,          inf,           -1e300,       1e300,
                                -2147483649.0, -2147483648.5, -2147483648.0, 2147483647.0, 2147483647.5,
                                2147483648.0,  -0.5,          0.0,           0.5,          1e6};
    // The cap bounds the work for a file with many keys; each key taken adds its own row and
    // points on both sides of it.
    for (std::int32_t i = 0; i < track->keyCount && i < 64; ++i) {
        double row = track->keys[i].row;
        rows.insert(rows.end(), {row - 0.5, row, row + 0.25, row + 1});
        keyAtOrBefore(track, track->keys[i].row);
    }
    // volatile keeps the compiler from dropping evaluations whose result nobody uses.
    volatile double sink = 0;
    for (double row : rows) {
        sink = sink + trackValue(track, row);
    }
    if (track->keyCount == 0) {
        check(trackValue(track, 1.0) == 0.0, "a track without keys is not 0");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    MemoryTrackSet memory("fuzz");
    MemoryFiles& files = memory.files;
    SyncTrackSet* set = memory.set;
    check(set != nullptr, "no set");
    // Added before getTrack, which opens the file on the first request; the counters then describe
    // that one load.
    files.add("fuzz_t.track", bytes);
    SyncTrack* track = getTrack(set, "t");
    check(files.opens == 1 && files.closes == 1 && files.openHandles() == 0, "the file is not closed once");
    check(files.furthestByte <= lastRecordEnd(bytes), "read past the records");
    checkKeys(track, bytes);
    evaluate(track);
    // The set keeps its tracks, so a second request gives the same pointer and opens nothing.
    check(getTrack(set, "t") == track && files.opens == 1, "the track is read again");
    return 0;
}
