/*
 * Builds a pyramid of lowest and highest samples over the music mixed to one channel, each level
 * with half the blocks of the one below, and answers any stretch of frames from a few blocks per
 * level. The constructor fills levels once and the queries only read them; columns() cuts a time
 * span into stretches and asks peak() for each.
 */
#include "musicWaveform.h"

#include <algorithm>
#include <cmath>

#include "ofSoundFile.h"

namespace {
MusicPeak merged(MusicPeak a, MusicPeak b) { return {std::min(a.low, b.low), std::max(a.high, b.high)}; }
} // namespace

MusicWaveform::MusicWaveform(const ofSoundSamples& sound) : frameRate(sound.rate) {
    const std::int64_t count = sound.frames();
    if (count <= 0) return;
    std::vector<MusicPeak> frames(static_cast<size_t>(count));
    for (std::int64_t f = 0; f < count; ++f) {
        int sum = 0;
        for (int c = 0; c < sound.channels; ++c) sum += sound.samples[size_t(f * sound.channels + c)];
        // Integer division rounds towards zero, so a negative sum is negated and rounded up first:
        // -3 over 2 channels gives -((3 + 1) / 2) = -2, not -1.
        const auto mono =
            std::int16_t(sum >= 0 ? sum / sound.channels : -((-sum + sound.channels - 1) / sound.channels));
        frames[size_t(f)] = {mono, mono};
    }
    levels.push_back(std::move(frames));
    while (levels.back().size() > 1) {
        const std::vector<MusicPeak>& below = levels.back();
        // Rounded up, so an odd last block is carried on alone: 5 frames make levels of 5, 3, 2
        // and 1.
        std::vector<MusicPeak> above((below.size() + 1) / 2);
        for (size_t i = 0; i < above.size(); ++i)
            above[i] = 2 * i + 1 < below.size() ? merged(below[2 * i], below[2 * i + 1]) : below[2 * i];
        // This may move the levels and leave below dangling, so it is taken anew each round.
        levels.push_back(std::move(above));
    }
}

MusicPeak MusicWaveform::peak(std::int64_t first, std::int64_t end) const {
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, frames());
    if (first >= end) return {};
    // Reversed extremes, so that the first block merged replaces both; the stretch is not empty,
    // so there is one.
    MusicPeak found{INT16_MAX, INT16_MIN};
    // Bottom up: the odd ends of the stretch at each level, then the level
    // above holds the rest in half as many blocks.
    for (size_t k = 0; first < end; ++k, first >>= 1, end >>= 1) {
        // Frames 3 up to 8: level 0 gives frame 3, leaving 4 to 8; level 1 gives nothing; level 2
        // gives block 1, frames 4 to 7.
        if (first & 1) found = merged(found, levels[k][size_t(first++)]);
        if (end & 1) found = merged(found, levels[k][size_t(--end)]);
    }
    return found;
}

std::vector<MusicPeak> MusicWaveform::columns(double begin, double end, int count) const {
    std::vector<MusicPeak> shown(size_t(std::max(count, 0)));
    const auto frameAt = [&](int i) {
        return std::int64_t(std::floor((begin + (end - begin) * i / count) * double(frameRate)));
    };
    std::int64_t from = frameAt(0);
    for (int i = 0; i < count; ++i) {
        // Worked out from i, not by adding steps, so rounding errors do not pile up.
        const std::int64_t to = frameAt(i + 1);
        shown[size_t(i)] = peak(from, std::max(to, from + 1));
        from = to;
    }
    return shown;
}
