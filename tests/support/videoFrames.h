// A video's frames as ffmpeg decodes them, for tests that compare two
// renders by their pixels.
//
//   EXPECT_EQ(decodedFrames(farmVideo), decodedFrames(localVideo));
//   EXPECT_EQ(frameCount(farmVideo), 12);
#pragma once

#include <string>

#include "testChild.h"

// Every decoded frame's MD5, as ffmpeg's framemd5 lists them.
inline std::string decodedFrames(const std::string& video) {
    return commandOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-map", "0:v:0", "-f", "framemd5", "-"});
}

// The video's frames as its packets count them; -1 when it cannot be read.
inline int frameCount(const std::string& video) {
    const std::string counted = commandOutput({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                               "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", video});
    return counted.empty() ? -1 : std::stoi(counted);
}
