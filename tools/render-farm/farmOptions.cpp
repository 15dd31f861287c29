#include "farmOptions.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "toolCommandLine.h"
#include "toolPieceFolder.h"

const char farmHelp[] = R"(Usage: render-farm [--chunks N] --out FILE.mp4 [--fps N] [--from S] [--to E]
                   [--sshlogin LOGINS] [--jobs J] [--piece DIR] [--no-tracks]
       render-farm --help | --version

Renders the piece with capture in N chunks at once (GNU parallel), joins
them without re-encoding and muxes the music over the whole as AAC.

Options (each as --opt VALUE or --opt=VALUE):
  --chunks N         how many chunks, 1 to 9999 (default 4)
  --out FILE.mp4     the video to write
  --fps, --from, --to
                     as for capture: the frames k with S <= k / fps < E
  --sshlogin LOGINS  parallel's list of hosts, e.g. 4/alpha,beta,: (":" is
                     this machine; default: this machine only)
  --jobs J           chunks at once on each host (default: all of them)
  --piece DIR        the piece's folder: its track files and data/
                     (default: the build's, see below)
  --no-tracks        read no track file: every track gives 0
  -h, --help         print this text and stop
  --version          print the version and stop

Each chunk is capture --chunk K/N on the same piece's folder, which must
hold a track file (unless --no-tracks) before any chunk starts; chunks
are deterministic, so any host renders any chunk. Other hosts need the
project built at the same path as here and ssh without a password; the
chunks come back by rsync. Needs ffmpeg, ffprobe and GNU parallel
(scripts/deps.sh installs them). A chunk that fails stops the others and
the farm, with nothing written. Ctrl-C stops every chunk, and nothing is
written.

)" TOOL_PIECE_FOLDER_HELP R"(
Environment:
  LP_NUM_THREADS     when set, goes to every job, here and on other hosts,
                     and sets how many threads llvmpipe renders with

)" TOOL_EXIT_CODES_HELP;

namespace {
const std::string tool = "render-farm";
constexpr int mostChunks = 9999;
constexpr int mostFps = 240;

const ToolOption farmOptionTable[] = {
    {"chunks", "N"},        {"out", "FILE.mp4"}, {"fps", "N"},      {"from", "S"},  {"to", "E"},
    {"sshlogin", "LOGINS"}, {"jobs", "J"},       pieceFolderOption, noTracksOption,
};

// The option's value, when it is given, as a whole number of at least 1
// and at most most (none: no limit), into number; what names it in the
// fault.
std::optional<std::string> readWhole(const ToolCommandLine& line, const std::string& name, const std::string& what,
                                     std::optional<int> most, int& number) {
    if (!line.has(name)) return std::nullopt;
    const std::string word = line.value(name);
    int read = 0;
    if (parseToolNumber(word, read) && read >= 1 && read <= most.value_or(std::numeric_limits<int>::max())) {
        number = read;
        return std::nullopt;
    }
    return "bad " + what + " '" + word + "' for --" + name + ": give a whole number " +
           (most ? "from 1 to " + std::to_string(*most) : std::string("of at least 1"));
}

bool endsWithMp4(const std::string& name) {
    const std::string suffix = ".mp4";
    return name.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The option's value as seconds, when it is given.
std::optional<std::string> readSeconds(const ToolCommandLine& line, const std::string& name,
                                       std::optional<Seconds>& seconds) {
    if (!line.has(name)) return std::nullopt;
    Seconds read;
    if (!parseSeconds(line.value(name), read)) return badSeconds("--" + name, line.value(name));
    seconds = read;
    return std::nullopt;
}

// The values of the options, each read as its kind; the fault of the first
// that is wrong.
std::optional<std::string> readValues(const ToolCommandLine& line, FarmOptions& options) {
    if (!line.operands.empty()) return "unexpected argument '" + line.operands[0] + "'";
    if (std::optional<std::string> fault = readWhole(line, "chunks", "chunk count", mostChunks, options.chunks))
        return fault;
    int jobs = 0;
    if (std::optional<std::string> fault = readWhole(line, "jobs", "job count", std::nullopt, jobs)) return fault;
    if (line.has("jobs")) options.jobs = jobs;
    options.out = line.value("out");
    if (!endsWithMp4(options.out)) return "give the video to write: --out FILE.mp4";
    if (std::optional<std::string> fault = readWhole(line, "fps", "frame rate", mostFps, options.fps)) return fault;
    if (std::optional<std::string> fault = readSeconds(line, "from", options.from)) return fault;
    if (std::optional<std::string> fault = readSeconds(line, "to", options.to)) return fault;
    // As capture says it, once here rather than once by every chunk.
    if (options.from && options.to && options.to->microseconds <= options.from->microseconds)
        return "--to " + formatSeconds(*options.to) + " is not after --from " + formatSeconds(*options.from);
    if (line.has(pieceFolderOption.name)) options.piece = line.value(pieceFolderOption.name);
    options.noTracks = line.has(noTracksOption.name);
    options.logins = line.value("sshlogin", ":");
    if (options.logins.empty()) return "give the hosts for --sshlogin, e.g. 4/alpha,beta,:";
    return std::nullopt;
}
} // namespace

std::optional<int> parseFarmOptions(int argc, char** argv, FarmOptions& options) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, farmHelp, argc, argv, farmOptionTable, line)) return stop;
    if (std::optional<std::string> fault = readValues(line, options)) return toolUsageError(tool, *fault);
    return std::nullopt;
}
