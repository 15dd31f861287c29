/*
 * Turns the preview's command line into PreviewOptions and runs the window until its main loop
 * ends. parsePreviewCommand fills the options through small checkers that return false and leave a
 * message in a shared error string, and it hands back an exit code when the program should stop
 * there. previewMain then finds the piece folder, tests the files to be read, and only after that
 * opens the window. A fault that PreviewApp finds during its own set-up comes back through a
 * string that previewMain owns. The exit code is chosen once the main loop has returned.
 */
#include "previewCommand.h"

#include <cstdio>
#include <vector>

#include "loopRender.h"
#include "ofAppRunner.h"
#include "ofDataPath.h"
#include "passRegistry.h"
#include "pieceConstants.h"
#include "programProbe.h"
#include "toolCommandLine.h"
#include "toolFiles.h"
#include "toolInterrupt.h"
#include "toolPieceFolder.h"

namespace {
// Seconds beyond this would not fit the music position in milliseconds.
constexpr int64_t mostMicroseconds = int64_t(1'000'000) * 1'000'000;

// Passed to the parser, to the fault reports and to the lookups of the track source and the piece
// folder, so they all go by one name.
const char tool[] = "preview";

// The words after @23 are the names in the option table of parsePreviewCommand, where their help
// is written; an option added there needs its line here too. The keys and limits are plain text,
// so a change to what a key does has to be repeated by hand. The two TOOL_ names between the raw
// strings must be string literals, since the compiler joins them with their neighbours into one
// array.
const char usageText[] = R"(Usage: preview [--from S] [--loop A B] [--paused] [--tracks FILE] [--program PASS=FILE]...
               [--piece DIR]
       preview --help | --version

Plays the piece in its window with a transport, for authoring: seek, pause,
loop, and the tracks and pass programs read again whenever their files are
saved. By default the track source is the project's tracks/sync.tracks;
the music comes from the piece's folder (see below). Neither depends on the
current folder.

Options:
@23 from
@23 loop
@23 paused
@23 tracks
@23 program
@23 piece
@23 help
@23 version

Keys:
  space                pause, play; at the end, play again from the beginning
  left, right          one second back, forward; with shift one frame (1/60 s)
  down, up             ten seconds back, forward
  home                 back to 0
  l                    loop over the current second, or end the loop
  r                    read the tracks and the programs again now
  1 to 9               the track shown large on the timeline
  f                    full screen, or back to the window
  o                    the picture 1:1, or fitted to the window again
  t                    hide the timeline, or show it
  w                    hide the music's waveform and beats, or show them
  b                    snap dragged keys to the beats, or to rows again
  v                    render the loop, or the whole piece without one, to
                       out/loop-A-B.mp4 or out/whole.mp4 through capture, in
                       the background; v again stops it
  Enter                type the time and value of the key under the cursor
  Ctrl+Z               undo the last edit of the track source
  Ctrl+Shift+Z, Ctrl+Y redo it
  Delete               remove the selected keys, or the key under the cursor
  Ctrl+C               copy the selected keys, or the key under the cursor
  Ctrl+V               paste them into the chosen track at the time shown
  Ctrl+A               select the chosen track's keys in the loop, or all of
                       them without one
  Escape               close the fields of a key typed into; else quit

The timeline, under the picture: the music's sections, a ruler of seconds
and rows, the time shown, the nine tracks' curves (the thin ones with their
names and keys), the chosen one with its keys over the music's waveform and
its beats. Click or drag on it to seek; the wheel zooms in time (with shift
it scrolls). Drag a key to move it in time and value, onto the nearest beat
with Ctrl held or beat snapping on; double-click to add a key, or on a key
to type its time in seconds and its value ("12.5 300", Enter writes them);
right-click a key for the kind of the segment after it, or to delete it.
Shift-click keys, or draw a box with shift held, to select several (Ctrl+A
selects those in the loop): a drag of one moves them all, Delete removes
them, each as one edit to undo. The status line says how many are selected
and which key is under the cursor.
Each edit is written to the track source at once, changing only that key's
line; undo writes the file back as it was. A save from outside while a key
is held wins, and the drag is dropped. Faults of the sources show on the
timeline until mended.

After a seek the window shows the very frame that playing frame by frame to
that time shows. A saved track source shows from the next frame; one with
errors is reported as FILE:LINE: message, and the tracks stay as they were.
A program that does not compile is reported by its errors, as FILE:LINE, and
its pass keeps the program it had; so does one on which the compiler crashes
or spends more than 10 s, which the preview tries first in a process of its
own. Only regular files are read, a program of at most 1 MiB (the piece's
largest is 6 kB) and a track source of at most 64 MiB: a pipe, a device or a
larger file is refused with its reason, and what was loaded stays. A file
that is a link is watched where it leads too. When the folder of a watched
file goes, the preview says so and the status line shows "not watching";
when it comes back, the preview says so and reads the file again. The status
line, on stderr and in the window's title, gives the time, the row, the nine
track values, frames rendered in the last second, playing or paused, and
the loop. A --from at or after the music's end, or a --loop past it, is
refused. Ctrl-C
closes the window and ends with exit code 130.

)" TOOL_PIECE_FOLDER_HELP R"(
The music's onsets and beats, found by aubio when the window opens (about
half a second), are kept in $XDG_CACHE_HOME/piece (else ~/.cache/piece)
under the SHA-256 of the music, and read from there the next time. A render
of the loop runs capture on the tracks as they are when it starts, at a
lower priority, its progress in the status line; it ends saying where the
video is. Ctrl-C or closing the window stops it as capture's own Ctrl-C
does: the frames rendered are kept as FILE.partial.mp4, and a video already
at the name stays as it was.

Environment:
  DISPLAY              the display to open the window on; without one, or
                       without OpenGL 2.1 there, it ends with exit code 1
  XDG_CACHE_HOME       where the music's beats are kept (see above)

)" TOOL_EXIT_CODES_HELP;

std::string passList() {
    std::string list;
    // The separator goes before each name except the first, which is told by the list still being
    // empty; two names a and b give "a, b", and no names give an empty string.
    for (const std::string& name : passNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// --program's lines name the passes as the registry has them.
std::string programHelp() {
    // Built when called because the pass names come from the registry, so a newly registered pass
    // shows up in the help without an edit here.
    return "run PASS with the fragment program in FILE, and watch\n"
           "it; once for each pass to replace. PASS is one of\n" +
           passList() +
           ".\n"
           "To start from the pass's own program:\n"
           "fxrun PASS --source > FILE";
}

bool secondsValue(const char* option, const std::string& text, Seconds& seconds, std::string& error) {
    // The limit itself is accepted: 1000000 s is exactly mostMicroseconds, while 1000000.5 s is
    // refused. Over the limit, seconds already holds the refused value, so a caller must not use
    // it after false.
    if (parseSeconds(text, seconds) && seconds.microseconds <= mostMicroseconds) return true;
    error = std::string(option) + ": bad time '" + text + "'; give seconds from 0 to 1000000, as 12.5";
    return false;
}

// Splits at the first equals sign, so a file name may contain more of them: a=b=c means pass a and
// file b=c. Options change only when every check has passed.
bool addProgram(const std::string& value, PreviewOptions& options, std::string& error) {
    const size_t equals = value.find('=');
    const std::string pass = value.substr(0, equals);
    // Catches a missing equals sign, where pass above is simply the whole value, and an empty file
    // name. An empty pass name gets through here and is left to the registry check.
    if (equals == std::string::npos || equals + 1 == value.size()) {
        error = "--program: give PASS=FILE, not '" + value + "'";
        return false;
    }
    // The pass is made only to learn whether the name is known, and is dropped at once.
    if (!makePass(pass)) {
        error = "--program: unknown pass '" + pass + "'; the passes are " + passList();
        return false;
    }
    // Two files for one pass would leave it open which one runs, so the second is refused. The
    // same file for two different passes is accepted.
    for (const auto& given : options.programs)
        if (given.first == pass) {
            error = "--program: " + pass + " given twice";
            return false;
        }
    options.programs.emplace_back(pass, value.substr(equals + 1));
    return true;
}

// Reads words[0] and words[1] without a size check, relying on the two words that the option table
// asks for.
bool setLoop(const std::vector<std::string>& words, PreviewOptions& options, std::string& error) {
    Seconds begin, end;
    if (!secondsValue("--loop", words[0], begin, error) || !secondsValue("--loop", words[1], end, error)) return false;
    // Compares frames, not times, because a loop has to hold at least one frame. At 60 frames a
    // second, 1.001 and 1.005 both fall on frame 61 and are refused, while 1.0 and 1.001 fall on
    // 60 and 61 and are accepted. This also refuses an end before the beginning.
    if (firstFrameAt(end, PreviewApp::fps) <= firstFrameAt(begin, PreviewApp::fps)) {
        error = "--loop: B must come at least a frame after A";
        return false;
    }
    options.loopSeconds = {begin, end};
    return true;
}

// The values of the options, in the order given, so that of two faults
// the first is told.
bool readValues(const ToolCommandLine& line, PreviewOptions& options, std::string& error) {
    // given and givenWords run in parallel, so one index reads both. A name without a branch below
    // is passed over silently: an option added to the table needs a branch here to have an effect.
    for (size_t i = 0; i < line.given.size(); ++i) {
        const auto& [name, value] = line.given[i];
        bool ok = true;
        if (name == "from") {
            // Keeps an explicit --from 0 apart from no --from at all, which with --loop means
            // starting at A.
            options.fromGiven = true;
            ok = secondsValue("--from", value, options.fromSeconds, error);
        } else if (name == "loop") {
            ok = setLoop(line.givenWords[i], options, error);
        } else if (name == "paused") {
            options.paused = true;
        } else if (name == "tracks") {
            options.tracks = value;
        } else if (name == "program") {
            ok = addProgram(value, options, error);
        } else if (name == pieceFolderOption.name) {
            options.piece = value;
        }
        if (!ok) return false;
    }
    return true;
}
} // namespace

// An empty result means go on with the options; a number is the exit code to end with.
std::optional<int> parsePreviewCommand(int argc, char** argv, PreviewOptions& options) {
    // Starts from defaults, so that programs or a loop left from earlier use of the same object
    // cannot mix with this command line.
    options = PreviewOptions();
    // Set before the options are read, so that --tracks replaces it.
    options.tracks = projectTrackSource(tool);
    // The table below keeps only a pointer into this string, so it has to stay alive until parsing
    // is done; a temporary would leave the pointer dangling.
    const std::string programLines = programHelp();
    // --loop takes two words, and --program comes once for each pass.
    const ToolOption previewOptions[] = {
        {.name = "from",
         .value = "S",
         .help = "start at S seconds, as 12.5 or 12.5s (default 0, or A\n"
                 "with --loop); a time shows the first frame at or after it"},
        {.name = "loop", .value = "A B", .words = 2, .help = "play from A to B seconds, over and over"},
        {.name = "paused", .help = "start paused"},
        {.name = "tracks",
         .value = "FILE",
         .help = "the track source to show and watch (default: the\n"
                 "project's tracks/sync.tracks, found from where this\n"
                 "tool is)"},
        {.name = "program", .value = "PASS=FILE", .repeatable = true, .help = programLines.c_str()},
        pieceFolderOption,
    };
    ToolCommandLine line;
    if (std::optional<int> stop = parseToolCommandLine(tool, usageText, argc, argv, previewOptions, line)) return stop;
    std::string error;
    // Values are checked before stray arguments, so a command line with both a bad time and an
    // extra word reports the time.
    if (!readValues(line, options, error)) return toolUsageError(tool, error);
    if (!line.operands.empty()) return toolUsageError(tool, "unexpected argument '" + line.operands[0] + "'");
    return std::nullopt;
}

int previewMain(int argc, char** argv) {
    // Ctrl-C ends the main loop, so that the window closes and the status
    // line ends cleanly.
    onInterrupt(InterruptPolicy::finishAndKeep);
    // Long enough for a render of the loop to finish its video; a preview
    // without one ends at once.
    setStopDeadline(LoopRender::stopSeconds + 10);
    PreviewOptions options;
    if (std::optional<int> stop = parsePreviewCommand(argc, argv, options)) return *stop;
    std::string error;
    PieceFolder piece;
    // This and the file checks below run before the window is opened, so a bad path ends with a
    // message and no window.
    if (!findPieceFolder(tool, options.piece, piece, error)) return toolInputError(tool, error);
    // The set-up reads the track files before the source replaces them.
    if (std::optional<std::string> bad = unreadableTrackFileFault(piece.path)) return toolInputError(tool, *bad);
    options.trackFolder = piece.path;
    ofSetDataFolder(piece.dataFolder());
    if (!checkReadable(options.tracks, error)) return toolInputError(tool, error);
    for (const auto& [pass, file] : options.programs)
        if (!checkReadable(file, error)) return toolInputError(tool, error);
    // While the preview is still one thread.
    if (!options.programs.empty()) startProgramProbe();

    // Declared here because the app writes to it through a pointer while the main loop runs, and
    // it is read after that loop has ended.
    std::string startFault;
    options.startFault = &startFault;
    // The picture 1:1 above the timeline.
    ofSetupOpenGL(pieceWidth, pieceHeight + int(Timeline::height), OF_WINDOW);
    // Returns when the main loop ends, whether by the user, by a start fault or by the interrupt
    // flag, which the app watches.
    ofRunApp(new PreviewApp(options, PreviewApp::Clock::now, interruptFlag()));
    // Looked at before the interrupt, so a refused start keeps its message. It counts as a usage
    // error since the fault lies in a time given on the command line.
    if (!startFault.empty()) return toolUsageError(tool, startFault);
    return interruptRequested() ? toolInterrupted : toolDone;
}
