// timelineMusic: the music as the timeline shows it, its waveform and its
// beats, read in the background so that the window opens at once.
//
//   TimelineMusicReader reader;
//   reader.start(ofToDataPath("music.mp3"), beatCacheFolder());
//   ... each frame:
//   if (const TimelineMusic* music = reader.ready()) draw(music->waveform, music->beats);
//   for (const std::string& note : reader.takeNotes()) show(note);   // once each
//
// A music that cannot be read gives no waveform and a note that says why;
// beats that cannot be found, a waveform alone. The destructor stops the
// analysis where it is and waits for it.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "musicBeats.h"
#include "musicWaveform.h"

struct TimelineMusic {
    std::unique_ptr<MusicWaveform> waveform;
    std::optional<MusicBeats> beats;
    std::vector<std::string> notes;
};

// Decodes the music and finds its beats (loadMusicBeats), in this thread.
TimelineMusic readTimelineMusic(const std::string& musicPath, const std::string& cacheFolder,
                                const std::atomic<bool>* stop = nullptr);

class TimelineMusicReader {
public:
    ~TimelineMusicReader();
    void start(const std::string& musicPath, const std::string& cacheFolder);
    // The music once read; null until then.
    const TimelineMusic* ready();
    std::vector<std::string> takeNotes();

private:
    std::atomic<bool> stopping{false};
    std::future<TimelineMusic> reading;
    std::optional<TimelineMusic> music;
    bool notesTaken = false;
};
