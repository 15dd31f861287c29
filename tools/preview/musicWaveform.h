// MusicWaveform: the music's peaks, for drawing its waveform at any zoom.
// Built once from the decoded samples; a peak over any stretch of frames
// then takes a few steps, however long the stretch.
//
//   ofSoundSamples sound;  ... ofDecodeSoundFile(path, sound, error, warning) ...
//   MusicWaveform waveform(sound);
//   std::vector<MusicPeak> shown = waveform.columns(10.0, 12.5, 1268);
//   // shown[i]: the lowest and highest sample of column i
//
// The channels are mixed to one, their mean rounded down. Column i of
// count over the seconds begin to end holds the frames from
// floor(t(i) * rate) up to floor(t(i + 1) * rate), at least one, where
// t(i) = begin + (end - begin) * i / count; frames outside the music add
// nothing.
#pragma once

#include <cstdint>
#include <vector>

struct ofSoundSamples;

struct MusicPeak {
    std::int16_t low = 0, high = 0;
};

class MusicWaveform {
public:
    explicit MusicWaveform(const ofSoundSamples& sound);

    // The peak of frames first up to end; {0, 0} when none is in the music.
    MusicPeak peak(std::int64_t first, std::int64_t end) const;
    std::vector<MusicPeak> columns(double begin, double end, int count) const;

    long rate() const { return frameRate; }
    std::int64_t frames() const { return levels.empty() ? 0 : std::int64_t(levels[0].size()); }

private:
    long frameRate = 0;
    // levels[0]: each frame; levels[k][i]: the frames i * 2^k up to (i + 1) * 2^k.
    std::vector<std::vector<MusicPeak>> levels;
};
