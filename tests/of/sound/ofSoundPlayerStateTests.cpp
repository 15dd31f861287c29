// The sound player's state on its own, over a sound that tells what it was
// asked to do: what both platforms' players share (the sound library's and
// the browser's back ends only make the sound).
#include "ofSoundPlayerState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A sound of lengthMS that sounds until its position reaches its end, as a
// device does; its position moves only when the test says so.
class RecordedSound final : public ofSoundPlayerState::Sound {
public:
    explicit RecordedSound(int length) : length(length) {}

    void playFrom(double ms) override {
        calls.push_back("play " + std::to_string(int(ms)));
        at = ms;
    }
    void holdAt(double ms) override {
        calls.push_back("hold " + std::to_string(int(ms)));
        at = ms;
    }
    void stop() override { calls.push_back("stop"); }
    bool sounding() override { return length < 0 || at < length; }
    double soundingMS() override { return at; }
    int lengthMS() const override { return length; }

    int length;
    double at = 0;
    std::vector<std::string> calls;
};

// Where a move lands: within 0 and the last millisecond before the end; no
// upper bound while the length is not known.
TEST(SoundPlayerState, aMoveLandsWithinTheSound) {
    struct Case {
        int ms, length, lands;
    };
    const Case cases[] = {
        {700, 1500, 700},   {-50, 1500, 0}, {1499, 1500, 1499}, {1500, 1500, 1499},
        {2500, 1500, 1499}, {10, 0, 0},     {30000, -1, 30000}, {-5, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ofSoundPlayerState::landingMS(c.ms, c.length), c.lands) << c.ms << " ms in " << c.length;
}

// A playing sound moved to its very end, or past it, plays on from the last
// millisecond before it, on every platform.
TEST(SoundPlayerState, aSoundMovedToItsEndPlaysOn) {
    for (const bool paused : {false, true}) {
        RecordedSound sound(1500);
        ofSoundPlayerState state(sound);
        state.setLoaded(true);
        state.play(0);
        state.setPaused(paused);
        state.setPositionMS(1500);
        EXPECT_TRUE(state.isPlaying()) << "paused " << paused;
        EXPECT_EQ(state.isPaused(), paused);
        EXPECT_EQ(state.positionMS(), 1499) << "paused " << paused;
        EXPECT_EQ(sound.calls.back(), paused ? "hold 1499" : "play 1499");
    }
}

TEST(SoundPlayerState, pauseHoldsAndResumesWhereItHeld) {
    RecordedSound sound(1500);
    ofSoundPlayerState state(sound);
    state.play(0);
    EXPECT_FALSE(state.isPlaying()) << "nothing loaded plays";
    EXPECT_TRUE(sound.calls.empty());

    state.setLoaded(true);
    state.play(200);
    sound.at = 640.7;
    EXPECT_EQ(state.positionMS(), 640);
    state.setPaused(true);
    sound.at = 900; // a device that ran on a little
    EXPECT_EQ(state.positionMS(), 640);
    state.setPaused(true); // already paused: nothing asked of the sound
    state.setPositionMS(-30);
    EXPECT_EQ(state.positionMS(), 0);
    state.setPaused(false);
    EXPECT_FALSE(state.isPaused());
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"play 200", "hold 640", "hold 0", "play 0"}));

    // At the end the sound stops by itself: 0, not playing, and moves and
    // pauses ask nothing more of it.
    sound.at = 1500;
    EXPECT_EQ(state.positionMS(), 0);
    EXPECT_FALSE(state.isPlaying());
    state.setPaused(true);
    state.setPositionMS(100);
    EXPECT_FALSE(state.isPaused());
    EXPECT_EQ(sound.calls.size(), 4u);
}

// The position reported never passes the end of a known length.
TEST(SoundPlayerState, thePositionStaysWithinTheLength) {
    RecordedSound sound(-1);
    ofSoundPlayerState state(sound);
    state.setLoaded(true);
    state.play(0);
    sound.at = 2000;
    EXPECT_EQ(state.positionMS(), 2000) << "no length known yet";
    sound.length = 1800;
    sound.at = 1799.9;
    EXPECT_EQ(state.positionMS(), 1799);
}

// A position source stands in for the sound, loaded or not, and stays
// across loads until it is taken away.
TEST(SoundPlayerState, aPositionSourceStandsInUntilTakenAway) {
    RecordedSound sound(1500);
    ofSoundPlayerState state(sound);
    state.setPositionSource([] { return 4242; });
    EXPECT_EQ(state.positionMS(), 4242);
    state.setLoaded(true);
    state.play(0);
    sound.at = 300;
    state.setLoaded(false);
    state.setLoaded(true);
    EXPECT_EQ(state.positionMS(), 4242);
    state.setPositionSource(nullptr);
    EXPECT_EQ(state.positionMS(), 0) << "the reload left the sound stopped";
    state.play(0);
    sound.at = 300;
    EXPECT_EQ(state.positionMS(), 300);
    state.stop();
    EXPECT_EQ(state.positionMS(), 0);
    EXPECT_EQ(sound.calls.back(), "stop");
}

} // namespace
