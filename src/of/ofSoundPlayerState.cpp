/*
 * Tracks whether a sound is loaded, playing or paused, and turns the player's calls into calls on
 * the back end. The end of a sound is found by asking, not announced: isPlaying() polls the back
 * end, and pausing, moving and reading the sound's own position go through it first. The last
 * lines forward the player's calls here.
 */
#include "ofSoundPlayerState.h"

#include <algorithm>
#include <utility>

#include "ofSoundPlayer.h"

int ofSoundPlayerState::landingMS(int ms, int lengthMS) {
    if (lengthMS < 0) return std::max(0, ms);
    // In a sound of 20000 ms, a move to 30000 lands on 19999. The inner max keeps the bounds in
    // order, as clamp needs, when the length is 0.
    return std::clamp(ms, 0, std::max(0, lengthMS - 1));
}

void ofSoundPlayerState::setLoaded(bool isLoaded) {
    loaded = isLoaded;
    playing = false;
    paused = false;
    heldMS = 0;
}

void ofSoundPlayerState::play(double fromMS) {
    if (!loaded) return;
    playing = true;
    paused = false;
    sound.playFrom(fromMS);
}

void ofSoundPlayerState::stop() {
    sound.stop();
    playing = false;
    paused = false;
}

void ofSoundPlayerState::setPaused(bool pause) {
    if (!isPlaying() || pause == paused) return;
    if (pause) {
        // Read before paused is set: after that ownPositionMS() would only give back the old
        // heldMS.
        heldMS = ownPositionMS();
        paused = true;
        sound.holdAt(heldMS);
        return;
    }
    paused = false;
    sound.playFrom(heldMS);
}

void ofSoundPlayerState::setPositionMS(int ms) {
    if (!isPlaying()) return;
    const int position = landingMS(ms, sound.lengthMS());
    if (!paused) return sound.playFrom(position);
    heldMS = position;
    sound.holdAt(position);
}

bool ofSoundPlayerState::isPlaying() {
    // A held sound is not asked: a back end may report it as not sounding, which would end the
    // pause.
    if (playing && !paused && !sound.sounding()) playing = false;
    if (!playing) paused = false;
    return playing;
}

bool ofSoundPlayerState::isPaused() { return isPlaying() && paused; }

int ofSoundPlayerState::positionMS() { return positionSource ? positionSource() : ownPositionMS(); }

int ofSoundPlayerState::ownPositionMS() {
    if (!isPlaying()) return 0;
    if (paused) return int(heldMS);
    const int position = int(sound.soundingMS());
    const int length = sound.lengthMS();
    return length < 0 ? position : std::min(position, length);
}

// The player's calls that are the same on every platform.

void ofSoundPlayer::stop() { state.stop(); }
void ofSoundPlayer::setPaused(bool paused) { state.setPaused(paused); }
void ofSoundPlayer::setPositionMS(int ms) { state.setPositionMS(ms); }
bool ofSoundPlayer::isLoaded() const { return state.isLoaded(); }
bool ofSoundPlayer::isPlaying() const { return state.isPlaying(); }
bool ofSoundPlayer::isPaused() const { return state.isPaused(); }
void ofSoundPlayer::setPositionSource(PositionSource source) { state.setPositionSource(std::move(source)); }
