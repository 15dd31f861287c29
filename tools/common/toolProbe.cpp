#include "toolProbe.h"

#include "childProcess.h"
#include "pieceText.h"

#include <cstdlib>
#include <sstream>

bool countPackets(const std::string& file, int64_t& video, int64_t& audio, std::string& error, bool showMessages) {
    ChildProcess probe;
    ChildSettings settings;
    settings.keepOutput = true;
    settings.showMessages = showMessages;
    if (!probe.start({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets",
                      "-of", "csv=p=0", "file:" + file},
                     settings, error))
        return false;
    if (!probe.finish(error)) {
        error = replacedPath(error, "file:" + file + ": ", "");
        return false;
    }
    video = audio = 0;
    std::istringstream lines(probe.output());
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string kind = line.substr(0, comma);
        const int64_t n = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
        if (kind == "video") video += n;
        if (kind == "audio") audio += n;
    }
    return true;
}
