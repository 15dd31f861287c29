// MusicBeats: the music's onsets and beats, found once by aubio's onset
// detector and beat tracker and kept in a cache file named by the music's
// SHA-256, so that the next start reads them at once.
//
//   MusicBeats beats;
//   std::string note;
//   if (!loadMusicBeats(musicPath, sound, beatCacheFolder(), beats, note, &stop)) ...; // note says why
//   for (double seconds : beats.beats) ...
//
// The analysis reads the channels mixed to one in hops of 512 frames, over
// windows of 1024 (beatHop, beatWindow): each time it finds is where aubio
// places it, within about one window of the sound that makes it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

struct ofSoundSamples;

constexpr unsigned beatHop = 512, beatWindow = 1024;

struct MusicBeats {
    std::vector<double> beats;  // seconds, in order
    std::vector<double> onsets; // seconds, in order
};

// Runs the analysis over the whole sound; false with fault when aubio
// cannot, or when stop turned true meanwhile.
bool analyseBeats(const ofSoundSamples& sound, MusicBeats& beats, std::string& fault,
                  const std::atomic<bool>* stop = nullptr);

// $XDG_CACHE_HOME/piece, else ~/.cache/piece; "" without either.
std::string beatCacheFolder();

// The beats of the music at musicPath (decoded as sound) from the cache
// folder's beats-DIGEST.txt, or analysed and written there (the folder made
// as needed). note says what happened: read from the cache, analysed in how
// long, or why the cache could not be written (the beats are then still
// found). False only when the music cannot be read or analysed.
bool loadMusicBeats(const std::string& musicPath, const ofSoundSamples& sound, const std::string& cacheFolder,
                    MusicBeats& beats, std::string& note, const std::atomic<bool>* stop = nullptr);
