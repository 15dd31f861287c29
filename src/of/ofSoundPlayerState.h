// ofSoundPlayerState: what a sound player does between its calls, whatever
// makes its sound: loaded or not, playing, paused and where it holds, where
// a move lands, and which position it reports. ofSoundPlayer keeps one over
// a back end of its platform (the sound library on the desktop, the
// browser's audio on the web side), which only makes the sound and tells
// where it is.
//
//   struct MySound : ofSoundPlayerState::Sound { ...the six calls... };
//   MySound sound;
//   ofSoundPlayerState state(sound);
//   state.setLoaded(true);
//   state.play(0);                 // sound.playFrom(0)
//   state.setPaused(true);         // sound.holdAt(where it was)
//   state.setPositionMS(30000);    // held at 30 s, within the sound's length
//   int ms = state.positionMS();   // 30000
#pragma once

#include <functional>

class ofSoundPlayerState {
public:
    // The back end's side: the sound itself.
    class Sound {
    public:
        // Sounds from ms on; a sound without a device counts from there.
        virtual void playFrom(double ms) = 0;
        // Silent and held at ms, until playFrom().
        virtual void holdAt(double ms) = 0;
        virtual void stop() = 0;
        // Whether a sound played and not held sounds still: false once it
        // has come to its end.
        virtual bool sounding() = 0;
        // Where a sounding sound is, in milliseconds.
        virtual double soundingMS() = 0;
        // Its length in whole milliseconds; -1 while it is not known (the
        // browser tells it only once it has decoded the sound).
        virtual int lengthMS() const = 0;

    protected:
        ~Sound() = default;
    };

    using PositionSource = std::function<int()>;

    explicit ofSoundPlayerState(Sound& sound) : sound(sound) {}

    // Where a move to ms lands in a sound of lengthMS (-1: not known yet):
    // within 0 and the last millisecond before the end. The end itself is
    // where the sound stops, so a sound moved there would stop at once,
    // report 0 and count as playing no more, when a move promises that it
    // plays on, or holds, from where it lands.
    static int landingMS(int ms, int lengthMS);

    void setLoaded(bool loaded);
    bool isLoaded() const { return loaded; }
    // Plays a loaded sound from fromMS.
    void play(double fromMS);
    void stop();
    void setPaused(bool paused);
    void setPositionMS(int ms);
    bool isPlaying();
    bool isPaused();
    // The source's position when there is one, else the sound's own.
    int positionMS();
    void setPositionSource(PositionSource source) { positionSource = std::move(source); }

private:
    int ownPositionMS();

    Sound& sound;
    bool loaded = false;
    bool playing = false;
    bool paused = false;
    double heldMS = 0; // where a paused sound holds
    // Whoever drives the player owns it, not the sound: it stays across loads.
    PositionSource positionSource;
};
