// ofSoundFile: a sound file decoded whole into samples, for tools that look
// at the sound rather than play it (a waveform, beat tracking). The same
// decoder as ofSoundPlayer's, so the samples are the ones that play.
//
//   ofSoundSamples music;
//   std::string error, warning;
//   if (!ofDecodeSoundFile(ofToDataPath("music.mp3"), music, error, warning)) fail(error);
//   int16_t left = music.samples[frame * music.channels];
//
// MP3 only (libmpg123), 16-bit, one or two channels interleaved. warning
// says what was left out when bytes after the audio are not audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ofSoundSamples {
    std::vector<std::int16_t> samples; // interleaved
    long rate = 0;                     // frames a second
    int channels = 0;

    std::int64_t frames() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
};

bool ofDecodeSoundFile(const std::string& path, ofSoundSamples& sound, std::string& error, std::string& warning);
