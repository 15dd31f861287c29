// What the preview asks of the sound player to keep the sound in step with
// its transport: pause, resume and seek, on a real (null) device and on the
// silent clock. ctest runs each suite in a process of its own with the
// ALSOFT_DRIVERS it needs (see CMakeLists.txt).
#include "ofSoundPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {
using namespace std::chrono_literals;

const std::string sweepPath = SOUND_FIXTURE_DIR "/sweep.mp3"; // 1500 ms
constexpr int sweepMS = 1500;
// A busy machine starves the mixer now and then: positions are checked to
// within this, times slept are far longer.
constexpr int slack = 120;

void expectNear(int position, int expected) {
    EXPECT_GE(position, expected - slack);
    EXPECT_LE(position, expected + slack);
}

void checkFollows(ofSoundPlayer& player) {
    ASSERT_TRUE(player.loadSound(sweepPath));

    // Not playing: nothing moves.
    player.setPositionMS(700);
    player.setPaused(true);
    EXPECT_EQ(player.getPositionMS(), 0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isPaused());

    player.play();
    player.setPositionMS(1000);
    expectNear(player.getPositionMS(), 1000);
    player.setPositionMS(200); // backwards
    const int afterSeek = player.getPositionMS();
    expectNear(afterSeek, 200);

    player.setPaused(true);
    const int held = player.getPositionMS();
    EXPECT_GE(held, afterSeek);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(player.getPositionMS(), held) << "a paused sound holds";
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isPaused());

    player.setPositionMS(900); // while paused: holds there
    EXPECT_EQ(player.getPositionMS(), 900);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(player.getPositionMS(), 900);

    const auto resumed = std::chrono::steady_clock::now();
    player.setPaused(false);
    std::this_thread::sleep_until(resumed + 300ms);
    EXPECT_FALSE(player.isPaused());
    expectNear(player.getPositionMS(), 1200);

    // Seeks beyond the ends are kept within the sound; near its end it
    // plays out and stops as ever.
    player.setPositionMS(-50);
    expectNear(player.getPositionMS(), 0);
    player.setPositionMS(sweepMS + 1000);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.getPositionMS(), 0);

    // After the end, playing again and seeking follows once more.
    player.play();
    player.setPositionMS(500);
    expectNear(player.getPositionMS(), 500);
}

TEST(SoundFollowsOnNullDevice, pausesResumesAndSeeks) {
    ofSoundPlayer player;
    checkFollows(player);
}

TEST(SoundFollowsOnSilentClock, pausesResumesAndSeeks) {
    ofSoundPlayer player;
    checkFollows(player);
}
} // namespace
