// The music as the timeline reads it: the waveform's columns at any zoom
// against peaks taken sample by sample; the onsets and beats that aubio
// finds on a click track of known tempo, made here with ffmpeg and decoded
// as the preview decodes the music; and their cache file, read back the
// second time and analysed again when it is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "musicBeats.h"
#include "musicWaveform.h"
#include "ofSoundFile.h"
#include "temporaryFolder.h"
#include "testChild.h"
#include "testFiles.h"

namespace {
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Stereo frames of a fixed noise with a loud stretch, so that peaks differ
// from column to column.
ofSoundSamples noiseSound(int64_t frames, long rate) {
    ofSoundSamples sound;
    sound.rate = rate;
    sound.channels = 2;
    uint32_t state = 12345;
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            state = state * 1664525u + 1013904223u;
            const int loud = f > frames / 3 && f < frames / 2 ? 32767 : 4000;
            sound.samples.push_back(int16_t(int(state >> 16) % (2 * loud + 1) - loud));
        }
    return sound;
}

// The mean of the channels, rounded down, as the waveform mixes them.
int mono(const ofSoundSamples& sound, int64_t frame) {
    const int sum = sound.samples[size_t(frame * 2)] + sound.samples[size_t(frame * 2 + 1)];
    return int(std::floor(sum / 2.0));
}

TEST(MusicWaveform, ColumnsHoldThePeaksOfTheirSamplesAtEveryZoom) {
    const long rate = 44100;
    const ofSoundSamples sound = noiseSound(rate * 3 + 77, rate);
    const MusicWaveform waveform(sound);
    ASSERT_EQ(waveform.frames(), rate * 3 + 77);
    struct View {
        double begin, end;
        int columns;
    };
    // The whole sound, a close zoom of a few frames a column, a view past
    // both ends, and a column narrower than a frame.
    const View views[] = {{0, 3.0017, 1268}, {1.2, 1.7, 1268}, {-0.5, 3.5, 300}, {2.0, 2.001, 200}};
    for (const View& view : views) {
        const std::vector<MusicPeak> columns = waveform.columns(view.begin, view.end, view.columns);
        ASSERT_EQ(columns.size(), size_t(view.columns));
        for (int i = 0; i < view.columns; ++i) {
            const auto frameAt = [&](int k) {
                return int64_t(std::floor((view.begin + (view.end - view.begin) * k / view.columns) * rate));
            };
            const int64_t first = frameAt(i), end = std::max(frameAt(i + 1), first + 1);
            int low = 0, high = 0;
            bool any = false;
            for (int64_t f = std::max<int64_t>(first, 0); f < std::min(end, waveform.frames()); ++f) {
                const int m = mono(sound, f);
                low = any ? std::min(low, m) : m;
                high = any ? std::max(high, m) : m;
                any = true;
            }
            ASSERT_EQ(columns[size_t(i)].low, low) << view.begin << ".." << view.end << " column " << i;
            ASSERT_EQ(columns[size_t(i)].high, high) << view.begin << ".." << view.end << " column " << i;
        }
    }
}

// A click every half second (120 beats a minute) from 0.25 s: a tone of
// 1.5 kHz that dies away in some 50 ms, encoded as MP3 as the music is.
constexpr double firstClick = 0.25, clickEvery = 0.5, clickSeconds = 12;

std::string makeClickTrack(const TemporaryFolder& folder) {
    const std::string path = folder / "clicks.mp3";
    char source[256];
    std::snprintf(source, sizeof source,
                  "aevalsrc=gte(t\\,%g)*0.8*sin(2*PI*1500*t)*exp(-60*mod(t-%g\\,%g)):s=44100:d=%g", firstClick,
                  firstClick, clickEvery, clickSeconds);
    const ChildRun run = runChild({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2", "-c:a",
                                   "libmp3lame", "-b:a", "128k", path});
    EXPECT_EQ(run.status(), 0) << run.err;
    return path;
}

// How far each time lies from the nearest click.
double farthestFromClick(const std::vector<double>& times) {
    double farthest = 0;
    for (double t : times) {
        const double k = std::round((t - firstClick) / clickEvery);
        farthest = std::max(farthest, std::fabs(t - (firstClick + k * clickEvery)));
    }
    return farthest;
}

TEST(MusicBeats, OnsetsAndBeatsOfAClickTrackFallOnItsClicksAndAreCached) {
    TemporaryFolder folder("music-beats");
    const std::string music = makeClickTrack(folder);
    ofSoundSamples sound;
    std::string error, warning;
    ASSERT_TRUE(ofDecodeSoundFile(music, sound, error, warning)) << error;
    const double window = double(beatWindow) / double(sound.rate);

    MusicBeats found;
    std::string note;
    const std::string cache = folder / "cache";
    ASSERT_TRUE(loadMusicBeats(music, sound, cache, found, note)) << note;
    EXPECT_TRUE(has(note, "beats found in")) << note;
    // Every click has its onset, each within an analysis window of it.
    const int clicks = int((clickSeconds - firstClick) / clickEvery) + 1;
    EXPECT_GE(int(found.onsets.size()), clicks - 1);
    EXPECT_LE(int(found.onsets.size()), clicks);
    EXPECT_LE(farthestFromClick(found.onsets), window);
    // The tracker takes a few beats to lock on and, on clicks alone, lets
    // some go by; those it gives lie within a window of a click, and the
    // run of them from the start half a second apart.
    ASSERT_GE(found.beats.size(), size_t(clicks / 3)) << found.beats.size();
    EXPECT_LE(farthestFromClick(found.beats), window);
    std::vector<double> gaps;
    for (size_t i = 1; i < found.beats.size(); ++i) gaps.push_back(found.beats[i] - found.beats[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], clickEvery, window);

    // Once found, read from the cache, named by the music's digest.
    const std::vector<std::string> names = folderNames(cache);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "beats-" + commandOutput({"sh", "-c", "sha256sum \"$0\" | cut -c1-64", music}) + ".txt");
    MusicBeats again;
    ASSERT_TRUE(loadMusicBeats(music, sound, cache, again, note)) << note;
    EXPECT_TRUE(has(note, "read from")) << note;
    ASSERT_EQ(again.beats.size(), found.beats.size());
    for (size_t i = 0; i < found.beats.size(); ++i) EXPECT_NEAR(again.beats[i], found.beats[i], 1e-6);
    EXPECT_EQ(again.onsets.size(), found.onsets.size());

    // A damaged cache file is no cache: the beats are found again.
    std::ofstream(cache + "/" + names[0]) << "# onsets and beats of a piece of music, in seconds\nbeat x\n";
    ASSERT_TRUE(loadMusicBeats(music, sound, cache, again, note)) << note;
    EXPECT_TRUE(has(note, "beats found in")) << note;
    EXPECT_EQ(again.beats.size(), found.beats.size());
}
} // namespace
