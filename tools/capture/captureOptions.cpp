/*
 * Turns the command line into a CaptureOptions and, once the music's length is known, into the
 * frames to render. parseCaptureOptions walks the arguments with getopt_long, passes each value to
 * setValue and, when no argument is left, has checkTogether look at the combination.
 * selectCaptureFrames comes later, because its checks compare times with the loaded music. Both
 * report a fault as a sentence in error and leave printing and exiting to the caller. getopt keeps
 * its position in globals, so two parses must not run at the same time.
 */
#include "captureOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <set>

const char* const captureUsage = R"(Usage: capture [--fps N] [--from S] [--to E] [--chunk K/N] --out FILE.mp4|DIR/
       capture ... --contact-sheet FILE.png [--every S]
       capture --help | --version

Renders the piece frame by frame, exactly as its window shows it, and
writes the frames as a video, as PNG files or as a contact sheet. Frame k
(from 0) shows the piece at floor(k * 1000 / fps) whole milliseconds.

Options:
  --fps N              frames per second, 1 to 240 (default 60)
  --from S, --to E     the frames k with S <= k / fps < E, in seconds
                       (default: the whole music)
  --out FILE.mp4       H.264 video (yuv420p) with the music of the same
                       frames muxed in as AAC
  --out DIR/           one PNG file per frame in DIR, named by its frame
                       number: 000123.png (DIR is made if need be)
  --contact-sheet FILE.png
                       one picture of thumbnails, one every S seconds from
                       the first frame on, with its time under each
  --every S            the contact sheet's step (default 10)
  --chunk K/N          only the K-th of N equal consecutive parts of the
                       frames, for rendering one piece on N machines (see
                       tools/render-farm)
  --headless           render without a window even when there is a
                       display (without one it always does)
  --all-runs           render all twelve runs of every frame, as the window
                       does, instead of the six that reach the picture: the
                       same frames, slower
  -h, --help           print this text and stop
  --version            print the version and stop

--out and --contact-sheet may be given together; the frames are rendered
once. Only a contact sheet renders just its cells and the few frames before
each that the picture depends on.

Run it in the piece's folder (bin/): it reads the track files from the
current folder and the music from data/, as the piece does. Video needs
ffmpeg on PATH. Progress goes to stderr. Ctrl-C stops: what was rendered is
kept as a finished file, and the exit status is 130.

Exit status: 0 done; 1 the input could not be read or an output could not
be written; 2 a fault in the command line; 130 stopped by Ctrl-C.
)";

namespace {
// Numbered from 1000 so that no id can equal a character getopt_long returns, such as 'h', '?' or
// ':'.
enum OptionId { fpsOption = 1000, fromOption, toOption, outOption, sheetOption, everyOption, chunkOption,
                allRunsOption, headlessOption, versionOption };

// With a null flag pointer getopt_long returns the last column. --help returns 'h', so it shares
// the branch of -h. The all-null entry marks the end of the table for getopt_long.
const option longOptions[] = {
    {"fps", required_argument, nullptr, fpsOption},
    {"from", required_argument, nullptr, fromOption},
    {"to", required_argument, nullptr, toOption},
    {"out", required_argument, nullptr, outOption},
    {"contact-sheet", required_argument, nullptr, sheetOption},
    {"every", required_argument, nullptr, everyOption},
    {"chunk", required_argument, nullptr, chunkOption},
    {"all-runs", no_argument, nullptr, allRunsOption},
    {"headless", no_argument, nullptr, headlessOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// Accepts text only when the number uses up all of it: "30" passes, while "", "+30", "30x" and a
// number too large for int fail. A negative number passes, so callers check the range. After "30x"
// value already holds 30, so a false return does not mean value is unchanged.
bool parseWhole(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    return !text.empty() && fault == std::errc() && stop == end;
}

// Ignores case in text only, so suffix has to be given in lower case: "A.MP4" ends with ".mp4".
bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    // The length test above keeps text.end() - n inside the string. tolower is undefined for
    // negative values, hence the cast for bytes above 127.
    return std::equal(text.end() - long(n), text.end(), suffix,
                      [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

// The option as the user wrote it, without "=value".
std::string optionName(const char* arg) {
    std::string name = arg ? arg : "";
    const size_t equals = name.find('=');
    return equals == std::string::npos ? name : name.substr(0, equals);
}

// The option's whole long name, whatever abbreviation was written.
const char* longName(int id) {
    // The name test passes over the table's closing null entry.
    for (const option& o : longOptions)
        if (o.name != nullptr && o.val == id) return o.name;
    return "?";
}

// Stores the value of one option, or says in error what is wrong with it; the caller adds the hint
// about --help. After a false return options may hold the refused number, so it must not be used.
bool setValue(int id, const std::string& value, CaptureOptions& options, std::string& error) {
    // Sets the optional only on success, so an option left out stays distinct from one given as 0.
    // selectCaptureFrames relies on that to fill in its defaults.
    const auto seconds = [&](const char* name, std::optional<Seconds>& to) {
        Seconds parsed;
        if (parseSeconds(value, parsed)) {
            to = parsed;
            return true;
        }
        error = std::string("bad time '") + value + "' for " + name +
                ": give seconds, a decimal number of at least 0 with at most six decimals";
        return false;
    };
    switch (id) {
    case fpsOption:
        if (parseWhole(value, options.fps) && options.fps >= 1 && options.fps <= 240) return true;
        error = "bad frame rate '" + value + "' for --fps: give a whole number from 1 to 240";
        return false;
    case fromOption: return seconds("--from", options.from);
    case toOption: return seconds("--to", options.to);
    // options.every always holds a value, so the time is parsed into a local optional first. Zero
    // is a valid time for --from but is refused here as a step.
    case everyOption: {
        std::optional<Seconds> every;
        if (!seconds("--every", every)) return false;
        if (every->microseconds == 0) {
            error = "--every must be more than 0 seconds";
            return false;
        }
        options.every = *every;
        return true;
    }
    // Splits at the first slash: "2/5" gives chunk 2 of 5. "2/5/6" fails because "5/6" is not a
    // whole number, and "6/5" fails because K exceeds N.
    case chunkOption: {
        const size_t slash = value.find('/');
        if (slash != std::string::npos && parseWhole(std::string_view(value).substr(0, slash), options.chunk) &&
            parseWhole(std::string_view(value).substr(slash + 1), options.chunks) && options.chunks >= 1 &&
            options.chunks <= 10000 && options.chunk >= 1 && options.chunk <= options.chunks)
            return true;
        error = "bad chunk '" + value + "' for --chunk: give K/N with 1 <= K <= N <= 10000, e.g. 2/5";
        return false;
    }
    case outOption: options.out = value; return true;
    case sheetOption: options.contactSheet = value; return true;
    }
    return true;
}

// Runs after the last argument, since options may come in any order. The first fault found is the
// one reported.
bool checkTogether(const CaptureOptions& options, bool everyGiven, std::string& error) {
    if (options.out.empty() && options.contactSheet.empty()) {
        error = "nothing to write: give --out FILE.mp4, --out DIR/ or --contact-sheet FILE.png";
        return false;
    }
    // A name of neither kind is refused instead of guessed at: "shots/" is a folder, plain "shots"
    // an error. back() needs the test for an empty name before it.
    if (!options.out.empty() && !options.videoOut() && options.out.back() != '/') {
        error = "--out '" + options.out + "': give a video file ending in .mp4 or a folder ending in /";
        return false;
    }
    if (!options.contactSheet.empty() && !endsWith(options.contactSheet, ".png")) {
        error = "--contact-sheet '" + options.contactSheet + "': the name must end in .png";
        return false;
    }
    // options.every has a default, so it cannot tell whether the user gave --every; everyGiven
    // can.
    if (everyGiven && options.contactSheet.empty()) {
        error = "--every is the step of a contact sheet: give --contact-sheet FILE.png too";
        return false;
    }
    // Equal times are refused too, because the end is exclusive and the span would be empty. A
    // bound given alone is compared with the music in selectCaptureFrames.
    if (options.from && options.to && options.to->microseconds <= options.from->microseconds) {
        error = "--to " + formatSeconds(*options.to) + " is not after --from " + formatSeconds(*options.from);
        return false;
    }
    return true;
}
} // namespace

// The name alone decides: "clip.MP4" is a video, while "clip.mp4/" is a folder.
bool CaptureOptions::videoOut() const { return endsWith(out, ".mp4"); }

bool parseCaptureOptions(int argc, char** argv, CaptureOptions& options, std::string& error) {
    const std::string tryHelp = "\nTry 'capture --help'.";
    std::set<int> given;
    // Keeps getopt from printing messages of its own; they go through error instead.
    opterr = 0;
    optind = 0; // glibc: start afresh, so that a process may parse twice
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?', so the two
        // faults get different messages.
        const int id = getopt_long(argc, argv, ":h", longOptions, nullptr);
        if (id == -1) break;
        if (id == 'h') {
            // Returns at once, so later arguments are not looked at and --help needs no --out.
            // --version does the same.
            options.help = true;
            return true;
        }
        if (id == '?') {
            const std::string name = optopt ? std::string("-") + char(optopt) : optionName(argv[optind - 1]);
            error = "unknown option '" + name + "'" + tryHelp;
            return false;
        }
        if (id == ':') {
            error = "option '" + optionName(argv[optind - 1]) + "' needs a value" + tryHelp;
            return false;
        }
        if (id == versionOption) {
            options.version = true;
            return true;
        }
        // The last of two values would win silently; a repeated option is
        // nearly always a slip, as in every other tool.
        if (!given.insert(id).second) {
            // Uses the full name because getopt_long accepts abbreviations: "--fp 30 --fps 25" is
            // reported as --fps given twice.
            error = "option '--" + std::string(longName(id)) + "' is given twice" + tryHelp;
            return false;
        }
        if (id == allRunsOption) options.allRuns = true;
        else if (id == headlessOption) options.headless = true;
        else if (!setValue(id, optarg, options, error)) {
            error += tryHelp;
            return false;
        }
    }
    // glibc moves arguments that are not options to the end of argv while parsing, so a stray word
    // anywhere on the line is found here.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'" + tryHelp;
        return false;
    }
    if (!checkTogether(options, given.count(everyOption) > 0, error)) {
        error += tryHelp;
        return false;
    }
    return true;
}

int selectCaptureFrames(const CaptureOptions& options, int durationMS, FrameSpan& all, FrameSpan& mine,
                         std::string& error) {
    // Widened before multiplying: as an int the product would overflow for music longer than about
    // 35 minutes.
    const Seconds length{int64_t(durationMS) * 1000};
    // With --to given, capture can go on without music; the two checks against its length below
    // are then skipped.
    if (!options.to && durationMS <= 0) {
        error = "the music did not load, so the piece has no length: give --to";
        return 1;
    }
    const Seconds from = options.from.value_or(Seconds{});
    const Seconds to = options.to.value_or(length);
    // --to may equal the length, since the end is exclusive, but --from may not. When only --from
    // is given and lies too late, this check passes, as to is the length itself, and the next one
    // reports it.
    if (durationMS > 0 && to.microseconds > length.microseconds) {
        error = "--to " + formatSeconds(to) + " is past the end of the music, at " + formatSeconds(length) + " s";
        return 2;
    }
    if (durationMS > 0 && from.microseconds >= length.microseconds) {
        error = "--from " + formatSeconds(from) + " is not before the end of the music, at " + formatSeconds(length) + " s";
        return 2;
    }
    // A short span can fall between two frames: at 30 fps, 0.01 to 0.03 holds none, as frame 0 is
    // at 0 and frame 1 at 0.0333.
    all = selectFrames(from, to, options.fps);
    if (all.empty()) {
        error = "no frame k has " + formatSeconds(from) + " <= k / " + std::to_string(options.fps) + " < " +
                formatSeconds(to);
        return 2;
    }
    // Some chunks are empty when there are more chunks than frames, for example 3 frames in 5
    // chunks. all is already filled in when that is reported.
    mine = chunkOf(all, options.chunk, options.chunks);
    if (mine.empty()) {
        error = "chunk " + std::to_string(options.chunk) + "/" + std::to_string(options.chunks) + " of " +
                std::to_string(all.count()) + " frames holds none";
        return 2;
    }
    return 0;
}
