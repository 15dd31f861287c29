/*
 * Turns the command line into a CaptureOptions and works out which frames a run renders. Parsing
 * goes from the single value to the whole: parseCaptureOptions hands each value to setValue, then
 * checkTogether judges the combination and fills in what follows from several options at once, and
 * checkOutputPaths compares where the outputs land. Once the music's length is known,
 * selectCaptureFrames turns the times into a span of frames and cuts this run's chunk from it, and
 * checkOutputPaths is run again with that span. A fault travels as text in an error argument,
 * beside a false or a status, up to a caller that prints it.
 */
#include "captureOptions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "toolCommandLine.h"
#include "toolPieceFolder.h"

namespace fs = std::filesystem;

// One string made of adjacent literals, so each _HELP macro in it has to expand to a string
// literal.
const char* const captureUsage = R"(Usage: capture [--fps N] [--from S] [--to E] [--chunk K/N] --out FILE.mp4|DIR/
       capture ... --out DIR/ --resume
       capture ... --contact-sheet FILE.png [--every S]
       capture ... --dry-run
       capture [--fps N] --at T --out FILE.png|FILE.exr
       capture ... --checksums FILE
       capture --help | --version

Renders the piece frame by frame, exactly as its window shows it, and
writes the frames as a video, as PNG files or as a contact sheet. Frame k
(from 0) shows the piece at floor(k * 1000 / fps) whole milliseconds.

Options:
@23 fps
@23 from,to
@23 out
@23 frames
@23 at
@23 contact-sheet
@23 every
@23 checksums
@23 chunk
@23 headless
@23 all-runs
@23 piece
@23 no-tracks
@23 stop-within
@23 resume
@23 dry-run
@23 help
@23 version

--out, --contact-sheet and --checksums may be given together, each at a
path of its own (two at one file, or one at a frame's name in --out DIR/,
are refused with exit code 2); the frames are rendered once. Only a
contact sheet renders just its cells and the few frames before each that
the picture depends on.

It reads the track files and data/music.mp3 from the piece's folder, and
fails when the folder holds no track file at all (unless --no-tracks) or
one that cannot be read whole; each file it lacks is told, and its track
gives 0. Progress goes to stderr.

Every output is checked before the first frame (its folder, a folder in
its place, ffmpeg and ffprobe for a video) and written aside; nothing
replaces a file until every output is whole, and a video only once
ffprobe finds in it every frame written. Ctrl-C, SIGTERM or SIGHUP (the
terminal closed) stops: what was rendered is kept as finished files of
their own beside the outputs, FILE.partial.mp4, FILE.partial.png or
DIR.partial/ (-2, -3, ... when taken), files already at the outputs' names
are left as they were, and the exit status is 130. A stop ends capture
within N + 1 seconds (--stop-within N, 15 + 1 by default): ffmpeg has N
seconds to finish the video; then it is killed with everything it
started, the video is not kept, and capture ends at most a second later.
A second Ctrl-C kills ffmpeg at once.

--resume renders into DIR itself, each frame put there whole once it is
written (a frame half-written when the machine dies never gets its name),
beside a manifest, DIR/frames.manifest: the settings that change the
pixels (frame rate, frames, size, encoding), and the SHA-256 of every
track file, of each file of data/, of each pass's program and of capture
itself; and, as each frame is finished, the SHA-256 of its file. A run
with --resume into a folder whose manifest tells of the same settings and
inputs keeps every frame there whose file has the digest recorded for it,
and renders the rest: a file of other bytes is rendered again, and a name
that is not a regular file (a link, a pipe, a device) is never opened but
replaced by the frame. A folder whose manifest differs, one that holds
frames and no manifest, or one whose manifest records no digests (from an
earlier capture) is refused with what differs, and nothing is rendered.
An interrupted or killed --resume run is continued by the same command.
Without --resume every frame is rendered, DIR's frames are replaced only
once all are whole, and its manifest is removed then, since it no longer
tells what the frames came from.

--dry-run makes every check a run makes before its first frame (the
command line, the piece's folder, the range, each output's place, ffmpeg
and ffprobe for a video), failing with the same exit code, then prints
the frames on stdout with the time they would take here and the size
they would take, and renders or writes nothing;
with --resume it also tells the frames it would keep. The time is the
frames over a rate measured with capture on a machine with no GPU (0.9
frames a second for each core capture may run on, up to 13; PNG files at
most 3 a second, which one thread deflates); the size, 1.9 MB a PNG
frame, or 4.5 MB for every 60 frames of video. Both are rough: within a
factor of two or so.

)" TOOL_PIECE_FOLDER_HELP R"(
)" ENCODING_OPTIONS_HELP R"(
A .mkv file keeps its times in whole milliseconds, as Matroska does: for
frames on their exact ticks, write .mp4 or .mov.

Environment:
  DISPLAY              without one the frames are rendered through EGL,
                       with no window, as with --headless
  PATH                 video needs ffmpeg on it

)" TOOL_EXIT_CODES_HELP;

namespace {
const char tool[] = "capture";

// The names here are matched as plain strings by setValue and by the line.has() tests below, so a
// renamed option must change in all of them. "to" has no help of its own because the entry for
// "from" is shown for both. The limits in the help (240 fps, 3600 seconds) are written out again
// in setValue and have to change with it.
const ToolOption captureOptionTable[] = {
    {.name = "fps", .value = "N", .help = "frames per second, 1 to 240 (default 60)"},
    {.name = "from",
     .value = "S",
     .help = "the frames k with S <= k / fps < E, in seconds\n"
             "as 12.5 or 12.5s (default: the whole music)",
     .shown = "--from S, --to E"},
    {"to", "E"},
    {.name = "out",
     .value = "FILE.mp4|DIR/",
     .help = "H.264 video (yuv420p) with the music of the same\n"
             "frames muxed in as AAC; FILE.mkv and FILE.mov\n"
             "too, and other encodings (see Encoding below)\n"
             "--out DIR/\tone PNG file per frame in DIR, named by its frame\n"
             "number: 000123.png (DIR is made if need be)",
     .shown = "--out FILE.mp4"},
    {.name = "contact-sheet",
     .value = "FILE.png",
     .help = "one picture of thumbnails, one every S seconds from\n"
             "the first frame on, with its time under each; at\n"
             "most 1000 cells (200 rows of 5, a picture of 1648 x\n"
             "42408 and 210 MB in memory): more are refused\n"
             "before anything is rendered"},
    {.name = "every", .value = "S", .help = "the contact sheet's step (default 10)"},
    {.name = "checksums",
     .value = "FILE",
     .help = "a line for each frame: its number and the SHA-256\n"
             "of its pixels as read back (1280 x 720 RGB, 8 bits,\n"
             "top row first: what its PNG file decodes to), each\n"
             "written as the frame is; the same frame gives the\n"
             "same line on any machine"},
    {.name = "chunk",
     .value = "K/N",
     .help = "only the K-th of N equal consecutive parts of the\n"
             "frames, for rendering one piece on N machines (see\n"
             "render-farm)"},
    {.name = "all-runs",
     .help = "render all twelve runs of every frame, as the window\n"
             "does, instead of the six that reach the picture: the\n"
             "same frames, slower"},
    {.name = "headless",
     .help = "render without a window even when there is a\n"
             "display (without one it always does)"},
    pieceFolderOption,
    noTracksOption,
    {.name = "stop-within",
     .value = "N",
     .help = "the seconds a stop leaves ffmpeg to finish the\n"
             "video, 1 to 3600 (default 15; see below)"},
    {.name = "resume",
     .help = "with --out DIR/: keep the frames already whole in\n"
             "DIR and render only the others (see below)"},
    {.name = "dry-run",
     .help = "check everything, then print the frames, an\n"
             "estimate of the time and the size, and render\n"
             "nothing"},
    // What is written, and how.
    {.name = "at",
     .value = "T",
     .help = "the one frame ceil(T * fps), the same file that\n"
             "--out DIR/ holds for it; FILE.exr for float EXR,\n"
             "--frames png16 for 16-bit PNG",
     .shown = "--at T --out FILE.png"},
    {.name = "frames",
     .value = "png|png16|exr",
     .help = "what --out DIR/ holds: 8-bit PNG (default), 16-bit\n"
             "PNG or float EXR (000123.exr); the last two from\n"
             "the picture in float, before any 8-bit rounding,\n"
             "for grading (slower: each frame is read back whole)"},
    ENCODING_OPTION_ENTRIES,
};

// Only the text is lowered, so "CLIP.PNG" ends with ".png", but a suffix passed in capitals would
// never match.
bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // std::equal below is given no end for the suffix and starts n characters before the text's
    // end, so a shorter text must leave here first.
    if (text.size() < n) return false;
    // The cast matters for names outside ASCII: tolower is undefined for a negative char.
    return std::equal(text.end() - long(n), text.end(), suffix,
                      [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

// One option's value, read and checked; the flags need no reading.
bool setValue(const std::string& name, const std::string& value, CaptureOptions& options, std::string& error) {
    // Shared by the four options that take a time. The target is set only when the text parses, so
    // an optional stays empty after a fault.
    const auto seconds = [&](const char* option, std::optional<Seconds>& to) {
        Seconds parsed;
        if (parseSeconds(value, parsed)) {
            to = parsed;
            return true;
        }
        error = badSeconds(option, value);
        return false;
    };
    if (name == "fps") {
        // The number is parsed straight into options and its range tested afterwards: 500 is
        // stored and then refused. After a false return the options are therefore not fit for use.
        if (parseToolNumber(value, options.fps) && options.fps >= 1 && options.fps <= 240) return true;
        error = "bad frame rate '" + value + "' for --fps: give a whole number from 1 to 240";
        return false;
    }
    if (name == "stop-within") {
        if (parseToolNumber(value, options.stopSeconds) && options.stopSeconds >= 1 && options.stopSeconds <= 3600)
            return true;
        error = "bad time '" + value + "' for --stop-within: give a whole number of seconds from 1 to 3600";
        return false;
    }
    if (name == "from") return seconds("--from", options.from);
    if (name == "at") return seconds("--at", options.at);
    if (name == "frames") {
        // Comparing with frameFormatName keeps one spelling for reading and for telling a format.
        // The match is exact, so "PNG" is refused.
        for (const FrameFormat format : {FrameFormat::png, FrameFormat::png16, FrameFormat::exr})
            if (value == frameFormatName(format)) {
                options.frameFormat = format;
                return true;
            }
        error = "bad format '" + value + "' for --frames: give png, png16 or exr";
        return false;
    }
    if (name == "to") return seconds("--to", options.to);
    if (name == "every") {
        // The lambda fills an optional, while options.every is a plain Seconds with a value even
        // when the option is absent, so the result goes through a local.
        std::optional<Seconds> every;
        if (!seconds("--every", every)) return false;
        // A step of zero would never move on from the first cell.
        if (every->microseconds == 0) {
            error = "--every must be more than 0 seconds";
            return false;
        }
        options.every = *every;
        return true;
    }
    if (name == "chunk") {
        const size_t slash = value.find('/');
        // The slash is tested first because npos + 1 wraps to 0, which would make the second half
        // the whole value. "2/5" gives chunk 2 and chunks 5; "0/5" and "6/5" parse but fail the
        // range tests, since K counts from 1.
        if (slash != std::string::npos && parseToolNumber(std::string_view(value).substr(0, slash), options.chunk) &&
            parseToolNumber(std::string_view(value).substr(slash + 1), options.chunks) && options.chunks >= 1 &&
            options.chunks <= 10000 && options.chunk >= 1 && options.chunk <= options.chunks)
            return true;
        error = "bad chunk '" + value + "' for --chunk: give K/N with 1 <= K <= N <= 10000, e.g. 2/5";
        return false;
    }
    // Paths are stored unread. An empty one counts as not given, since the later checks ask only
    // whether the string is empty.
    if (name == "out")
        options.out = value;
    else if (name == "contact-sheet")
        options.contactSheet = value;
    else if (name == "checksums")
        options.checksums = value;
    else if (name == "all-runs")
        options.allRuns = true;
    else if (name == "headless")
        options.headless = true;
    else if (name == pieceFolderOption.name)
        options.piece = value;
    else if (name == noTracksOption.name)
        options.noTracks = true;
    else if (name == "resume")
        options.resume = true;
    else if (name == "dry-run")
        options.dryRun = true;
    // The encoding options also end here, with nothing stored: checkEncoding reads them from the
    // command line later, when it is known whether the output is a video.
    return true;
}

// A still: one frame, to a picture file, with nothing else.
bool checkStill(const CaptureOptions& options, const ToolCommandLine& line, std::string& error) {
    // Asks the command line and not the options, because a default such as that of --every looks
    // the same as a given value. --checksums is allowed beside a still; --resume is refused later,
    // in checkTogether.
    for (const char* other : {"from", "to", "chunk", "contact-sheet", "every"})
        if (line.has(other)) {
            error = std::string("--at writes one frame: give no --") + other;
            return false;
        }
    const bool exr = endsWith(options.out, ".exr");
    if (!exr && !endsWith(options.out, ".png")) {
        error = "--at '" + formatSeconds(*options.at) + "' writes a picture: give --out FILE.png or FILE.exr";
        return false;
    }
    // The file's ending and the format have to agree: --frames png16 with FILE.exr is refused, and
    // so is --frames exr with FILE.png, while png16 with FILE.png passes.
    if (exr != (options.frameFormat == FrameFormat::exr) && line.has("frames")) {
        error = "--frames " + line.value("frames") + " does not match --out '" + options.out + "'";
        return false;
    }
    return true;
}

// The encoding options are a video's; a frame folder and a still are the
// render's own pixels.
bool checkEncoding(CaptureOptions& options, const ToolCommandLine& line, std::string& error) {
    // A run with no --out, for a contact sheet or checksums alone, takes this branch too, so an
    // encoding option is refused there as well. options.encoding then keeps its defaults.
    if (!options.videoOut()) {
        if (std::optional<std::string> given = givenEncodingOption(line)) {
            error = *given + " is for a video (--out FILE.mp4, .mkv or .mov); frames and stills are the render's "
                             "own 1280x720 pixels";
            return false;
        }
        return true;
    }
    // The order matters: the second call judges the choice that the first has just read into
    // options.encoding, against the container that the output's name asks for.
    return readEncodingChoice(line, options.encoding, error) &&
           checkEncodingChoice(options.encoding, options.out, error);
}

// Runs after every value is stored, since it compares options wherever they stood on the line. It
// also changes them: the format of an .exr still and the encoding are settled here. The first
// fault found is the one told.
bool checkTogether(CaptureOptions& options, const ToolCommandLine& line, std::string& error) {
    // options.every holds a default, so only the command line can tell whether a step was asked
    // for.
    const bool everyGiven = line.has("every");
    if (options.out.empty() && options.contactSheet.empty() && options.checksums.empty()) {
        error = "nothing to write: give --out FILE.mp4, --out DIR/, --contact-sheet FILE.png or --checksums FILE";
        return false;
    }
    // Past this chain an output that is neither a still nor a video ends in '/'. makeOutputs
    // relies on that, as it takes any other name for a folder. "clip.avi" and "frames" are both
    // refused here; "frames/" passes.
    if (options.stillOut()) {
        // Lets the ending choose the format, so that --at 3 --out a.exr needs no --frames. It has
        // to come before checkStill, which compares the two.
        if (options.frameFormat == FrameFormat::png && endsWith(options.out, ".exr"))
            options.frameFormat = FrameFormat::exr;
        if (!checkStill(options, line, error)) return false;
    } else if (!options.out.empty() && !options.videoOut() && options.out.back() != '/') {
        error = "--out '" + options.out + "': give a video file ending in .mp4, .mkv or .mov, or a folder ending in /";
        return false;
    }
    // A still is left out because checkStill has already matched its format. The test for an empty
    // name must come before back(), which is undefined on an empty string.
    if (line.has("frames") && !options.stillOut() && (options.out.empty() || options.out.back() != '/')) {
        error = "--frames is what --out DIR/ holds: give --out DIR/";
        return false;
    }
    if (!checkEncoding(options, line, error)) return false;
    if (!options.contactSheet.empty() && !endsWith(options.contactSheet, ".png")) {
        error = "--contact-sheet '" + options.contactSheet + "': the name must end in .png";
        return false;
    }
    if (everyGiven && options.contactSheet.empty()) {
        error = "--every is the step of a contact sheet: give --contact-sheet FILE.png too";
        return false;
    }
    // runCapture uses outputs.folder without a test when resuming, and makeOutputs sets it only
    // for a folder of frames. This check is what keeps that pointer from being null.
    if (options.resume && (options.out.empty() || options.videoOut() || options.stillOut())) {
        error = "--resume continues a folder of frames: give --out DIR/";
        return false;
    }
    // A kept frame is known whole by its PNG chunks, to the last.
    if (options.resume && options.frameFormat == FrameFormat::exr) {
        error = "--resume keeps PNG frames it can tell are whole: give --frames png or png16";
        return false;
    }
    // A resumed run renders only plan.toRender, so a cell whose frame was kept would never reach
    // the sheet.
    if (options.resume && !options.contactSheet.empty()) {
        error = "--resume renders only the frames still missing, so it makes no contact sheet: leave out "
                "--contact-sheet";
        return false;
    }
    // Equal times are refused as well, because the end is not part of the range: --from 5 --to 5
    // holds no frame. When just one of the two is given, the range is judged in
    // selectCaptureFrames, against the music's length.
    if (options.from && options.to && options.to->microseconds <= options.from->microseconds) {
        error = "--to " + formatSeconds(*options.to) + " is not after --from " + formatSeconds(*options.from);
        return false;
    }
    return true;
}

// Where a file given as path is written: its folder with every link
// followed, and its own name as given.
fs::path placeOf(const std::string& path) {
    // Errors are dropped here, as this only works out a name to compare; opening the outputs has
    // its own error reports. The path must not be empty, since back() is read below.
    std::error_code ignored;
    const fs::path given = fs::absolute(path, ignored);
    // With a trailing slash the parent is the folder itself: "/w/frames/" has the parent
    // "/w/frames". weakly_canonical also takes a folder that does not exist yet, following links
    // only in the part that does.
    if (path.back() == '/') return fs::weakly_canonical(given.parent_path(), ignored).lexically_normal();
    const fs::path folder = fs::weakly_canonical(given.parent_path(), ignored);
    // The last name is not resolved, so a link and the file it points to count as two places,
    // while one folder reached by two routes counts as one.
    return (folder / given.filename()).lexically_normal();
}

// Whether name is the file of a frame of frames in the format: six digits
// at least, no zero before a seventh.
bool isFrameName(const std::string& name, const CaptureOptions& options, FrameSpan frames) {
    const std::string extension = options.frameFormat == FrameFormat::exr ? ".exr" : ".png";
    // The min keeps the subtraction from wrapping below zero for a name shorter than the
    // extension: "a" leaves no digits, and "000123.png" leaves "000123".
    const std::string digits = name.substr(0, name.size() - std::min(name.size(), extension.size()));
    // So 000123 and 1234567 can be frames, but 12345 (too short) and 0001234 (a zero before seven
    // digits) cannot. The cap of 18 digits keeps stoll below from throwing, as any such number
    // fits in 64 bits.
    if (!name.ends_with(extension) || digits.size() < 6 || digits.size() > 18 ||
        (digits.size() > 6 && digits[0] == '0') || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int64_t frame = std::stoll(digits);
    // The end is exclusive, and an empty span matches no name.
    return frame >= frames.first && frame < frames.end;
}
} // namespace

// Called twice: while parsing, with no frames, to catch outputs that share a path, and from
// runCapture with the real span, to catch one named like a frame. Returns toolDone or toolBadUsage
// with the error set.
int checkOutputPaths(const CaptureOptions& options, FrameSpan frames, std::string& error) {
    struct Given {
        const char* option;
        // A reference into the caller's options, so a Given must not outlive them.
        const std::string& path;
    };
    std::vector<Given> given;
    // --out has to stay first: when it is given it is then given[0], which the a == 0 test below
    // depends on.
    for (const Given& each : {Given{"--out", options.out}, Given{"--contact-sheet", options.contactSheet},
                              Given{"--checksums", options.checksums}})
        if (!each.path.empty()) given.push_back(each);
    const bool folderOut = !options.out.empty() && options.out.back() == '/';
    for (size_t a = 0; a < given.size(); ++a)
        for (size_t b = a + 1; b < given.size(); ++b) {
            const fs::path first = placeOf(given[a].path), second = placeOf(given[b].path);
            std::string why;
            // Also catches --out frames/ with --checksums frames, as placeOf drops the slash and
            // both become the same path.
            if (first == second) why = "name one file";
            // Only a file directly in the frames' folder can clash with a frame; one in a folder
            // below it is left alone.
            if (a == 0 && folderOut && second.parent_path() == first) {
                const std::string name = second.filename().string();
                if (isFrameName(name, options, frames)) why = "name one file (" + name + " is one of the frames)";
                if (options.resume && name == frameManifestName) why = "name one file (the frames' manifest)";
            }
            if (why.empty()) continue;
            error = given[a].option + std::string(" '") + given[a].path + "' and " + given[b].option + " '" +
                    given[b].path + "' " + why + ": give each output a path of its own";
            return toolBadUsage;
        }
    return toolDone;
}

// --at wins over the name: with it, even "clip.mp4" is not a video.
bool CaptureOptions::videoOut() const { return !at && containerOf(out).has_value(); }

// An empty result means go on; a value is the exit status that captureMain returns at once. After
// a fault the options may be partly filled.
std::optional<int> parseCaptureOptions(int argc, char** argv, CaptureOptions& options) {
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, captureUsage, argc, argv, captureOptionTable, line))
        return stop;
    // In the order given, so that of two faults the first is told.
    std::string error;
    for (const auto& [name, value] : line.given)
        if (!setValue(name, value, options, error)) return toolUsageError(tool, error);
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    if (!checkTogether(options, line, error)) return toolUsageError(tool, error);
    // The frames' own names are checked once the frames are known.
    if (checkOutputPaths(options, {}, error) != toolDone) return toolUsageError(tool, error);
    return std::nullopt;
}

// These names are both what --frames accepts and the output value in renderSettings, so changing
// one changes both. png is returned after the switch, which gives every path a result.
const char* frameFormatName(FrameFormat format) {
    switch (format) {
    case FrameFormat::png16: return "png16";
    case FrameFormat::exr: return "exr";
    case FrameFormat::png: break;
    }
    return "png";
}

// The span is written with its exclusive end: 600 frames from the start read "0 to 600", where the
// dry run prints "0 to 599". --all-runs is left out, as its help says that it gives the same
// frames.
std::vector<RenderSetting> renderSettings(const CaptureOptions& options, FrameSpan frames) {
    return {
        {"fps", std::to_string(options.fps)},
        {"frames", std::to_string(frames.first) + " to " + std::to_string(frames.end)},
        {"size", std::to_string(pieceWidth) + "x" + std::to_string(pieceHeight)},
        {"tracks", options.noTracks ? "none" : "read"},
        {"output", options.videoOut() ? "video" : frameFormatName(options.frameFormat)},
        {"encoding", describeEncoding(options.encoding)},
    };
}
namespace {
// The still's frame, which must start within the music when it is known.
int selectStill(const CaptureOptions& options, int durationMS, FrameSpan& all, FrameSpan& mine, std::string& error) {
    // Rounds up to the first frame at or after the time: 0.51 s at 60 fps is 30.6, so frame 31.
    const int64_t frame = firstFrameAt(*options.at, options.fps);
    // A failed load, told by a duration of 0 or less, becomes a length of 0. An empty text means
    // no fault.
    error = stillFrameFault("--at", *options.at, options.fps, Seconds{int64_t(std::max(durationMS, 0)) * 1000});
    if (!error.empty()) return toolBadUsage;
    // Both spans are the same single frame, since checkStill refuses --chunk with --at.
    all = mine = {frame, frame + 1};
    return toolDone;
}
} // namespace

// Gives the whole selection in all and this run's part in mine; both are settled only when it
// returns toolDone. Needs options that passed parseCaptureOptions, as fps and chunks are used
// unchecked.
int selectCaptureFrames(const CaptureOptions& options, int durationMS, FrameSpan& all, FrameSpan& mine,
                        std::string& error) {
    // Widened before multiplying: as a 32-bit int, the microseconds would overflow for music
    // longer than about 35 minutes.
    const Seconds length{int64_t(durationMS) * 1000};
    // Only a default end needs the music. With --to or --at the run goes on without it, and
    // makeOutputs warns that a video has no sound.
    if (!options.to && !options.at && durationMS <= 0) {
        error = "the music did not load, so the piece has no length: give --to";
        return toolBadInput;
    }
    if (options.at) return selectStill(options, durationMS, all, mine, error);
    const Seconds from = options.from.value_or(Seconds{});
    const Seconds to = options.to.value_or(length);
    // With no music there is no length to hold the range against, so --to may then be any time.
    if (durationMS > 0) {
        error = musicRangeFault(length, "--from", from, "--to", to);
        if (!error.empty()) return toolBadUsage;
    }
    all = selectFrames(from, to, options.fps);
    // Happens when the range falls between two frames: at 60 fps, 0.001 to 0.002 s lies between
    // frame 0 and frame 1, at about 0.0167 s.
    if (all.empty()) {
        error = "no frame k has " + formatSeconds(from) + " <= k / " + std::to_string(options.fps) + " < " +
                formatSeconds(to);
        return toolBadUsage;
    }
    // Chunk 2 of 5 of frames 0 to 599 is frames 120 to 239.
    mine = chunkOf(all, options.chunk, options.chunks);
    // With more chunks than frames some must be empty: 3 frames in 5 chunks leave at least two
    // with nothing to render.
    if (mine.empty()) {
        error = "chunk " + std::to_string(options.chunk) + "/" + std::to_string(options.chunks) + " of " +
                std::to_string(all.count()) + " frames holds none";
        return toolBadUsage;
    }
    return toolDone;
}
