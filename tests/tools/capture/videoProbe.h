// A capture's video read back: its streams as ffprobe finds them, and its
// frames as ffmpeg decodes them.
#pragma once

#include <gtest/gtest.h>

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
