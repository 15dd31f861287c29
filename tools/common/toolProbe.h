// toolProbe: what ffprobe finds in a video, for capture's check of what it
// encoded and the farm's of the chunks it keeps and joins.
//
//   int64_t frames = 0, sounds = 0;
//   if (!countPackets("out.mp4", frames, sounds, error)) fail(error);
//   if (frames != written) fail("the video holds " + std::to_string(frames) + " frames");
//
//   VideoStream stream;
//   if (!probeVideoStream("chunk-1.mp4", stream, error)) fail(error);
//   if (stream.codec != "h264" || stream.frames != 4) ...
//
// The packets are read from the file itself (a packet of a video stream is
// a frame), not taken from the count that the container's header keeps
// (nb_frames): a file cut short keeps its header's count, and Matroska
// keeps none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The packets of the file's video and sound streams as ffprobe reads them.
// ffprobe is given the file as "file:PATH", never by a name it could take
// for an option or a protocol; its messages are in error (without its
// "file:PATH: " in front), or on stderr as it writes them with
// showMessages.
bool countPackets(const std::string& file, int64_t& video, int64_t& audio, std::string& error,
                  bool showMessages = false);

// The video packets of each file, ffprobe run on atOnce of them at a time
// (each on one core, and most of its time spent starting): -1 for one it
// cannot read.
std::vector<int64_t> countVideoPackets(const std::vector<std::string>& files, size_t atOnce);

// The first video stream of a file as ffprobe reads it: what its frames
// are, and how many it holds (its packets, read from the file).
struct VideoStream {
    std::string codec;  // ffprobe's codec name: "h264", "hevc", "ffv1"
    std::string pixFmt; // "yuv420p"
    int width = 0, height = 0;
    std::string rate; // frames a second as ffprobe writes it, "10/1"
    int64_t frames = 0;
};
// false with error when ffprobe cannot read it or it holds no video.
bool probeVideoStream(const std::string& file, VideoStream& stream, std::string& error);
