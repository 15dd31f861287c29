// tracks: writes, shows and checks the piece's parameter track files.
//
//   tracks build tracks/sync.tracks --out bin
//   tracks dump bin/sync_s1.track bin/sync_s2.track
//   tracks eval bin/sync_s7.track --from 0 --to 10s --step 4
//   tracks plot tracks/sync.tracks --out tracks.svg
//
// Exit codes: 0 done, 1 a fault in a source or track file, 2 a usage error.
#include "syncSource.h"
#include "tracksPlot.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int done = 0;
constexpr int badInput = 1;
constexpr int badUsage = 2;

// More lines than anyone reads; a step this small is a typing error.
constexpr double mostEvalRows = 10'000'000;

const char toolHelp[] =
    "tracks: writes, shows and checks the piece's parameter track files.\n"
    "\n"
    "Usage:\n"
    "  tracks build SOURCE --out DIR         one .track file per track of a source\n"
    "  tracks dump FILE.track...             track files as source text\n"
    "  tracks eval FILE.track [--from ROW] [--to ROW] [--step ROWS]\n"
    "                                        a track's values, one row a line\n"
    "  tracks plot INPUT... --out FILE.svg   a picture of tracks over time\n"
    "  tracks COMMAND --help                 more on one command\n"
    "\n"
    "Rows run at 16 a second; wherever a row is asked for, seconds can be\n"
    "given instead, as 12.5s. Exit codes: 0 done, 1 a fault in a source or\n"
    "track file, 2 a usage error.\n";

const char buildHelp[] =
    "Usage: tracks build SOURCE --out DIR\n"
    "\n"
    "Reads a track source and writes one file per track into DIR (made if\n"
    "missing), named BASE_TRACK.track. A source holds, one a line:\n"
    "  base NAME           the base name of the files (default: sync)\n"
    "  track NAME          starts a track\n"
    "  ROW VALUE KIND      a key of that track: ROW a whole row or seconds\n"
    "                      (12.5s, rounded to the nearest row); KIND hold,\n"
    "                      linear, smoothstep, quadratic or a number -128..127\n"
    "'#' starts a comment. Rows must ascend within a track.\n"
    "\n"
    "Every fault is reported as FILE:LINE: message, and then no file is\n"
    "written at all. Exit codes: 0 written, 1 faults in the source, 2 usage.\n";

const char dumpHelp[] =
    "Usage: tracks dump FILE.track...\n"
    "\n"
    "Prints track files as one track source, which `tracks build` turns back\n"
    "into the same files byte for byte (given rows that ascend). The files\n"
    "must share one base name: the part of the file name before the first '_'.\n"
    "Exit codes: 0 printed, 1 a file missing or not a complete track file,\n"
    "2 usage.\n";

const char evalHelp[] =
    "Usage: tracks eval FILE.track [--from ROW] [--to ROW] [--step ROWS]\n"
    "\n"
    "Prints the track's value as the piece computes it, a line per row:\n"
    "the row, a space, the value. Rows may be fractional or given in seconds\n"
    "(2.5s = row 40). Defaults: from the first key, to the last key, step 1.\n"
    "Exit codes: 0 printed, 1 the file missing or not complete, 2 usage.\n";

const char plotHelp[] =
    "Usage: tracks plot INPUT... --out FILE.svg\n"
    "\n"
    "Draws every track of the inputs, a panel each, over time in seconds with\n"
    "rows ticked: the curve as the piece evaluates it and each key marked by\n"
    "its kind. An input is a track source or a FILE.track.\n"
    "Exit codes: 0 drawn, 1 a fault in an input or the picture not written,\n"
    "2 usage.\n";

struct Arguments {
    std::vector<std::string> inputs;
    std::map<std::string, std::string> options;
    bool help = false;
};

int usageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tracks %s: %s\nTry 'tracks %s --help'.\n", command.c_str(), message.c_str(),
                 command.c_str());
    return badUsage;
}

int reportFaults(const std::vector<std::string>& faults) {
    for (const std::string& fault : faults) {
        std::fprintf(stderr, "%s\n", fault.c_str());
    }
    return badInput;
}

// "--name value" and "--name=value"; everything after "--" is an input.
bool parseArguments(const std::vector<std::string>& words, const std::set<std::string>& known, Arguments& arguments,
                    std::string& fault) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            arguments.inputs.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--help" || word == "-h") {
            arguments.help = true;
        } else {
            std::size_t equals = word.find('=');
            std::string name = word.substr(0, equals);
            if (known.count(name) == 0) {
                fault = "unknown option '" + name + "'";
                return false;
            }
            if (equals != std::string::npos) {
                arguments.options[name] = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                arguments.options[name] = words[++i];
            } else {
                fault = "option '" + name + "' needs a value";
                return false;
            }
        }
    }
    return true;
}

bool isTrackFile(const std::string& path) {
    return path.ends_with(".track");
}

std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A fractional row, or seconds as 12.5s.
bool parseRow(const std::string& word, double& row) {
    bool inSeconds = word.size() > 1 && word.back() == 's';
    const char* end = word.data() + word.size() - (inSeconds ? 1 : 0);
    auto [stop, fault] = std::from_chars(word.data(), end, row);
    if (fault != std::errc() || stop != end || !std::isfinite(row)) {
        return false;
    }
    row *= inSeconds ? syncRowsPerSecond : 1;
    return true;
}

int build(const Arguments& arguments) {
    if (arguments.inputs.size() != 1) {
        return usageError("build", "give one source file");
    }
    auto out = arguments.options.find("--out");
    if (out == arguments.options.end() || out->second.empty()) {
        return usageError("build", "give the folder to write to with --out DIR");
    }
    SyncSource source;
    std::vector<std::string> faults;
    if (!readTrackSource(arguments.inputs[0], source, faults)) {
        return reportFaults(faults);
    }
    std::string fault;
    if (!writeTrackFiles(source, out->second, fault)) {
        return reportFaults({fault});
    }
    std::printf("tracks: wrote %zu track files to %s\n", source.tracks.size(), out->second.c_str());
    return done;
}

// Track files into one source: one base, each track once.
bool loadTrackFiles(const std::vector<std::string>& paths, SyncSource& source, std::vector<std::string>& faults) {
    std::map<std::string, std::string> trackPaths;
    for (const std::string& path : paths) {
        std::string baseName;
        SyncSourceTrack track;
        std::string fault;
        if (!loadTrackFile(path, baseName, track, fault)) {
            faults.push_back(fault);
            continue;
        }
        if (source.tracks.empty() && trackPaths.empty()) {
            source.baseName = baseName;
        }
        if (baseName != source.baseName) {
            faults.push_back(path + ": base name '" + baseName + "' is not '" + source.baseName +
                             "' of the files before it; a source has one base name");
        } else if (!trackPaths.emplace(track.name, path).second) {
            faults.push_back(path + ": track '" + track.name + "' is already read from " + trackPaths[track.name]);
        } else {
            source.tracks.push_back(std::move(track));
        }
    }
    return faults.empty();
}

int dump(const Arguments& arguments) {
    if (arguments.inputs.empty()) {
        return usageError("dump", "give one or more .track files");
    }
    SyncSource source;
    std::vector<std::string> faults;
    if (!loadTrackFiles(arguments.inputs, source, faults)) {
        return reportFaults(faults);
    }
    std::fputs(formatTrackSource(source).c_str(), stdout);
    return done;
}

int eval(const Arguments& arguments) {
    if (arguments.inputs.size() != 1 || !isTrackFile(arguments.inputs[0])) {
        return usageError("eval", "give one .track file");
    }
    SyncSource source;
    std::vector<std::string> faults;
    if (!loadTrackFiles(arguments.inputs, source, faults)) {
        return reportFaults(faults);
    }
    SyncSourceTrack& track = source.tracks[0];
    double from = track.keys.empty() ? 0 : track.keys.front().row;
    double to = track.keys.empty() ? from : track.keys.back().row;
    double step = 1;
    for (auto [name, row] : {std::pair{"--from", &from}, {"--to", &to}, {"--step", &step}}) {
        auto option = arguments.options.find(name);
        if (option != arguments.options.end() && !parseRow(option->second, *row)) {
            return usageError("eval", std::string("bad row for ") + name + ": '" + option->second + "'");
        }
    }
    if (!(step > 0)) {
        return usageError("eval", "--step must be above 0");
    }
    if (to < from) {
        return usageError("eval", "--to must not be before --from");
    }
    double steps = std::floor((to - from) / step + 1e-9);
    if (steps >= mostEvalRows) {
        return usageError("eval", "more than " + shortest(mostEvalRows) + " rows; take a larger --step");
    }
    SyncTrack view = trackView(track);
    for (double i = 0; i <= steps; ++i) {
        double row = from + i * step;
        std::printf("%s %s\n", shortest(row).c_str(), shortest(trackValue(&view, row)).c_str());
    }
    return done;
}

int plot(const Arguments& arguments) {
    if (arguments.inputs.empty()) {
        return usageError("plot", "give a track source or .track files");
    }
    auto out = arguments.options.find("--out");
    if (out == arguments.options.end() || out->second.empty()) {
        return usageError("plot", "give the picture to write with --out FILE.svg");
    }
    std::vector<SyncSourceTrack> tracks;
    std::vector<std::string> faults;
    std::string title;
    for (const std::string& input : arguments.inputs) {
        SyncSource source;
        bool read = isTrackFile(input) ? loadTrackFiles({input}, source, faults)
                                       : readTrackSource(input, source, faults);
        if (read) {
            tracks.insert(tracks.end(), source.tracks.begin(), source.tracks.end());
        }
        title += (title.empty() ? "" : ", ") + std::filesystem::path(input).filename().string();
    }
    if (!faults.empty()) {
        return reportFaults(faults);
    }
    std::ofstream file(out->second, std::ios::binary | std::ios::trunc);
    file << plotTracks(tracks, "Tracks of " + title);
    file.close();
    if (file.fail()) {
        return reportFaults({out->second + ": cannot be written: " + std::strerror(errno)});
    }
    return done;
}

struct Command {
    const char* name;
    const char* help;
    std::set<std::string> options;
    int (*run)(const Arguments&);
};

const Command commands[] = {
    {"build", buildHelp, {"--out"}, build},
    {"dump", dumpHelp, {}, dump},
    {"eval", evalHelp, {"--from", "--to", "--step"}, eval},
    {"plot", plotHelp, {"--out"}, plot},
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(toolHelp, stderr);
        return badUsage;
    }
    if (words[0] == "help" && words.size() == 2) {
        words = {words[1], "--help"};  // tracks help build
    }
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        std::fputs(toolHelp, stdout);
        return done;
    }
    for (const Command& command : commands) {
        if (words[0] != command.name) {
            continue;
        }
        Arguments arguments;
        std::string fault;
        if (!parseArguments({words.begin() + 1, words.end()}, command.options, arguments, fault)) {
            return usageError(command.name, fault);
        }
        if (arguments.help) {
            std::fputs(command.help, stdout);
            return done;
        }
        return command.run(arguments);
    }
    std::fprintf(stderr, "tracks: unknown command '%s'\nTry 'tracks --help'.\n", words[0].c_str());
    return badUsage;
}
