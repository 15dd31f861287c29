// A capture's video read back: its streams as ffprobe finds them, its
// frames as ffmpeg decodes them, the time of every frame and where its sound
// lies in the music.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "captureProcess.h"
#include "captureTestSupport.h"

// ffprobe's streams, each as key=value pairs.
inline std::vector<std::map<std::string, std::string>> probeStreams(const std::string& file) {
    const std::string out = commandOutput({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                           "stream=codec_type,codec_name,pix_fmt,width,height,nb_read_frames,"
                                           "r_frame_rate,duration",
                                           "-of", "compact=p=0", file});
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto& stream = streams.emplace_back();
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const size_t eq = field.find('=');
            if (eq != std::string::npos) stream[field.substr(0, eq)] = field.substr(eq + 1);
        }
    }
    return streams;
}

// The video's own stream and the sound's, as ffprobe finds them.
inline void expectVideo(const std::string& file, int frames, int fps) {
    const auto streams = probeStreams(file);
    ASSERT_EQ(streams.size(), size_t(2)) << "a video and a sound stream in " << file;
    auto video = streams[0], audio = streams[1];
    if (video["codec_type"] != "video") std::swap(video, audio);
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"] + "x" + video["height"], "1280x720");
    EXPECT_EQ(video["r_frame_rate"], std::to_string(fps) + "/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
    EXPECT_NEAR(std::stod(video["duration"]), double(frames) / fps, 0.5 / fps) << "the length of the frames written";
    EXPECT_EQ(audio["codec_type"], "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    // One AAC frame of 1024 samples is 23 ms at 44.1 kHz.
    EXPECT_NEAR(std::stod(audio["duration"]), double(frames) / fps, 0.025) << "the sound of the frames written";
}

// Frame n (from 0) of the video as 8-bit RGB, top row first; empty when it
// cannot be decoded.
inline std::vector<unsigned char> decodedFrame(const std::string& file, int n, int& width, int& height) {
    TemporaryFolder folder;
    const std::string png = folder / "frame.png";
    commandOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf", "select=eq(n\\," + std::to_string(n) + ")",
                   "-frames:v", "1", png});
    return readPng(png, width, height);
}

// ---- timing ---------------------------------------------------------------------

// A rational as ffprobe writes one, "1/15360".
struct Ratio {
    int64_t num = 0, den = 0;
};

inline Ratio readRatio(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return {};
    return {std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1))};
}

// A stream's times as ffprobe reads them from the container, every packet's
// in presentation order.
struct StreamTimes {
    Ratio timeBase, frameRate, averageRate; // r_frame_rate, avg_frame_rate
    std::string frameRateText, averageRateText;
    double start = NAN, duration = NAN; // seconds
    int sampleRate = 0;
    struct Packet {
        int64_t pts, duration, dts;
    };
    std::vector<Packet> packets;     // in presentation order
    std::vector<Packet> decodeOrder; // as the file holds them
};

// stream: "v:0", "a:0".
inline StreamTimes probeTimes(const std::string& file, const std::string& stream) {
    const std::string out = commandOutput(
        {"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
         "stream=time_base,r_frame_rate,avg_frame_rate,start_time,duration,sample_rate:packet=pts,dts,duration", "-of",
         "compact", file},
        120);
    StreamTimes times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> field;
        std::istringstream words(line);
        std::string section;
        std::getline(words, section, '|');
        for (std::string word; std::getline(words, word, '|');) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) field[word.substr(0, eq)] = word.substr(eq + 1);
        }
        const auto number = [&](const std::string& key) { return std::stoll(field.at(key)); };
        if (section == "packet") times.decodeOrder.push_back({number("pts"), number("duration"), number("dts")});
        if (section != "stream") continue;
        times.timeBase = readRatio(field["time_base"]);
        times.frameRateText = field["r_frame_rate"];
        times.averageRateText = field["avg_frame_rate"];
        times.frameRate = readRatio(times.frameRateText);
        times.averageRate = readRatio(times.averageRateText);
        if (field["start_time"] != "N/A") times.start = std::stod(field["start_time"]);
        if (field["duration"] != "N/A") times.duration = std::stod(field["duration"]);
        if (field["sample_rate"] != "N/A" && !field["sample_rate"].empty())
            times.sampleRate = std::stoi(field["sample_rate"]);
    }
    times.packets = times.decodeOrder;
    std::sort(times.packets.begin(), times.packets.end(),
              [](const StreamTimes::Packet& a, const StreamTimes::Packet& b) { return a.pts < b.pts; });
    return times;
}

// Frame k of the video at k / fps exactly, for 1 / fps, in the ticks of its
// stream, which both frame rates ffprobe reports are: nothing rounded on
// the way, however the frames were joined.
inline void expectFramesOnTheirTicks(const std::string& file, int frames, int fps) {
    const StreamTimes video = probeTimes(file, "v:0");
    ASSERT_GT(video.timeBase.num, 0) << "a time base for the video in " << file;
    const int64_t tick = video.timeBase.den / (fps * video.timeBase.num);
    ASSERT_EQ(tick * fps * video.timeBase.num, video.timeBase.den)
        << "1/" << fps << " s is a whole number of ticks of " << video.timeBase.num << "/" << video.timeBase.den;
    ASSERT_EQ(video.packets.size(), size_t(frames));
    int off = 0;
    std::string firstOff;
    for (size_t k = 0; k < video.packets.size(); ++k) {
        const StreamTimes::Packet& packet = video.packets[k];
        if (packet.pts == int64_t(k) * tick && packet.duration == tick) continue;
        if (off++ == 0)
            firstOff = "frame " + std::to_string(k) + " at " + std::to_string(packet.pts) + " for " +
                       std::to_string(packet.duration) + " ticks, not at " + std::to_string(int64_t(k) * tick) +
                       " for " + std::to_string(tick);
    }
    EXPECT_EQ(off, 0) << off << " of " << frames << " frames off their ticks, the first " << firstOff;
    // Decoded one a tick, each no later than it is shown: a muxer that finds
    // a decode time out of order moves it a tick of its own.
    for (size_t k = 0; k < video.decodeOrder.size(); ++k) {
        const StreamTimes::Packet& packet = video.decodeOrder[k];
        EXPECT_LE(packet.dts, packet.pts) << "packet " << k << " decoded after it is shown";
        if (k > 0) {
            EXPECT_EQ(packet.dts - video.decodeOrder[k - 1].dts, tick) << "packet " << k << "'s decode time";
        }
    }
    EXPECT_EQ(video.frameRateText, std::to_string(fps) + "/1") << "r_frame_rate";
    EXPECT_EQ(video.averageRateText, std::to_string(fps) + "/1") << "avg_frame_rate";
}

// The sound as ffmpeg decodes it, mono at soundRate, 16 bits. A video's
// sound with silence for any time between the video's start and its first
// sample (more than a millisecond: the start itself is checked to the
// sample), so that sample i is the sound at i / soundRate s of the video.
constexpr int soundRate = 48000;

inline std::vector<int16_t> decodedSound(const std::string& file, bool fromVideoStart, double seconds = 0) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0"};
    if (fromVideoStart) command.insert(command.end(), {"-af", "aresample=async=1:first_pts=0"});
    if (seconds > 0) command.insert(command.end(), {"-t", std::to_string(seconds)});
    command.insert(command.end(), {"-ac", "1", "-ar", std::to_string(soundRate), "-f", "s16le", "pipe:1"});
    ChildOptions options;
    options.stderrTo = "/dev/null";
    const ChildRun run = runChild(command, options, 120);
    std::vector<int16_t> samples(run.out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(run.out[2 * i])) | uint16_t(uint8_t(run.out[2 * i + 1])) << 8);
    return samples;
}

// Where window samples of sound from at lie in music: the lag within
// maxLag for which sound[at + i] is most like music[musicAt + at + lag + i],
// and the normalised correlation there (1: the same sound, at any level).
struct SoundMatch {
    int64_t lag = 0;
    double correlation = 0;
};

inline SoundMatch bestMatch(const std::vector<int16_t>& sound, size_t at, size_t window,
                            const std::vector<int16_t>& music, int64_t musicAt, int64_t maxLag) {
    SoundMatch best{0, -2};
    if (at + window > sound.size()) return best;
    double soundEnergy = 0;
    for (size_t i = 0; i < window; ++i) soundEnergy += double(sound[at + i]) * sound[at + i];
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        const int64_t from = musicAt + int64_t(at) + lag;
        if (from < 0 || from + int64_t(window) > int64_t(music.size())) continue;
        double product = 0, musicEnergy = 0;
        for (size_t i = 0; i < window; ++i) {
            const double m = music[size_t(from) + i];
            product += sound[at + i] * m;
            musicEnergy += m * m;
        }
        const double correlation = product / std::sqrt(soundEnergy * musicEnergy + 1e-9);
        if (correlation > best.correlation) best = {lag, correlation};
    }
    return best;
}

// The video's sound, decoded, against the music decoded from its own start:
// from the video's start, the music from the first frame's time on (near
// the start and near the end), and starting with the video, to the sample;
// lasting the frames' time to within the last AAC frame, 1024 samples.
inline void expectMusicOfFrames(const std::string& file, const std::string& musicFile, int64_t firstFrame, int frames,
                                int fps) {
    const StreamTimes audio = probeTimes(file, "a:0");
    ASSERT_GT(audio.sampleRate, 0) << "a sound stream in " << file;
    EXPECT_NEAR(audio.start, 0, 0.5 / audio.sampleRate) << "the sound starts with the first frame";
    EXPECT_NEAR(audio.duration, double(frames) / fps, 1024.0 / audio.sampleRate) << "the sound of the frames";

    // The first frame's time in whole samples, of the music's rate and of
    // soundRate: each case starts on one, where no rounding can move it.
    const int musicRate = probeTimes(musicFile, "a:0").sampleRate;
    ASSERT_EQ(firstFrame * musicRate % fps, 0) << "frame " << firstFrame << " starts between two samples of the music";
    ASSERT_EQ(firstFrame * soundRate % fps, 0) << "frame " << firstFrame << " starts between two samples";
    const int64_t musicAt = firstFrame * soundRate / fps;
    // Up to 0.2 s either way, past a sound 100 ms late; 2048 samples (43 ms)
    // of music make one peak.
    const int64_t maxLag = soundRate / 5;
    const size_t window = 2048;
    const std::vector<int16_t> sound = decodedSound(file, true);
    const std::vector<int16_t> music =
        decodedSound(musicFile, false, double(firstFrame + frames) / fps + 2.0 * maxLag / soundRate);
    // The last window ends short of the end by more than the last AAC frame.
    const size_t length = size_t(int64_t(frames) * soundRate / fps), tail = 1200;
    ASSERT_GE(length, 2 * window + tail) << "enough frames for two windows";
    ASSERT_GE(sound.size(), length - tail) << "the sound of the frames in " << file;
    for (const size_t at : {size_t(0), length - tail - window}) {
        const SoundMatch match = bestMatch(sound, at, window, music, musicAt, maxLag);
        EXPECT_EQ(match.lag, 0) << "the sound at " << double(at) / soundRate << " s of the video is " << match.lag
                                << " samples (" << 1000.0 * double(match.lag) / soundRate
                                << " ms) ahead of its picture";
        EXPECT_GT(match.correlation, 0.9) << "the sound at " << double(at) / soundRate << " s is the music";
    }
}
