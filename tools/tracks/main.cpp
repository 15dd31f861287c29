// tracks: writes, shows and checks the piece's parameter track files.
//
//   tracks build tracks/sync.tracks --out bin
//   tracks dump bin/sync_s1.track bin/sync_s2.track
//   tracks eval bin/sync_s7.track --from 0 --to 10s --step 4
//   tracks eval tracks/sync.tracks s7 --seconds
//   tracks plot tracks/sync.tracks --out out/tracks.svg
#include "pieceText.h"
#include "pieceTime.h"
#include "syncSource.h"
#include "syncWords.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolInterrupt.h"
#include "toolTracks.h"
#include "tracksPlot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// More lines than anyone reads; a step this small is a typing error.
constexpr double mostEvalRows = 10'000'000;

const char toolHelp[] = "Usage: tracks build SOURCE --out DIR         one .track file per track of a source\n"
                        "       tracks dump FILE...                   track files as source text\n"
                        "       tracks eval FILE [OPTIONS]            a track file's values, one row a line\n"
                        "       tracks eval SOURCE TRACK [OPTIONS]    the values of one track of a source\n"
                        "       tracks plot INPUT... --out FILE.svg   a picture of tracks over time\n"
                        "       tracks COMMAND --help                 more on one command\n"
                        "       tracks --help | --version\n"
                        "\n"
                        "Writes, shows and checks the piece's parameter track files.\n"
                        "\n"
                        "Rows run at 16 a second; wherever a row is asked for, seconds can be\n"
                        "given instead, as 12.5s. Options take their value as --opt VALUE or\n"
                        "--opt=VALUE.\n"
                        "\n" TOOL_EXIT_CODES_HELP;

const char buildHelp[] = "Usage: tracks build SOURCE --out DIR\n"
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
                         "written at all.\n"
                         "\n" TOOL_EXIT_CODES_HELP;

const char dumpHelp[] = "Usage: tracks dump FILE...\n"
                        "\n"
                        "Prints track files as one track source, which `tracks build` turns back\n"
                        "into the same files byte for byte (given rows that ascend). One file may\n"
                        "have any name; its track is named after the file. Several files are one\n"
                        "source, so each must be named BASE_TRACK.track, all with one BASE.\n"
                        "\n" TOOL_EXIT_CODES_HELP;

// The "@17" lines name options by key; the value words and texts for from, to, step and seconds
// stand in the commands table below, and printToolHelp is given both. An option added to that
// table needs its line here too.
const char evalHelp[] = "Usage: tracks eval FILE [--from ROW] [--to ROW] [--step ROWS] [--seconds]\n"
                        "       tracks eval SOURCE TRACK [...the same options]\n"
                        "\n"
                        "Prints a track's value as the piece computes it, a line per row: the\n"
                        "row, a space, the value. The track is a track file of any name, or the\n"
                        "track named TRACK of a track source (tracks eval tracks/sync.tracks s7).\n"
                        "\n"
                        "Options:\n"
                        "@17 from\n"
                        "@17 to\n"
                        "@17 step\n"
                        "@17 seconds\n"
                        "@17 help\n"
                        "\n"
                        "Rows may be fractional or given in seconds (2.5s = row 40).\n"
                        "\n" TOOL_EXIT_CODES_HELP;

const char plotHelp[] = "Usage: tracks plot INPUT... --out FILE.svg\n"
                        "\n"
                        "Draws every track of the inputs, a panel each, over time in seconds with\n"
                        "rows ticked: the curve as the piece evaluates it and each key marked by\n"
                        "its kind. An input is a track source or a FILE.track of any name.\n"
                        "\n" TOOL_EXIT_CODES_HELP;

// Faults quote the words of a source and name files as given: escape
// sequences in them would act on the terminal, and a NUL would end the
// message where it stands.
int reportFaults(const ToolCommandLine& line, const std::vector<std::string>& faults) {
    // Each fault becomes a note of its own, in the order found, and one exit code covers them all.
    for (const std::string& fault : faults) {
        toolNote(line.tool, fault);
    }
    return toolBadInput;
}

// The test is on the exact ending, so "sync.tracks" is no track file: its last letter keeps it
// from matching. Case counts as well.
bool isTrackFile(const std::string& path) { return path.ends_with(".track"); }

// A fractional row, or seconds as 12.5s.
bool parseRow(const std::string& word, double& row) {
    const RowWord written = readRowWord(word);
    if (!parseToolNumber(written.number, row)) {
        return false;
    }
    // Rows are the unit everywhere after this point; "2.5s" arrives as 2.5 and leaves as row 40.
    row = written.inSeconds ? rowOfSeconds(row) : row;
    return true;
}

// BASE_TRACK.track: the base before the first '_', the track after it.
bool splitTrackFileName(const std::string& path, std::string& baseName, std::string& trackName) {
    // Only the file name is split, so an underscore in a folder, as in my_dir/sync_s1.track, does
    // not count.
    std::string file = std::filesystem::path(path).filename().string();
    const std::string suffix = ".track";
    if (!file.ends_with(suffix)) {
        return false;
    }
    std::string stem = file.substr(0, file.size() - suffix.size());
    // The first underscore divides the name, so a track name may hold more of them but a base name
    // may not: sync_cam_x.track gives base "sync" and track "cam_x".
    std::size_t separator = stem.find('_');
    // Refuses "_s1.track", "sync.track" and "sync_.track". The test for npos must come before the
    // sum, since npos + 1 wraps to 0 and would look like a valid position.
    if (separator == 0 || separator == std::string::npos || separator + 1 >= stem.size()) {
        return false;
    }
    // The results are set only on success, which lets loadTrackFiles pass in a default base name
    // and still have it after a refusal.
    baseName = stem.substr(0, separator);
    trackName = stem.substr(separator + 1);
    return true;
}

// The track of a file not named BASE_TRACK.track: the file's stem, with
// what a track name cannot hold turned into '-'.
std::string trackNameOf(const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for a negative char, which is what bytes
        // above 127 are where char is signed. The loop goes by bytes, so in the C locale one
        // accented UTF-8 letter becomes two dashes.
        bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        c = plain ? c : '-';
    }
    return name.empty() ? "track" : name;
}

// Track files into one source. One file may have any name; several are one
// source, so each must be BASE_TRACK.track with one base, each track once.
bool loadTrackFiles(const std::vector<std::string>& paths, SyncSource& source, std::vector<std::string>& faults) {
    // Maps each accepted track name to the file it came from. It finds duplicates, names the
    // earlier file in the fault, and while empty shows that no file has set the base name yet.
    std::map<std::string, std::string> trackPaths;
    for (const std::string& path : paths) {
        SyncSourceTrack track;
        // Starts as the source's own base name, so a single file with a free name keeps that
        // default when the split below fails.
        std::string baseName = source.baseName;
        std::string fault;
        if (!readAnyTrackFile(path, track.keys, fault)) {
            faults.push_back(fault);
            // Goes on to the next file instead of stopping, so that one run reports the faults of
            // all the files.
            continue;
        }
        if (!splitTrackFileName(path, baseName, track.name)) {
            // Counts the paths given, not the files read so far: with two paths the naming rule
            // holds even if the other file could not be read.
            if (paths.size() > 1) {
                faults.push_back(path + ": not a track file name (BASE_TRACK.track), which files read as one "
                                        "source must have");
                continue;
            }
            track.name = trackNameOf(path);
        }
        // The first file to get this far sets the base for the rest. It then passes both tests
        // below, since its base equals itself and the map is empty, so this happens once per call.
        if (trackPaths.empty()) {
            source.baseName = baseName;
        }
        if (baseName != source.baseName) {
            faults.push_back(path + ": base name '" + baseName + "' is not '" + source.baseName +
                             "' of the files before it; a source has one base name");
        } else if (!trackPaths.emplace(track.name, path).second) {
            // A failed emplace leaves the old entry alone, so the lookup gives the path of the
            // earlier file. bin/sync_s1.track and old/sync_s1.track collide this way.
            faults.push_back(path + ": track '" + track.name + "' is already read from " + trackPaths[track.name]);
        } else {
            // The move comes last because the map and the messages above still need the track's
            // name; emplace has taken a copy of it.
            source.tracks.push_back(std::move(track));
        }
    }
    // Judges the whole list, including faults that were there before the call. plot shares one
    // list among its inputs, so after one bad input a good track file also returns false; plot
    // then draws nothing anyway.
    return faults.empty();
}

// A track source, its file's faults worded as the other files'.
bool readSource(const std::string& path, SyncSource& source, std::vector<std::string>& faults) {
    std::string fault;
    if (!checkReadable(path, fault)) {
        faults.push_back(fault);
        return false;
    }
    return readTrackSource(path, source, faults);
}

int build(const ToolCommandLine& line) {
    if (line.operands.size() != 1) {
        return toolUsageError(line.tool, "give one source file");
    }
    std::string out = line.value("out");
    if (out.empty()) {
        return toolUsageError(line.tool, "give the folder to write to with --out DIR");
    }
    SyncSource source;
    std::vector<std::string> faults;
    // The whole source is read and checked before the folder is made, so a faulty source leaves
    // the disk as it was.
    if (!readSource(line.operands[0], source, faults)) {
        return reportFaults(line, faults);
    }
    std::string fault;
    std::error_code made;
    // The overload with an error code reports failure without throwing, and a folder that already
    // exists is no error.
    std::filesystem::create_directories(out, made);
    if (made) {
        return toolInputError(line.tool, cannotWrite(out, made.message()));
    }
    if (!writeTrackFiles(source, out, fault)) {
        return reportFaults(line, {fault});
    }
    std::printf("tracks: wrote %zu track files to %s\n", source.tracks.size(), shownText(out).c_str());
    return toolDone;
}

int dump(const ToolCommandLine& line) {
    if (line.operands.empty()) {
        return toolUsageError(line.tool, "give one or more track files");
    }
    SyncSource source;
    std::vector<std::string> faults;
    // Nothing is printed until every file has loaded, so standard output gets a complete source or
    // nothing from here.
    if (!loadTrackFiles(line.operands, source, faults)) {
        return reportFaults(line, faults);
    }
    std::fputs(formatTrackSource(source).c_str(), stdout);
    return toolDone;
}

// The track that eval evaluates: a track file, or a source and a track name.
bool evalTrack(const ToolCommandLine& line, SyncSourceTrack& track, std::vector<std::string>& faults) {
    // Relies on eval having checked that there are one or two operands.
    const std::string& input = line.operands[0];
    if (line.operands.size() == 1) {
        SyncSource source;
        if (!loadTrackFiles({input}, source, faults)) {
            // Someone who gives a source but forgets the track name ends up here, so the last
            // fault gains a hint. back() is valid because loadTrackFiles returns false only with a
            // fault in the list.
            if (input.ends_with(".tracks")) {
                faults.back() += "; for a track of a source, give its name too: tracks eval SOURCE TRACK";
            }
            return false;
        }
        // One path loaded without a fault means exactly one track, so index 0 exists.
        track = std::move(source.tracks[0]);
        return true;
    }
    SyncSource source;
    if (!readSource(input, source, faults)) {
        // The opposite slip: a track file followed by a track name is read as a source and fails.
        if (isTrackFile(input) && faults.size() > 0) {
            faults.back() += "; a track file is evaluated without a track name: tracks eval FILE";
        }
        return false;
    }
    std::string names;
    for (SyncSourceTrack& candidate : source.tracks) {
        if (candidate.name == line.operands[1]) {
            track = std::move(candidate);
            return true;
        }
        // Collects the names passed over, for the fault below. With tracks s1 and s2, asking for
        // s7 ends in "(its tracks: s1, s2)".
        names += (names.empty() ? "" : ", ") + candidate.name;
    }
    faults.push_back(input + ": no track '" + line.operands[1] + "' (its tracks: " + names + ")");
    return false;
}

int eval(const ToolCommandLine& line) {
    if (line.operands.empty() || line.operands.size() > 2) {
        return toolUsageError(line.tool, "give one track file, or a track source and a track name");
    }
    double from = 0, to = 0, step = 1;
    // One loop parses all three options through pointers to their variables. The first pair is
    // spelled out so that the list's type can be deduced. The step takes seconds too: 0.5s is 8
    // rows.
    for (auto [name, row] : {std::pair{"from", &from}, {"to", &to}, {"step", &step}}) {
        if (line.has(name) && !parseRow(line.value(name), *row)) {
            return toolUsageError(line.tool, std::string("bad row '") + shownText(line.value(name)) + "' for --" +
                                                 name + " (a row like 40 or 2.5, or seconds like 2.5s)");
        }
    }
    // Written as a negation so that NaN is refused as well, which "step <= 0" would let through;
    // the step is a divisor below.
    if (!(step > 0)) {
        return toolUsageError(line.tool, "--step must be above 0");
    }
    SyncSourceTrack track;
    std::vector<std::string> faults;
    if (!evalTrack(line, track, faults)) {
        return reportFaults(line, faults);
    }
    // The defaults wait until the track is loaded because they are its first and last keys. A
    // track without keys starts at row 0 and, with no --to, prints a single line.
    if (!line.has("from")) {
        from = track.keys.empty() ? 0 : track.keys.front().row;
    }
    if (!line.has("to")) {
        // The maximum keeps the range valid when --from lies past the last key: --from 500 on a
        // track ending at row 400 prints row 500 alone.
        to = track.keys.empty() ? from : std::max<double>(from, track.keys.back().row);
    }
    // Can also refuse --to given alone, when it lies before the first key: --to 10 on a track that
    // starts at row 16.
    if (to < from) {
        return toolUsageError(line.tool, "--to must not be before --from");
    }
    // The small addition saves the last row from rounding: 0.3 / 0.1 comes out just under 3, and
    // floor alone would drop a line. From 0 to 10s by 4 is 160 / 4 = 40 steps, hence 41 lines.
    double steps = std::floor((to - from) / step + 1e-9);
    // Tested while still a double, because converting a quotient too large for the integer type is
    // undefined. The line count is one more than the steps, so 9,999,999 steps, or 10,000,000
    // lines, is the most that passes.
    if (steps >= mostEvalRows) {
        return toolUsageError(line.tool, "more than " + shortestText(mostEvalRows) + " rows; take a larger --step");
    }
    bool seconds = line.has("seconds");
    SyncTrack view = trackView(track);
    auto lines = static_cast<std::int64_t>(steps);
    // Includes the upper end, so even zero steps print the row at --from.
    for (std::int64_t i = 0; i <= lines; ++i) {
        // Each row is computed from its index; adding the step again and again would let rounding
        // errors pile up over a long range.
        double row = from + static_cast<double>(i) * step;
        std::string value = shortestText(trackValue(&view, row));
        if (seconds) {
            std::printf("%s %s %s\n", shortestText(row).c_str(), shortestText(secondsOfRow(row)).c_str(),
                        value.c_str());
        } else {
            std::printf("%s %s\n", shortestText(row).c_str(), value.c_str());
        }
    }
    return toolDone;
}

int plot(const ToolCommandLine& line) {
    if (line.operands.empty()) {
        return toolUsageError(line.tool, "give a track source or track files");
    }
    std::string out = line.value("out");
    if (out.empty()) {
        return toolUsageError(line.tool, "give the picture to write with --out FILE.svg");
    }
    std::vector<SyncSourceTrack> tracks;
    std::vector<std::string> faults;
    std::string title;
    for (const std::string& input : line.operands) {
        SyncSource source;
        // Every input is loaded by its own call, so the rule of one base name and distinct tracks
        // does not hold between them: sync_s1.track and demo_s1.track can share a picture.
        bool read = isTrackFile(input) ? loadTrackFiles({input}, source, faults) : readSource(input, source, faults);
        if (read) {
            tracks.insert(tracks.end(), source.tracks.begin(), source.tracks.end());
        }
        title += (title.empty() ? "" : ", ") + shownText(std::filesystem::path(input).filename().string());
    }
    // Checked after the loop, so the faults of all inputs are reported together and no picture is
    // written if even one input failed.
    if (!faults.empty()) {
        return reportFaults(line, faults);
    }
    std::string fault;
    if (!writeOutputFile(out, plotTracks(tracks, "Tracks of " + title), fault)) {
        return toolInputError(line.tool, fault);
    }
    return toolDone;
}

// Ties a command's name to its help, its options and the function that runs it. main finds, parses
// and runs commands through this table alone, so a new command needs an entry here and its line in
// toolHelp.
struct Command {
    const char* name;
    const char* help;
    std::vector<ToolOption> options;
    int (*run)(const ToolCommandLine&);
};

const Command commands[] = {
    {"build", buildHelp, {{"out", "DIR"}}, build},
    {"dump", dumpHelp, {}, dump},
    {"eval",
     evalHelp,
     {{.name = "from", .value = "ROW", .help = "the first row (default: the first key)"},
      {.name = "to", .value = "ROW", .help = "the last row (default: the last key)"},
      {.name = "step", .value = "ROWS", .help = "rows from one line to the next (default 1)"},
      {.name = "seconds", .help = "a column of seconds (the row / 16) between row and value"}},
     eval},
    {"plot", plotHelp, {{"out", "FILE.svg"}}, plot},
};

} // namespace

int main(int argc, char** argv) {
    // Set before any command runs, so that the policy already holds when the first output file is
    // opened.
    onInterrupt(InterruptPolicy::removePartialOutput);
    ToolCommandLine line;
    if (argc < 2) {
        // Without arguments the help goes to stderr with the bad usage code, so a script reading
        // stdout does not take it for output. Asked for by "help", the same text goes to stdout
        // with the code for done.
        std::fputs(toolHelp, stderr);
        return toolBadUsage;
    }
    std::string first = argv[1];
    // An unknown name, as in "tracks help foo", matches nothing in the loop and falls through to
    // the general help below.
    if (first == "help" && argc == 3) { // tracks help build
        for (const Command& command : commands) {
            if (command.name == std::string(argv[2])) {
                return printToolHelp(std::string("tracks ") + command.name, command.help, command.options);
            }
        }
    }
    if (first == "help") {
        std::fputs(toolHelp, stdout);
        return toolDone;
    }
    for (const Command& command : commands) {
        if (first == command.name) {
            std::string tool = std::string("tracks ") + command.name;
            // Shifting by one puts the command's name where a program's name stands, so "tracks
            // dump a.track" is parsed as "dump" with one operand. A value in stop is an exit code
            // to end with at once; without one, line is ready for the command.
            if (std::optional<int> stop =
                    parseToolCommandLine(tool, command.help, argc - 1, argv + 1, command.options, line)) {
                return *stop;
            }
            return toolFinishStdout(tool, command.run(line));
        }
    }
    if (first.starts_with("-")) {
        // --help, --version, or an unknown option of the tool itself.
        std::optional<int> stop = parseToolCommandLine("tracks", toolHelp, argc, argv, {}, line);
        if (stop) {
            return *stop;
        }
        if (line.operands.empty()) {
            return toolUsageError("tracks", "give a command");
        }
        // The first operand replaces the dash word, so the message below names what was given as
        // the command.
        first = line.operands[0];
    }
    // Reached by plain words too, when they match neither "help" nor a name in the table.
    return toolUsageError("tracks", "unknown command '" + shownText(first) + "'");
}
