/*
 * Reads a piece's music on a background thread and hands the result to the caller that polls for
 * it. start launches readTimelineMusic, ready moves its result out of the future once, and
 * takeNotes goes through ready.
 */
#include "timelineMusic.h"

#include <chrono>

#include "ofSoundFile.h"

TimelineMusic readTimelineMusic(const std::string& musicPath, const std::string& cacheFolder,
                                const std::atomic<bool>* stop) {
    TimelineMusic music;
    ofSoundSamples sound;
    std::string error, warning;
    if (!ofDecodeSoundFile(musicPath, sound, error, warning)) {
        music.notes.push_back("cannot read " + musicPath + " for the timeline: " + error);
        return music;
    }
    music.waveform = std::make_unique<MusicWaveform>(sound);
    MusicBeats beats;
    std::string note;
    if (loadMusicBeats(musicPath, sound, cacheFolder, beats, note, stop)) music.beats = std::move(beats);
    music.notes.push_back(note);
    return music;
}

TimelineMusicReader::~TimelineMusicReader() {
    stopping = true;
    // The reading thread holds a pointer to stopping, so it must have ended before the members go.
    if (reading.valid()) reading.wait();
}

void TimelineMusicReader::start(const std::string& musicPath, const std::string& cacheFolder) {
    reading = std::async(std::launch::async, readTimelineMusic, musicPath, cacheFolder, &stopping);
}

const TimelineMusic* TimelineMusicReader::ready() {
    // get() empties the future, so the result is kept in music and later calls skip this; the zero
    // wait never holds up a frame.
    if (!music && reading.valid() && reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        music = reading.get();
    return music ? &*music : nullptr;
}

std::vector<std::string> TimelineMusicReader::takeNotes() {
    if (!ready() || notesTaken) return {};
    notesTaken = true;
    return music->notes;
}
