#include "sync.h"

#include "pieceTime.h"

#include <algorithm>
#include <cmath>

namespace {

// Rows beyond the 32-bit range stand at its ends, so the floor always
// converts to a row and t stays within its segment.
constexpr double lowestRow = -2147483648.0;
constexpr double highestRow = 2147483647.0;

double segmentValue(const SyncKey& key, const SyncKey& next, double row) {
    // 64-bit difference: rows that are not ascending must not overflow.
    double span = static_cast<double>(static_cast<std::int64_t>(next.row) - key.row);
    double t = (row - static_cast<double>(key.row)) / span;
    double d = static_cast<double>(next.value - key.value);
    // Keys of opposite sign near the float maximum overflow the
    // single-precision difference; the double one is then exact.
    if (std::isinf(d) && std::isfinite(key.value) && std::isfinite(next.value)) {
        d = static_cast<double>(next.value) - static_cast<double>(key.value);
    }
    // At the key's own row every kind gives the key's value; so it stays
    // beside a next key that is infinite or not a number, where 0 times the
    // difference would be NaN.
    bool interpolated = key.interpolation == SyncInterpolation::Linear ||
                        key.interpolation == SyncInterpolation::Smoothstep ||
                        key.interpolation == SyncInterpolation::Quadratic;
    if (interpolated && t == 0.0) {
        return key.value;
    }
    switch (key.interpolation) {
    case SyncInterpolation::Hold: return key.value;
    case SyncInterpolation::Linear: return t * d + key.value;
    case SyncInterpolation::Smoothstep: return (3.0 - (t + t)) * (t * t) * d + key.value;
    case SyncInterpolation::Quadratic: return std::pow(t, 2.0) * d + key.value;
    }
    return 0.0;
}

} // namespace

std::int32_t keyAtOrBefore(const SyncTrack* track, std::int32_t row) {
    if (track == nullptr || track->keyCount <= 0) {
        return -1;
    }
    const SyncKey* keys = track->keys;
    std::int32_t lo = 0;
    std::int32_t hi = track->keyCount;
    while (lo < hi) {
        std::int32_t mid = lo + (hi - lo) / 2;
        // On a long track the step is a wait for memory; fetching the
        // midpoints of both halves now lets the next step find its key
        // arriving, whichever way this one goes.
        __builtin_prefetch(&keys[lo + (mid - lo) / 2]);
        __builtin_prefetch(&keys[mid + 1 + (hi - mid - 1) / 2]);
        const std::int32_t midRow = keys[mid].row;
        // The rare case first; the two-way choice after it is written as
        // selects, which compile to conditional moves instead of a branch
        // that random rows mispredict half the time.
        if (__builtin_expect(midRow == row, 0)) {
            return mid;
        }
        const bool below = midRow < row;
        lo = below ? mid + 1 : lo;
        hi = below ? hi : mid;
    }
    return lo - 1;
}

double trackValue(const SyncTrack* track, double row) {
    if (track == nullptr || track->keyCount <= 0 || std::isnan(row)) {
        return 0.0;
    }
    row = std::clamp(row, lowestRow, highestRow);
    std::int32_t i = keyAtOrBefore(track, static_cast<std::int32_t>(std::floor(row)));
    if (i < 0) {
        return track->keys[0].value;
    }
    if (i >= track->keyCount - 1) {
        return track->keys[track->keyCount - 1].value;
    }
    return segmentValue(track->keys[i], track->keys[i + 1], row);
}

float pieceTrackValue(const SyncTrack& track, float seconds) {
    return float(trackValue(&track, rowOfSeconds(double(seconds))));
}
