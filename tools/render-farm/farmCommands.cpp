#include "farmCommands.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace {
// What a shell takes as part of a plain word anywhere in it.
bool plainInShell(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// In single quotes, where only a quote itself needs care: it ends them,
// comes escaped, and opens them again. A shell and ffmpeg's lists read it so.
std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whole and six decimal digits, as ffmpeg takes a time.
std::string sixDecimals(int64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, microseconds / 1'000'000, microseconds % 1'000'000);
    return text;
}

// The job each chunk runs, in and on the piece's folder, into the work folder,
// which it makes first on a host that is not this one.
std::string chunkJob(const FarmOptions& options, const FarmPlaces& places) {
    std::string job = "mkdir -p " + shellWord(places.work) + " && cd " + shellWord(places.pieceFolder) + " && " +
                      shellWord(places.capture);
    for (const std::string& word : chunkCaptureWords(options, places)) job += " " + shellWord(word);
    return job + " --chunk {}/" + std::to_string(options.chunks) + " --out " + shellWord(places.work) + "/chunk-{}" +
           chunkExtension(options);
}
} // namespace

std::vector<std::string> chunkCaptureWords(const FarmOptions& options, const FarmPlaces& places) {
    std::vector<std::string> range = {"--fps", std::to_string(options.fps)};
    if (options.from) range.insert(range.end(), {"--from", formatSeconds(*options.from)});
    if (options.to) range.insert(range.end(), {"--to", formatSeconds(*options.to)});
    range.insert(range.end(), {"--piece", places.pieceFolder});
    if (options.noTracks) range.push_back("--no-tracks");
    const std::vector<std::string> encoding = encodingArguments(options.encoding);
    range.insert(range.end(), encoding.begin(), encoding.end());
    return range;
}

std::string shellWord(const std::string& word) {
    if (word.empty()) return "''";
    for (char c : word)
        if (!plainInShell(c)) return singleQuoted(word);
    return word;
}

std::string chunkExtension(const FarmOptions& options) {
    return std::string(".") + containerName(options.encoding.container);
}

std::string chunkVideo(const FarmOptions& options, const FarmPlaces& places, const std::string& chunk) {
    return places.work + "/chunk-" + chunk + chunkExtension(options);
}

std::vector<std::string> sshOptions() {
    // BatchMode: a host that asks for a password fails at once instead of
    // waiting for one. A link that goes down is found by the keepalives,
    // 3 unanswered at 5 s, where ssh alone would wait for TCP's minutes.
    return {"-o", "BatchMode=yes",         "-o", "ConnectTimeout=10",
            "-o", "ServerAliveInterval=5", "-o", "ServerAliveCountMax=3"};
}

std::string loginName(const FarmLogin& login) { return (login.user.empty() ? "" : login.user + "@") + login.host; }

std::vector<std::string> sshCommand(const FarmLogin& login, const std::string& remoteCommand) {
    std::vector<std::string> command = {"ssh"};
    const std::vector<std::string> options = sshOptions();
    command.insert(command.end(), options.begin(), options.end());
    if (!login.port.empty()) command.insert(command.end(), {"-p", login.port});
    command.insert(command.end(), {loginName(login), remoteCommand});
    return command;
}

std::string parallelLogins(const std::vector<FarmLogin>& hosts) {
    std::string list;
    for (const FarmLogin& login : hosts) {
        if (!list.empty()) list += ",";
        if (login.here) {
            list += ":";
            continue;
        }
        if (!login.jobs.empty()) list += login.jobs + "/";
        // parallel takes the words before the host as the ssh command: here
        // only ever ssh itself with fixed options and the port, which
        // parseLogins made digits.
        list += "ssh";
        for (const std::string& option : sshOptions()) list += " " + option;
        if (!login.port.empty()) list += " -p " + login.port;
        list += " " + loginName(login);
    }
    return list;
}

std::string jobLog(const FarmPlaces& places) { return places.work + "/joblog"; }

std::vector<std::string> parallelCommand(const FarmOptions& options, const FarmPlaces& places, const std::string& jobs,
                                         bool threadsSet) {
    // Here a chunk that fails stops the others: it would fail again. On
    // other hosts the rest go on, and the farm sends the failed ones to the
    // hosts that have not failed (renderFarm).
    std::vector<std::string> command = {"parallel",
                                        "--will-cite",
                                        "--halt",
                                        options.remote() ? "never" : "now,fail=1",
                                        "--line-buffer",
                                        "--tagstring",
                                        "chunk {}/" + std::to_string(options.chunks),
                                        "-j",
                                        jobs};
    if (options.remote()) {
        std::vector<FarmLogin> hosts;
        std::string unused; // the options were checked with the same rule
        parseLogins(options.logins, hosts, unused);
        // No --cleanup: another host's folder may be this machine's own,
        // and the chunk returned would be deleted with it. Each job's host
        // and end in the log.
        command.insert(command.end(), {"--sshlogin", parallelLogins(hosts), "--return",
                                       chunkVideo(options, places, "{}"), "--joblog", jobLog(places)});
        if (threadsSet) command.insert(command.end(), {"--env", "LP_NUM_THREADS"});
    }
    command.push_back(chunkJob(options, places));
    return command;
}

std::string chunkNumbers(const std::vector<int>& chunks) {
    std::string lines;
    for (int k : chunks) lines += std::to_string(k) + "\n";
    return lines;
}

std::string concatList(const FarmOptions& options, FrameSpan all) {
    // Names relative to the list, which the demuxer reads from the list's
    // own folder: no path of the user's is ever parsed by it.
    //
    // Each chunk with its duration: left to itself the demuxer starts a
    // chunk where the one before ends by its container, in whole
    // milliseconds and as long as its longer stream, the sound, which moves
    // every frame after it off its tick. The durations are differences of
    // frame starts, so that each chunk starts within a microsecond of its
    // first frame's time however many come before it: far under half a tick
    // of the chunks' time base (fps times a power of two, at least 10000),
    // onto which the demuxer rounds the start. Each read from its start,
    // 0: else the demuxer would take a chunk's start as that of its
    // earliest stream, the sound with the encoder's lead-in before 0.
    std::string list;
    for (int k = 1; k <= options.chunks; ++k) {
        const FrameSpan chunk = chunkOf(all, k, options.chunks);
        const int64_t duration =
            frameStart(chunk.end, options.fps).microseconds - frameStart(chunk.first, options.fps).microseconds;
        list += "file chunk-" + std::to_string(k) + chunkExtension(options) + "\ninpoint 0\nduration " +
                sixDecimals(duration) + "\n";
    }
    return list;
}

std::string concatListPath(const FarmPlaces& places) { return places.kept + "/chunks.txt"; }

std::string joinedVideo(const FarmOptions& options, const FarmPlaces& places) {
    return places.work + "/joined" + chunkExtension(options);
}

std::string ffmpegPath(const std::string& path) { return "file:" + path; }

// The muxer's arguments for the video's container, and the tag that
// players look for on H.265 there, which a copy does not carry.
void appendContainer(const FarmOptions& options, std::vector<std::string>& command) {
    if (options.encoding.codec == VideoCodec::h265) command.insert(command.end(), {"-tag:v", "hvc1"});
    const std::vector<std::string> container = containerArguments(options.encoding.container);
    command.insert(command.end(), container.begin(), container.end());
}

std::vector<std::string> packetsCommand(const FarmPlaces& places) {
    return {"ffprobe",
            "-v",
            "error",
            "-f",
            "concat",
            "-safe",
            "0",
            "-select_streams",
            "v:0",
            "-show_entries",
            "stream=time_base:packet=pts,dts",
            "-of",
            "compact",
            ffmpegPath(concatListPath(places))};
}

namespace {
bool readWhole(const std::string& text, int64_t& number) {
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, number);
    return !text.empty() && fault == std::errc() && stop == end;
}

// The value of key in a line of ffprobe's compact output, "packet|pts=0|dts=-2048".
std::string fieldOf(const std::string& line, const std::string& key) {
    const std::string marker = "|" + key + "=";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return "";
    const size_t from = at + marker.size();
    return line.substr(from, line.find('|', from) - from);
}

// Whole ticks, rounded down: a time before the first is a whole frame
// before it.
int64_t floorTicks(int64_t time, int64_t tick) { return time / tick - (time % tick < 0 ? 1 : 0); }

// The ticks of a frame in a time base written "1/15360": 0 when not whole.
int64_t ticksOfFrame(const std::string& timeBase, int fps) {
    const size_t slash = timeBase.find('/');
    int64_t num = 0, den = 0;
    if (slash == std::string::npos || !readWhole(timeBase.substr(0, slash), num) ||
        !readWhole(timeBase.substr(slash + 1), den) || num <= 0 || den % (num * fps) != 0)
        return 0;
    return den / (num * fps);
}
} // namespace

bool readJoinTiming(const std::string& probed, int fps, JoinTiming& timing, std::string& error) {
    timing = {};
    // ffprobe writes the stream after its packets.
    std::vector<std::string> packets;
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("stream|")) timing.tick = ticksOfFrame(fieldOf(line, "time_base"), fps);
        if (line.starts_with("packet|")) packets.push_back(line);
    }
    if (timing.tick == 0) {
        error = "the chunks' time base holds no whole number of ticks in a frame at " + std::to_string(fps) + " fps";
        return false;
    }
    if (packets.empty()) {
        error = "ffprobe finds no packets in the chunks";
        return false;
    }
    int64_t firstPts = 0;
    for (size_t n = 0; n < packets.size(); ++n) {
        int64_t pts = 0, dts = 0;
        if (!readWhole(fieldOf(packets[n], "pts"), pts) || !readWhole(fieldOf(packets[n], "dts"), dts)) {
            error = "a packet of the chunks has no time (" + packets[n] + ")";
            return false;
        }
        if (n == 0) firstPts = pts;
        // Each chunk's encoder puts its decode times some frames ahead of
        // its pictures, fewer in a chunk too short to reorder any: on one
        // line the decode times go the most of them ahead, and never after
        // a picture's own time.
        const int64_t ahead =
            int64_t(n) - std::min(floorTicks(dts - firstPts, timing.tick), floorTicks(pts - firstPts, timing.tick));
        timing.delay = std::max(timing.delay, ahead);
    }
    return true;
}

std::vector<std::string> joinCommand(const FarmOptions& options, const FarmPlaces& places, const JoinTiming& timing) {
    // Frame n in decode order decodes at n - delay frames from the first
    // picture: left as each chunk has them, a chunk that reorders fewer
    // frames than the one after it would end after that one starts, and the
    // muxer would push the decode times onto ticks of their own.
    const std::string decodeTimes =
        "setts=pts=PTS:dts=STARTPTS+(N-" + std::to_string(timing.delay) + ")*" + std::to_string(timing.tick);
    std::vector<std::string> command = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",  "-y",
        "-f",     "concat",   "-safe",        "0",         "-i",     ffmpegPath(concatListPath(places)),
        "-map",   "0:v:0",    "-c",           "copy",      "-bsf:v", decodeTimes};
    appendContainer(options, command);
    command.push_back(ffmpegPath(joinedVideo(options, places)));
    return command;
}

std::vector<std::string> muxCommand(const FarmOptions& options, const FarmPlaces& places, int64_t frames,
                                    bool withMusic, const std::string& target) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                        "error",  "-y",       "-i",           ffmpegPath(joinedVideo(options, places))};
    if (withMusic) {
        const int64_t firstFrame = firstFrameAt(options.from.value_or(Seconds{}), options.fps);
        const int64_t length = frames * 1'000'000 / options.fps;
        // Cut from the music decoded from its start, as capture cuts it: a
        // seek would begin the sound with the silence of MP3 frames decoded
        // without the ones before them.
        const std::string cut = "atrim=start=" + sixDecimals(frameStart(firstFrame, options.fps).microseconds) +
                                ":duration=" + sixDecimals(length) + ",asetpts=PTS-STARTPTS";
        command.insert(command.end(), {"-i", ffmpegPath(places.music), "-map", "0:v:0", "-map", "1:a:0", "-af", cut});
        const std::vector<std::string> audio = audioArguments(options.encoding);
        command.insert(command.end(), audio.begin(), audio.end());
    }
    command.insert(command.end(), {"-c:v", "copy"});
    appendContainer(options, command);
    command.push_back(ffmpegPath(target));
    return command;
}
