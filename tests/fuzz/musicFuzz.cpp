// libFuzzer target: arbitrary bytes as the piece's music.mp3, loaded by the
// sound player as the piece loads it. No sound device is opened (the
// silent clock stands in), so that only the decoding is tried.
#include <cstdlib>

#include "fuzzSupport.h"
#include "ofSoundPlayer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzInputFile(data, size, ".mp3");
    ofSoundPlayer player;
    const bool loaded = player.loadSound(path);
    fuzzCheck(loaded == player.isLoaded(), "the result and the player disagree");
    fuzzCheck(loaded ? player.getDurationMS() >= 0 : player.getDurationMS() == 0, "a duration without a sound");
    return 0;
}
