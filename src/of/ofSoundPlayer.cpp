#include "ofSoundPlayer.h"

struct ofSoundPlayer::Impl {};
ofSoundPlayer::ofSoundPlayer() = default;
ofSoundPlayer::~ofSoundPlayer() = default;
bool ofSoundPlayer::loadSound(const std::string&, bool) { return false; }
void ofSoundPlayer::unloadSound() {}
void ofSoundPlayer::play() {}
void ofSoundPlayer::stop() {}
bool ofSoundPlayer::isLoaded() const { return false; }
bool ofSoundPlayer::isPlaying() const { return false; }
int ofSoundPlayer::getPositionMS() const { return 0; }
int ofSoundPlayer::getDurationMS() const { return 0; }
