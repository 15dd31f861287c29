// ofSoundPlayer: plays one sound file, once, from memory.
//
//   ofSoundPlayer music;
//   music.loadSound("music.mp3");      // from the data folder; decoded whole
//   music.play();
//   int ms = music.getPositionMS();    // 0 when not playing, and after the end
//
//   music.setPaused(true);             // holds where it is; false plays on
//   music.setPositionMS(30000);        // plays (or holds) from 30 s on
//
//   music.setPositionSource([&] { return frame * 1000 / 60; });
//   music.getPositionMS();             // now whatever the source says
//
// MP3 only (libmpg123), played from one static OpenAL buffer. All players
// share one device, opened at the first load and closed at exit. When no
// sound device opens, sounds play on a silent clock of the same length
// instead and one warning is logged, so that whatever follows the position
// still runs in time; the sound library's own messages from trying the
// device stay quiet unless ALSOFT_LOGLEVEL asks for them. Load failures are logged; the player then stays
// unloaded and play() does nothing.
//
// A position source stands in for the sound's own clock: whoever drives the
// piece frame by frame (an offline render, a transport, a test) says which
// moment each frame shows, and everything that reads the position follows.
// The sound itself is not moved by it: a driver that wants the sound to
// follow moves it with setPositionMS() and setPaused().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ofSoundPlayerState.h"

class ofSoundPlayer {
public:
    ofSoundPlayer();
    ~ofSoundPlayer();
    ofSoundPlayer(const ofSoundPlayer&) = delete;
    ofSoundPlayer& operator=(const ofSoundPlayer&) = delete;

    // stream is accepted for the toolkit's signature; the file is always
    // decoded into memory.
    bool loadSound(const std::string& fileName, bool stream = false);
    void unloadSound();
    void play();
    void stop();

    // Pausing holds a playing sound where it is, and resuming plays on from
    // there; a paused sound still counts as playing. Does nothing to a sound
    // that is not playing.
    void setPaused(bool paused);
    // Moves a playing sound to ms, kept within 0 and the last millisecond
    // before its end (ofSoundPlayerState.h says why): it plays on, or holds,
    // from there. Does nothing to a sound that is not playing.
    void setPositionMS(int ms);

    bool isLoaded() const;
    bool isPlaying() const;
    bool isPaused() const;
    // Whole milliseconds since the start of the sound; 0 when not playing.
    // Never goes backwards while playing, except by setPositionMS().
    int getPositionMS() const;
    // Length of the loaded sound in milliseconds, 0 when none is loaded.
    int getDurationMS() const;

    // From now on getPositionMS() returns what source returns, loaded or
    // not, playing or not; an empty source gives the sound's clock back.
    // Called on the thread that asks for the position.
    using PositionSource = ofSoundPlayerState::PositionSource;
    void setPositionSource(PositionSource source);

    struct Impl;

private:
    // The sound, of the platform's back end, and what the player does with
    // it, the same everywhere (mutable: asking about a sound may find that
    // it has ended).
    std::unique_ptr<Impl> impl;
    mutable ofSoundPlayerState state;
};

// Before the first load: no sound device is opened, and every sound plays
// on the silent clock, for programs that render the piece rather than play
// it.
void ofSoundDisableDevice();
