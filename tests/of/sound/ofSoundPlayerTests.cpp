// The sound player on the real sound path, with real MP3 files.
//
// A process opens its sound device once, so each backend runs in processes
// of its own: ctest gives every suite the ALSOFT_DRIVERS it needs (see
// CMakeLists.txt), and the wave-writer test starts a child process.
#include "ofSoundClock.h"
#include "ofSoundPlayer.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string sweepPath = SOUND_FIXTURE_DIR "/sweep.mp3";
const std::string shortPath = SOUND_FIXTURE_DIR "/short.mp3";
// What makeFixtures.sh asks of sox: 1.5 s at 44100 Hz stereo, 0.4 s mono.
constexpr int sweepRate = 44100;
constexpr int sweepFrames = sweepRate * 3 / 2;
constexpr int sweepMS = 1500;
constexpr int shortMS = 400;

const std::string warningLine = "[warning] ofSoundPlayer: ";
const std::string errorLine = "[error] ofSoundPlayer: ";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int countLines(const std::string& log, const std::string& prefix) {
    int count = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        if (at == 0 || log[at - 1] == '\n') ++count;
    return count;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of this test's own, removed when the test ends. A death test's
// child process runs the test again up to its statement: it finds the same
// folder through the environment.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name) {
        std::string variable = "OF_SOUND_TEST_DIR_" + name;
        if (const char* inherited = std::getenv(variable.c_str())) {
            path = inherited;
            owner = false;
        } else {
            path = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
            setenv(variable.c_str(), path.c_str(), 1);
        }
        fs::create_directories(path);
    }
    ~TempDir() {
        if (owner) fs::remove_all(path);
    }
    bool owner = true;
};

// Polls until the sound ends; returns the wall time of the end and the
// largest position seen on the way.
struct Ending {
    double wallMS = -1;
    int maxPositionMS = 0;
};
Ending pollToEnd(const ofSoundPlayer& player, Clock::time_point started, double timeoutMS) {
    Ending ending;
    while (msSince(started) < timeoutMS) {
        int position = player.getPositionMS();
        if (!player.isPlaying()) {
            ending.wallMS = msSince(started);
            return ending;
        }
        ending.maxPositionMS = std::max(ending.maxPositionMS, position);
        std::this_thread::sleep_for(5ms);
    }
    return ending;
}

// One play of the sweep: the position follows the wall clock, never goes
// back, moves between polls a frame apart, and is 0 once the sound is over.
void checkPlaysOnceInTime(ofSoundPlayer& player) {
    ASSERT_TRUE(player.loadSound(sweepPath));
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.getDurationMS(), sweepMS);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.getPositionMS(), 0);

    Clock::time_point started = Clock::now();
    player.play();
    EXPECT_TRUE(player.isPlaying());

    int last = 0;
    int backwards = 0;
    while (msSince(started) < 300) {
        int position = player.getPositionMS();
        backwards += position < last;
        last = position;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(backwards, 0) << "the position went back between 1 ms polls";

    std::this_thread::sleep_until(started + 500ms);
    double wall = msSince(started);
    int position = player.getPositionMS();
    EXPECT_GE(position, wall - 200);
    EXPECT_LE(position, wall + 400);

    // Without interpolation a third of these would repeat the value of the
    // device's last step (23 ms); a mixer starved by a busy machine still
    // holds the position now and then.
    std::vector<int> polls;
    while (msSince(started) < sweepMS - 150) {
        polls.push_back(player.getPositionMS());
        std::this_thread::sleep_for(16ms);
    }
    ASSERT_GE(polls.size(), 20u);
    size_t repeats = 0;
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i], polls[i - 1]);
        repeats += polls[i] == polls[i - 1];
    }
    EXPECT_LE(repeats * 5, polls.size() - 1) << "polls 16 ms apart repeat the same position";

    Ending ending = pollToEnd(player, started, 3000);
    ASSERT_GE(ending.wallMS, 0) << "the sound did not end";
    EXPECT_GE(ending.wallMS, sweepMS - 150);
    EXPECT_GE(ending.maxPositionMS, sweepMS - 150);
    EXPECT_LE(ending.maxPositionMS, sweepMS);
    EXPECT_EQ(player.getPositionMS(), 0);
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(player.isPlaying()) << "the sound started again";
    EXPECT_EQ(player.getPositionMS(), 0);
}

TEST(SoundOnNullDevice, playsOnceInTime) {
    ofSoundPlayer player;
    testing::internal::CaptureStderr();
    checkPlaysOnceInTime(player);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log, warningLine), 0) << "the device did not open:\n" << log;
}

TEST(SoundOnSilentClock, playsOnceInTimeWithOneWarning) {
    testing::internal::CaptureStderr();
    ofSoundPlayer player;
    checkPlaysOnceInTime(player);
    // A second sound, and a second play, warn no more.
    ofSoundPlayer other;
    ASSERT_TRUE(other.loadSound(shortPath));
    other.play();
    player.play();
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(other.getPositionMS(), 0);
    EXPECT_GT(player.getPositionMS(), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log, warningLine + "no sound device could be opened"), 1) << log;
    EXPECT_EQ(countLines(log, warningLine), 1) << log;
}

TEST(SoundLoad, badFilesLeaveThePlayerUnloaded) {
    TempDir temp("badFiles");
    const fs::path& dir = temp.path;
    std::string sweep = readBytes(sweepPath);
    ASSERT_GT(sweep.size(), 12000u);
    std::mt19937 random(7);
    std::string garbage(8192, '\0');
    for (char& c : garbage) c = char(random());
    std::string text;
    for (int i = 0; i < 40; ++i) text += "This line of text is not a sound at all.\n";

    struct BadFile {
        const char* name;
        std::optional<std::string> contents; // none: the file does not exist
    };
    const BadFile cases[] = {
        {"missing.mp3", std::nullopt},
        {"empty.mp3", std::string()},
        {"truncated.mp3", sweep.substr(0, 400)},
        {"cutShort.mp3", sweep.substr(0, 12000)},
        {"garbage.mp3", garbage},
        {"text.mp3", text},
        // Not regular files: a pipe would block the load, a folder has no bytes.
        {"pipe.mp3", std::nullopt},
        {"folder.mp3", std::nullopt},
        {"/dev/zero", std::nullopt},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        std::string path = bad.name[0] == '/' ? bad.name : (dir / bad.name).string();
        if (bad.contents) std::ofstream(path, std::ios::binary) << *bad.contents;
        if (std::string(bad.name) == "pipe.mp3") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (std::string(bad.name) == "folder.mp3") {
            fs::create_directory(path);
        }

        ofSoundPlayer player;
        ASSERT_TRUE(player.loadSound(sweepPath));
        player.play();
        testing::internal::CaptureStderr();
        bool loaded = player.loadSound(path);
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(loaded);
        EXPECT_FALSE(player.isLoaded());
        EXPECT_EQ(countLines(log, errorLine), 1) << log;
        EXPECT_NE(log.find(path), std::string::npos) << "the error does not name the file";
        EXPECT_EQ(player.getDurationMS(), 0);
        player.play();
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.getPositionMS(), 0);
        player.stop();
    }
}

// Real files often carry bytes after the audio: padding, junk, a tag. The
// audio before them plays; what follows is at most warned about.
TEST(SoundLoad, bytesAfterTheAudioLeaveTheAudioPlaying) {
    TempDir temp("trailing");
    const std::string sweep = readBytes(sweepPath);
    std::mt19937 random(11);
    std::string junk(5000, '\0');
    for (char& c : junk) c = char(random());
    std::string tag = "TAG" + std::string(125, ' ');
    const struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"zeros.mp3", std::string(64 * 1024, '\0')},
        {"junk.mp3", junk},
        {"tag.mp3", tag},
        {"text.mp3", "a line of text after the audio\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (temp.path / c.name).string();
        std::ofstream(path, std::ios::binary) << sweep << c.tail;
        ofSoundPlayer player;
        testing::internal::CaptureStderr();
        const bool loaded = player.loadSound(path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loaded) << log;
        EXPECT_NEAR(player.getDurationMS(), sweepMS, 60) << log;
        EXPECT_EQ(countLines(log, errorLine), 0) << log;
        EXPECT_LE(countLines(log, warningLine), 1) << log;
    }
}

// A large file of no audio is refused without decoding it all.
TEST(SoundLoad, aGibibyteOfNothingIsRefusedQuickly) {
    TempDir temp("sparse");
    const std::string path = (temp.path / "music.mp3").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp((std::streamoff(1) << 30) - 1);
        out.put('\0');
    }
    ofSoundPlayer player;
    const Clock::time_point start = Clock::now();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player.loadSound(path));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log, errorLine), 1) << log;
    EXPECT_LT(msSince(start), 10000);
    fs::remove(path);
}

TEST(SoundLoad, secondLoadReplacesTheFirstSound) {
    ofSoundPlayer player;
    ASSERT_TRUE(player.loadSound(sweepPath));
    player.play();
    std::this_thread::sleep_for(100ms);
    ASSERT_GT(player.getPositionMS(), 0);

    ASSERT_TRUE(player.loadSound(shortPath));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.getPositionMS(), 0);
    EXPECT_EQ(player.getDurationMS(), shortMS);

    Clock::time_point started = Clock::now();
    player.play();
    Ending ending = pollToEnd(player, started, 2000);
    EXPECT_GE(ending.wallMS, shortMS - 150);
    EXPECT_LE(ending.wallMS, shortMS + 600) << "the first sound is still playing";
    EXPECT_GE(ending.maxPositionMS, shortMS - 150);
    EXPECT_LE(ending.maxPositionMS, shortMS);
}

// ---- what reaches the output ---------------------------------------------

// Interleaved float samples of a WAV file as the wave writer leaves it.
struct WaveFile {
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    bool sizesComplete = false; // written when the device is closed
    std::vector<float> samples;
};

std::uint32_t readU32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
std::uint16_t readU16(const std::string& bytes, size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

WaveFile readWave(const std::string& path) {
    WaveFile wave;
    std::string bytes = readBytes(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wave;
    bool riffComplete = readU32(bytes, 4) == bytes.size() - 8;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string id = bytes.substr(at, 4);
        size_t size = readU32(bytes, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + size <= bytes.size()) {
            wave.format = readU16(bytes, body);
            wave.channels = readU16(bytes, body + 2);
            wave.rate = int(readU32(bytes, body + 4));
            wave.bits = readU16(bytes, body + 14);
            if (wave.format == 0xFFFE && size >= 26) // extensible: the sub-format's tag
                wave.format = readU16(bytes, body + 24);
        } else if (id == "data") {
            wave.sizesComplete = riffComplete && body + size == bytes.size();
            size_t count = (std::min(size, bytes.size() - body)) / sizeof(float);
            wave.samples.resize(count);
            std::memcpy(wave.samples.data(), bytes.data() + body, count * sizeof(float));
            break;
        }
        at = body + size + (size & 1);
    }
    return wave;
}

// The fixture decoded here on its own, as 16-bit stereo scaled to +-1.
std::vector<float> decodeReference(const std::string& path) {
    std::vector<float> samples;
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    if (!decoder) return samples;
    if (mpg123_open_fixed(decoder, path.c_str(), MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK) {
        std::vector<std::int16_t> chunk(8192);
        size_t bytes = 0;
        int result = MPG123_OK;
        while (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            result = mpg123_read(decoder, chunk.data(), chunk.size() * 2, &bytes);
            for (size_t i = 0; i < bytes / 2; ++i) samples.push_back(chunk[i] / 32768.0f);
        }
    }
    mpg123_delete(decoder);
    return samples;
}

// The output frame where the reference starts: the best match of a piece
// from inside the sweep, which has no repeating period.
size_t findStart(const std::vector<float>& output, const std::vector<float>& reference) {
    const size_t from = 8192, length = 4096; // samples, both channels
    size_t best = 0;
    double bestScore = -1;
    for (size_t lag = 0; lag + reference.size() <= output.size(); lag += 2) {
        double score = 0;
        for (size_t i = from; i < from + length; ++i) score += double(output[lag + i]) * reference[i];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

float largestMagnitude(const std::vector<float>& samples, size_t from, size_t to) {
    float largest = 0;
    for (size_t i = from; i < to; ++i) largest = std::max(largest, std::fabs(samples[i]));
    return largest;
}

void playThroughWaveWriter(const fs::path& config) {
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", config.c_str(), 1);
    {
        ofSoundPlayer player;
        if (!player.loadSound(sweepPath)) std::exit(2);
        player.play();
        Clock::time_point started = Clock::now();
        while (player.isPlaying() && msSince(started) < 4000) std::this_thread::sleep_for(5ms);
        if (player.isPlaying()) std::exit(3);
        // Some silence after the end shows that it plays only once.
        std::this_thread::sleep_for(150ms);
    }
    std::exit(0);
}

TEST(SoundWaveOutput, mixerOutputMatchesTheDecodedSamples) {
    TempDir temp("wave");
    const fs::path& dir = temp.path;
    fs::path config = dir / "alsoft.conf";
    fs::path output = dir / "out.wav";
    std::ofstream(config) << "[general]\nchannels = stereo\nfrequency = 44100\nsample-type = float32\n"
                          << "[wave]\nfile = " << output.string() << "\n";

    // A fresh process, whose device is the wave writer; exiting closes it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(playThroughWaveWriter(config), testing::ExitedWithCode(0), "");

    std::vector<float> reference = decodeReference(sweepPath);
    ASSERT_EQ(reference.size(), size_t(sweepFrames) * 2);
    WaveFile wave = readWave(output.string());
    ASSERT_EQ(wave.format, 3) << "not float samples";
    ASSERT_EQ(wave.bits, 32);
    ASSERT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.rate, sweepRate);
    EXPECT_TRUE(wave.sizesComplete) << "the device was not closed at exit";
    ASSERT_GE(wave.samples.size(), reference.size());

    size_t start = findStart(wave.samples, reference);
    size_t end = start + reference.size();
    float difference = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        difference = std::max(difference, std::fabs(wave.samples[start + i] - reference[i]));
    EXPECT_LE(difference, 2 / 32768.0f) << "the output differs from the decoded sound";
    EXPECT_LE(largestMagnitude(wave.samples, 0, start), 1e-4f) << "sound before the start";
    EXPECT_GE(wave.samples.size() - end, size_t(sweepRate / 10) * 2) << "no silence after the end";
    EXPECT_LE(largestMagnitude(wave.samples, end, wave.samples.size()), 1e-4f) << "sound after the end";
}

// ---- the interpolating clock on its own ---------------------------------

// A device that steps every 1024 frames at 44.1 kHz and once stalls for
// 100 ms, polled at 60 frames a second.
TEST(SoundClock, followsASteppingDeviceWithinOnePeriod) {
    const double period = 1024 * 1000.0 / 44100;
    const double frame = 1000.0 / 60;
    auto at = [](double ms) {
        return Clock::time_point() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    };
    auto device = [&](double ms) {
        double shown = ms >= 1000 && ms < 1100 ? 1000 : ms; // the stall
        return std::floor(shown / period) * period;
    };

    ofSoundClock clock;
    clock.start(at(0), period);
    double previous = 0;
    int repeats = 0;
    for (double t = frame; t < 2000; t += frame) {
        double deviceMs = device(t);
        double position = clock.update(deviceMs, at(t));
        EXPECT_GE(position, previous) << "at " << t;
        EXPECT_GE(position, deviceMs) << "at " << t;
        EXPECT_LE(position, deviceMs + period) << "at " << t;
        repeats += position == previous;
        if (t > 200 && (t < 1000 || t > 1300)) {
            EXPECT_NEAR(position, t, period) << "at " << t;
        }
        previous = position;
    }
    // Only the stall holds the clock, for at most its 100 ms.
    EXPECT_LE(repeats, 100 / frame + 1);

    // A position that does not step (the silent clock) passes through.
    clock.start(at(0), 0);
    EXPECT_DOUBLE_EQ(clock.update(40, at(40)), 40);
    EXPECT_DOUBLE_EQ(clock.update(57, at(57)), 57);
}

} // namespace
