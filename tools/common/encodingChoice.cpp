/*
 * Turns the encoding options of a tool's command line into a checked EncodingChoice, and that into
 * ffmpeg argument lists. Data passes in two steps: readEncodingChoice judges each value by itself,
 * then checkEncodingChoice adds the container from the output's name and refuses combinations that
 * do not fit. The argument builders and describeEncoding do no checks of their own, so they rely
 * on both steps having succeeded. Values not given stay empty optionals until an OrDefault method
 * fills them in, which lets encodingArguments pass on just what was set. Nothing is shared between
 * calls but constants.
 */
#include "encodingChoice.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {
constexpr int defaultH264Crf = 18;
// x265's scale sits some points above x264's for the same look.
constexpr int defaultH265Crf = 20;
// The limits here and below are also written out in readValue's messages and in the header's help
// texts, so a changed limit has to be changed there too.
constexpr int mostCrf = 51;
constexpr int defaultAudioKbps = 192;
constexpr int leastAudioKbps = 32, mostAudioKbps = 512;
constexpr int leastSide = 16, mostSide = 7680;
const char* const defaultPreset = "veryfast";
const char* const defaultPixFmt = "yuv420p";
// Enough to keep up with the renderer; fixed, so that the bits do not
// follow the host's cores.
const char* const encoderThreads = "4";
// Matched by equality alone, so the order has no effect; readValue's message repeats the list.
const std::array<const char*, 10> presets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                             "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char holds for non-ASCII bytes where it is signed.
std::string lowered(const std::string& text) {
    std::string low = text;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return low;
}

// The size test must come first: with a text shorter than the suffix, the unsigned subtraction
// would wrap and compare would throw out_of_range.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Compares with codecName, so the words accepted are exactly those printed elsewhere. The match is
// case-sensitive, and codec is untouched when nothing matches. A new codec has to join this list
// as well as the enum.
bool readCodec(const std::string& word, VideoCodec& codec) {
    for (VideoCodec each : {VideoCodec::h264, VideoCodec::h265, VideoCodec::ffv1})
        if (word == codecName(each)) {
            codec = each;
            return true;
        }
    return false;
}

// Splits at the first 'x': "1920x1080" gives 1920 and 1080. Both sides must be even, since yuv420p
// halves the chroma in each direction; 1921x1080 is refused because 1921 % 2 is 1. The rule holds
// for every codec, ffv1 included. size may be half filled on failure.
bool readScale(const std::string& word, ScaleSize& size) {
    const size_t x = word.find('x');
    if (x == std::string::npos) return false;
    return parseToolNumber(std::string_view(word).substr(0, x), size.width) &&
           parseToolNumber(std::string_view(word).substr(x + 1), size.height) && size.width >= leastSide &&
           size.width <= mostSide && size.height >= leastSide && size.height <= mostSide && size.width % 2 == 0 &&
           size.height % 2 == 0;
}

// The check of each value alone; the fault names the option and the word.
bool readValue(const std::string& name, const std::string& word, EncodingChoice& choice, std::string& fault) {
    // Always returns false, so that a caller can set the fault and fail in one expression.
    const auto bad = [&](const std::string& what, const std::string& give) {
        fault = "bad " + what + " '" + word + "' for --" + name + ": " + give;
        return false;
    };
    int number = 0;
    if (name == codecOption.name) return readCodec(word, choice.codec) || bad("codec", "give h264, h265 or ffv1");
    if (name == crfOption.name) {
        if (!parseToolNumber(word, number) || number < 0 || number > mostCrf)
            return bad("quality", "give a whole number from 0 (best) to 51");
        choice.crf = number;
        return true;
    }
    if (name == presetOption.name) {
        if (std::find_if(presets.begin(), presets.end(), [&](const char* p) { return word == p; }) == presets.end())
            return bad("preset", "give one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                                 "veryslow, placebo");
        choice.preset = word;
        return true;
    }
    if (name == pixFmtOption.name) {
        if (word != "yuv420p" && word != "yuv444p") return bad("pixel format", "give yuv420p or yuv444p");
        choice.pixFmt = word;
        return true;
    }
    if (name == audioBitrateOption.name) {
        if (!parseToolNumber(word, number) || number < leastAudioKbps || number > mostAudioKbps)
            return bad("bit rate", "give whole kbit/s from 32 to 512, e.g. 192");
        choice.audioKbps = number;
        return true;
    }
    if (name == scaleOption.name) {
        // Parsed into a local, so a refused size never reaches choice.
        ScaleSize size;
        if (!readScale(word, size)) return bad("size", "give WxH, each even and from 16 to 7680, e.g. 1920x1080");
        choice.scale = size;
        return true;
    }
    // Other names are the tool's own options, which readEncodingChoice passes in along with these;
    // they count as fine here.
    return true;
}

std::string lossyScale(const EncodingChoice& choice) {
    // RGB to Y'CbCr with the matrix that the tags name: swscale's own
    // default is BT.601's, which would shift every colour a player decodes
    // by the tags.
    const std::string convert = "out_color_matrix=bt709:out_range=tv";
    if (!choice.scale) return "scale=" + convert;
    return "scale=" + std::to_string(choice.scale->width) + ":" + std::to_string(choice.scale->height) +
           ":flags=lanczos:" + convert;
}
} // namespace

// Tells only h265 apart; for ffv1 the number has no meaning, and encoderArguments and
// describeEncoding leave it out.
int EncodingChoice::crfOrDefault() const {
    return crf.value_or(codec == VideoCodec::h265 ? defaultH265Crf : defaultH264Crf);
}
std::string EncodingChoice::presetOrDefault() const { return preset.value_or(defaultPreset); }
std::string EncodingChoice::pixFmtOrDefault() const { return pixFmt.value_or(defaultPixFmt); }
int EncodingChoice::audioKbpsOrDefault() const { return audioKbps.value_or(defaultAudioKbps); }

// "Clip.MP4" is lowered to "clip.mp4", ends in ".mp4" and gives mp4. The dot is part of the
// suffix, so a file called "mp4" does not match.
std::optional<VideoContainer> containerOf(const std::string& path) {
    const std::string low = lowered(path);
    for (VideoContainer each : {VideoContainer::mp4, VideoContainer::mkv, VideoContainer::mov})
        if (endsWith(low, std::string(".") + containerName(each))) return each;
    return std::nullopt;
}

const char* containerName(VideoContainer container) {
    switch (container) {
    case VideoContainer::mkv: return "mkv";
    case VideoContainer::mov: return "mov";
    case VideoContainer::mp4: break;
    }
    // Outside the switch, so that every path returns a name, even for a value outside the enum.
    return "mp4";
}

const char* codecName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h265: return "h265";
    case VideoCodec::ffv1: return "ffv1";
    case VideoCodec::h264: break;
    }
    return "h264";
}

// Stops at the first bad value, with the values before it already stored in choice; on false the
// choice should be dropped.
bool readEncodingChoice(const ToolCommandLine& line, EncodingChoice& choice, std::string& fault) {
    for (const auto& [name, word] : line.given)
        if (!readValue(name, word, choice, fault)) return false;
    return true;
}

// Looks in the order of the option table, not of the line: with --scale before --crf, it returns
// "--crf".
std::optional<std::string> givenEncodingOption(const ToolCommandLine& line) {
    for (const ToolOption& option : {ENCODING_OPTION_ENTRIES})
        if (line.has(option.name)) return std::string("--") + option.name;
    return std::nullopt;
}

// Needs the whole line read first, because --crf may stand before the --codec ffv1 that rules it
// out.
bool checkEncodingChoice(EncodingChoice& choice, const std::string& out, std::string& fault) {
    const std::optional<VideoContainer> container = containerOf(out);
    if (!container) {
        fault = "'" + out + "' names no video: give a name ending in .mp4, .mkv or .mov";
        return false;
    }
    // Set before the lossless return, as every codec needs it and the MP4 test below reads it.
    choice.container = *container;
    if (!choice.lossless()) return true;
    const auto notForFfv1 = [&](const char* option) {
        fault = std::string("--") + option + " is not for --codec ffv1, which is lossless RGB";
        return false;
    };
    if (choice.crf) return notForFfv1(crfOption.name);
    if (choice.preset) return notForFfv1(presetOption.name);
    if (choice.pixFmt) return notForFfv1(pixFmtOption.name);
    if (choice.container == VideoContainer::mp4) {
        fault = "--codec ffv1 cannot go in MP4 ('" + out +
                "'): ffmpeg's MP4 muxer has no tag for it; name a .mkv "
                "or .mov file";
        return false;
    }
    return true;
}

// The lossless branch returns early, so no -crf, -preset or colour tag reaches ffv1. Its scaling
// names no matrix because the frames stay RGB (bgr0), and without a size there is no filter at
// all.
std::vector<std::string> encoderArguments(const EncodingChoice& choice) {
    if (choice.lossless()) {
        // Every frame a key frame, so that any cut or join of the stream
        // falls on one; slices fixed so that the threads change nothing.
        std::vector<std::string> args;
        if (choice.scale)
            args = {"-vf", "scale=" + std::to_string(choice.scale->width) + ":" + std::to_string(choice.scale->height) +
                               ":flags=lanczos"};
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-slicecrc", "1", "-g", "1", "-threads",
                                 encoderThreads, "-pix_fmt", "bgr0"});
        return args;
    }
    std::vector<std::string> args = {"-vf", lossyScale(choice)};
    const std::string crf = std::to_string(choice.crfOrDefault());
    if (choice.codec == VideoCodec::h264)
        args.insert(args.end(), {"-c:v", "libx264", "-threads", encoderThreads});
    else
        // pools: x265's worker threads; frame-threads changes its bits too.
        args.insert(args.end(),
                    {"-c:v", "libx265", "-x265-params",
                     std::string("pools=") + encoderThreads + ":frame-threads=2:log-level=error", "-tag:v", "hvc1"});
    // Shared by both lossy encoders. The bt709 and tv tags describe what lossyScale converts to,
    // so the two must change together.
    args.insert(args.end(),
                {"-preset", choice.presetOrDefault(), "-crf", crf, "-pix_fmt", choice.pixFmtOrDefault(),
                 "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"});
    return args;
}

std::vector<std::string> audioArguments(const EncodingChoice& choice) {
    return {"-c:a", "aac", "-b:a", std::to_string(choice.audioKbpsOrDefault()) + "k"};
}

// faststart moves the index to the front once the file is written, an option of the MP4 and MOV
// muxers that Matroska does not have.
std::vector<std::string> containerArguments(VideoContainer container) {
    // bitexact: no random identifiers (Matroska's segment UID) and no
    // version of the muxer in the file, so the same streams make the same
    // bytes.
    switch (container) {
    case VideoContainer::mkv: return {"-fflags", "+bitexact", "-f", "matroska"};
    case VideoContainer::mov: return {"-fflags", "+bitexact", "-movflags", "+faststart", "-f", "mov"};
    case VideoContainer::mp4: break;
    }
    return {"-fflags", "+bitexact", "-movflags", "+faststart", "-f", "mp4"};
}

// h264 is left out as the default, so an untouched choice gives an empty list. The container is
// not passed on: the receiver takes it from its own output name.
std::vector<std::string> encodingArguments(const EncodingChoice& choice) {
    std::vector<std::string> args;
    if (choice.codec != VideoCodec::h264) args.insert(args.end(), {"--codec", codecName(choice.codec)});
    if (choice.crf) args.insert(args.end(), {"--crf", std::to_string(*choice.crf)});
    if (choice.preset) args.insert(args.end(), {"--preset", *choice.preset});
    if (choice.pixFmt) args.insert(args.end(), {"--pix-fmt", *choice.pixFmt});
    if (choice.audioKbps) args.insert(args.end(), {"--audio-bitrate", std::to_string(*choice.audioKbps)});
    if (choice.scale)
        args.insert(args.end(),
                    {"--scale", std::to_string(choice.scale->width) + "x" + std::to_string(choice.scale->height)});
    return args;
}

// Call it after checkEncodingChoice, or the container is still the default mp4. An untouched
// choice reads "h264 in mp4, crf 18, preset veryfast, yuv420p, AAC 192k".
std::string describeEncoding(const EncodingChoice& choice) {
    std::string text = std::string(codecName(choice.codec)) + " in " + containerName(choice.container);
    if (!choice.lossless())
        text += ", crf " + std::to_string(choice.crfOrDefault()) + ", preset " + choice.presetOrDefault() + ", " +
                choice.pixFmtOrDefault();
    text += ", AAC " + std::to_string(choice.audioKbpsOrDefault()) + "k";
    if (choice.scale)
        text += ", scaled to " + std::to_string(choice.scale->width) + "x" + std::to_string(choice.scale->height);
    return text;
}
