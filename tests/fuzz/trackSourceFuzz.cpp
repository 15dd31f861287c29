// libFuzzer target: arbitrary text as a track source, as `tracks build` and
// `tracks eval` read it. A source that parses must format back to the same
// keys, bit for bit, and at its own row every finite key of a known kind
// evaluates to its value.
#include <cmath>
#include <cstring>
#include <string_view>

#include "fuzzSupport.h"
#include "syncSource.h"

namespace {
bool sameKeys(const std::vector<SyncKey>& a, const std::vector<SyncKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].row != b[i].row || std::memcmp(&a[i].value, &b[i].value, 4) != 0 ||
            a[i].interpolation != b[i].interpolation)
            return false;
    return true;
}

void checkOwnRows(SyncSourceTrack& track) {
    SyncTrack view = trackView(track);
    for (size_t i = 0; i < track.keys.size(); ++i) {
        const SyncKey& key = track.keys[i];
        const auto kind = static_cast<std::int32_t>(key.interpolation);
        const bool last = i + 1 == track.keys.size();
        if (!std::isfinite(key.value) || (!last && (kind < 0 || kind > 3))) continue;
        fuzzCheck(trackValue(&view, key.row) == double(key.value), "a key's own row is not its value");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SyncSource source;
    std::vector<std::string> errors;
    if (!parseTrackSource(text, "fuzz.tracks", source, errors)) {
        fuzzCheck(!errors.empty(), "a refused source without a message");
        return 0;
    }
    SyncSource again;
    fuzzCheck(parseTrackSource(formatTrackSource(source), "again.tracks", again, errors),
              "the formatted source does not parse");
    fuzzCheck(again.baseName == source.baseName && again.tracks.size() == source.tracks.size(),
              "the formatted source has other tracks");
    for (size_t t = 0; t < source.tracks.size(); ++t) {
        fuzzCheck(sameKeys(source.tracks[t].keys, again.tracks[t].keys), "the formatted source has other keys");
        fuzzCheck(encodeTrackFile(source.tracks[t].keys).size() == 4 + 9 * source.tracks[t].keys.size(),
                  "a track file of the wrong length");
        checkOwnRows(source.tracks[t]);
    }
    return 0;
}
