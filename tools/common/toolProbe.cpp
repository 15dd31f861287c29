/*
 * Runs ffprobe as a child process and reads its csv output to count packets or describe a video
 * stream. Single files go through probeStreams, which waits for the one child; countVideoPackets
 * starts its children itself, a batch at a time, so that they run side by side. Both ways share
 * probeCommand and readPackets.
 */
#include "toolProbe.h"

#include "childProcess.h"
#include "pieceText.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace {
std::vector<std::string> probeCommand(const std::string& file, const std::string& entries,
                                      const std::vector<std::string>& select) {
    std::vector<std::string> command = {"ffprobe", "-v", "error", "-count_packets"};
    command.insert(command.end(), select.begin(), select.end());
    // The "file:" prefix makes ffprobe take the name as a local path, even when it holds a colon
    // or starts with a dash.
    command.insert(command.end(), {"-show_entries", "stream=" + entries, "-of", "csv=p=0", "file:" + file});
    return command;
}

const char packetEntries[] = "codec_type,nb_read_packets";

// ffprobe's lines of the file's streams with entries, csv without names;
// false with its messages in error.
bool probeStreams(const std::string& file, const std::string& entries, const std::vector<std::string>& select,
                  std::string& output, std::string& error, bool showMessages) {
    ChildProcess probe;
    ChildSettings settings;
    settings.keepOutput = true;
    settings.showMessages = showMessages;
    if (!probe.start(probeCommand(file, entries, select), settings, error)) return false;
    if (!probe.finish(error)) {
        error = replacedPath(error, "file:" + file + ": ", "");
        return false;
    }
    output = probe.output();
    return true;
}

void readPackets(const std::string& output, int64_t& video, int64_t& audio) {
    // Set to 0 first, since streams of one kind are added up: "video,250", "audio,400" and
    // "audio,400" give 250 and 800.
    video = audio = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        // A line without a comma carries no count.
        if (comma == std::string::npos) continue;
        const std::string kind = line.substr(0, comma);
        const int64_t n = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
        if (kind == "video") video += n;
        if (kind == "audio") audio += n;
    }
}
} // namespace

bool countPackets(const std::string& file, int64_t& video, int64_t& audio, std::string& error, bool showMessages) {
    std::string output;
    if (!probeStreams(file, packetEntries, {}, output, error, showMessages)) return false;
    readPackets(output, video, audio);
    return true;
}

std::vector<int64_t> countVideoPackets(const std::vector<std::string>& files, size_t atOnce) {
    // -1 stays for a file whose probe did not start or finish, while 0 means that it was probed
    // and no video packet was counted.
    std::vector<int64_t> counts(files.size(), -1);
    // With a step of 0 the loop below would never move on.
    atOnce = std::max<size_t>(1, atOnce);
    for (size_t first = 0; first < files.size(); first += atOnce) {
        const size_t end = std::min(files.size(), first + atOnce);
        std::vector<std::unique_ptr<ChildProcess>> probes;
        std::string error;
        for (size_t i = first; i < end; ++i) {
            probes.push_back(std::make_unique<ChildProcess>());
            ChildSettings settings;
            settings.keepOutput = true;
            // A probe that fails to start leaves a null in its place, so that probes[i - first]
            // still belongs to files[i].
            if (!probes.back()->start(probeCommand(files[i], packetEntries, {}), settings, error))
                probes.back().reset();
        }
        // Waiting begins only after the whole batch has started. With 5 files and atOnce 2 the
        // batches are 2, 2 and 1, and each waits for its slowest probe.
        for (size_t i = first; i < end; ++i) {
            ChildProcess* probe = probes[i - first].get();
            if (probe == nullptr || !probe->finish(error)) continue;
            int64_t audio = 0;
            readPackets(probe->output(), counts[i], audio);
        }
    }
    return counts;
}

bool probeVideoStream(const std::string& file, VideoStream& stream, std::string& error) {
    std::string output;
    // The entries come in ffprobe's own order, whatever the order asked.
    if (!probeStreams(file, "codec_name,width,height,pix_fmt,r_frame_rate,nb_read_packets", {"-select_streams", "v:0"},
                      output, error, false))
        return false;
    std::vector<std::string> fields;
    // Only the first line is split; without a newline find gives npos and substr takes the whole
    // output.
    std::istringstream line(output.substr(0, output.find('\n')));
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    // A full line has six fields, such as "h264,1920,1080,yuv420p,60/1,600". Empty output gives
    // none, and stream is then left untouched.
    if (fields.size() < 6) {
        error = "ffprobe finds no video stream in it";
        return false;
    }
    stream.codec = fields[0];
    stream.width = std::atoi(fields[1].c_str());
    stream.height = std::atoi(fields[2].c_str());
    stream.pixFmt = fields[3];
    // Kept as ffprobe's fraction, "60/1" in the example, not turned into a number.
    stream.rate = fields[4];
    stream.frames = std::strtoll(fields[5].c_str(), nullptr, 10);
    return true;
}
