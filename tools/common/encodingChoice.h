// encodingChoice: how a video is encoded, the same options in every tool
// that writes one (capture, render-farm) and the ffmpeg arguments they give.
//
//   const ToolOption options[] = {{"out", "FILE"}, ENCODING_OPTION_ENTRIES};
//   EncodingChoice choice;
//   std::string fault;
//   if (!readEncodingChoice(line, choice, fault)) return toolUsageError(tool, fault);
//   if (!checkEncodingChoice(choice, out, fault)) return toolUsageError(tool, fault);
//   args += encoderArguments(choice);             // -vf, -c:v, its settings and colour tags
//   args += audioArguments(choice);                 // -c:a aac -b:a 192k
//   args += containerArguments(choice.container);   // -movflags +faststart -f mp4
//
// The container follows the output's extension (.mp4, .mkv, .mov). Every
// combination that ffmpeg would refuse (a lossless RGB codec in MP4, a
// pixel format given to it, a quality out of the codec's range, a preset
// it lacks) is refused here, by checkEncodingChoice, so that a tool can
// say why before it renders anything. Every value goes to ffmpeg as an
// argument of its own; none is ever read by a shell.
//
// An encoder's threads are fixed, whatever the machine's cores or the
// process's CPU affinity: x264 and x265 make other bits with another
// count, and the same frames must give the same file on any host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolCommandLine.h"

enum class VideoCodec { h264, h265, ffv1 };
enum class VideoContainer { mp4, mkv, mov };

struct ScaleSize {
    int width = 0;
    int height = 0;
};

struct EncodingChoice {
    VideoCodec codec = VideoCodec::h264;
    VideoContainer container = VideoContainer::mp4;
    std::optional<int> crf;            // the codec's default when not given
    std::optional<std::string> preset; // x264's and x265's; veryfast when not given
    std::optional<std::string> pixFmt; // yuv420p or yuv444p for the lossy codecs; yuv420p when not given
    std::optional<int> audioKbps;      // AAC's bit rate; 192 when not given
    std::optional<ScaleSize> scale;    // the frames scaled by ffmpeg to this size

    bool lossless() const { return codec == VideoCodec::ffv1; }
    int crfOrDefault() const;
    std::string presetOrDefault() const;
    std::string pixFmtOrDefault() const;
    int audioKbpsOrDefault() const;
};

inline constexpr ToolOption crfOption{.name = "crf",
                                      .value = "N",
                                      .help = "quality, lower is better: 0 to 51 (default 18\n"
                                              "for H.264, 20 for H.265); not for FFV1"};
inline constexpr ToolOption presetOption{.name = "preset",
                                         .value = "NAME",
                                         .help = "x264's or x265's speed for its size: ultrafast,\n"
                                                 "superfast, veryfast (default), faster, fast,\n"
                                                 "medium, slow, slower, veryslow; not for FFV1"};
inline constexpr ToolOption codecOption{.name = "codec",
                                        .value = "h264|h265|ffv1",
                                        .help = "H.264 (default), H.265, or FFV1: lossless RGB,\n"
                                                "whose decoded frames are the PNG frames to the\n"
                                                "byte (.mkv or .mov only)"};
inline constexpr ToolOption pixFmtOption{.name = "pix-fmt",
                                         .value = "yuv420p|yuv444p",
                                         .help = "chroma subsampled (default) or full: yuv444p keeps\n"
                                                 "one-pixel colour detail; not for FFV1"};
inline constexpr ToolOption audioBitrateOption{
    .name = "audio-bitrate", .value = "K", .help = "AAC at K kbit/s, 32 to 512 (default 192)"};
inline constexpr ToolOption scaleOption{.name = "scale",
                                        .value = "WxH",
                                        .help = "the 1280x720 frames scaled by ffmpeg (Lanczos) to\n"
                                                "W x H, each 16 to 7680 and even, for upload; the\n"
                                                "render stays 1280x720"};
// The block of a tool's option table.
#define ENCODING_OPTION_ENTRIES crfOption, presetOption, codecOption, pixFmtOption, audioBitrateOption, scaleOption

// The same, as a paragraph of a tool's help, which places their lines
// (toolHelpText).
#define ENCODING_OPTIONS_HELP                                                                                          \
    "Encoding (a video's container follows its name: .mp4, .mkv or .mov):\n"                                           \
    "@23 codec\n"                                                                                                      \
    "@23 crf\n"                                                                                                        \
    "@23 preset\n"                                                                                                     \
    "@23 pix-fmt\n"                                                                                                    \
    "@23 audio-bitrate\n"                                                                                              \
    "@23 scale\n"                                                                                                      \
    "Lossy videos are tagged BT.709 (primaries, transfer, matrix) in limited\n"                                        \
    "range and converted from RGB with that matrix. The encoders run with a\n"                                         \
    "fixed number of threads, so the same frames give the same bytes on any\n"                                         \
    "machine.\n"

// The container an output's name asks for (its extension, any letter
// case); nothing for another name.
std::optional<VideoContainer> containerOf(const std::string& path);
const char* containerName(VideoContainer container); // "mp4", "mkv", "mov"
const char* codecName(VideoCodec codec);             // "h264", "h265", "ffv1"

// The encoding options given on the line, each value checked alone; the
// fault of the first that is wrong, naming it.
bool readEncodingChoice(const ToolCommandLine& line, EncodingChoice& choice, std::string& fault);
// Whether any encoding option is on the line: they need a video.
std::optional<std::string> givenEncodingOption(const ToolCommandLine& line);
// The choice with its container from the output's name, and whether
// ffmpeg takes the whole of it; the reason when not.
bool checkEncodingChoice(EncodingChoice& choice, const std::string& out, std::string& fault);

// The video encoder's arguments for RGB frames on its input: the scaling and conversion, the codec and its fixed
// settings, and the colour tags of a lossy codec.
std::vector<std::string> encoderArguments(const EncodingChoice& choice);
// The sound's: AAC at the chosen rate.
std::vector<std::string> audioArguments(const EncodingChoice& choice);
// The muxer's: its format, and the index up front where the format has one.
std::vector<std::string> containerArguments(VideoContainer container);
// The options as given, to hand the same choice to another tool.
std::vector<std::string> encodingArguments(const EncodingChoice& choice);
// One line that names the whole choice, defaults filled in, for a manifest.
std::string describeEncoding(const EncodingChoice& choice);
