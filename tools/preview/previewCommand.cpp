/*
 * Reads the preview's command line into a PreviewCommand and runs the piece in a window with it.
 * parsePreviewCommand() lets getopt_long walk the words and passes each code to setOption(), which
 * fills the options or words the fault. previewMain() then answers help and version, checks that
 * the files can be read, and only after that opens the window. getopt's globals optarg, optind and
 * optopt carry state between these functions, so the helpers are good only during a scan.
 */
#include "previewCommand.h"

#include <getopt.h>

#include <csignal>
#include <cstdio>

#include "ofAppRunner.h"
#include "passRegistry.h"
#include "toolCommandLine.h"
#include "toolFiles.h"

namespace {
// Seconds beyond this would not fit the music position in milliseconds.
constexpr double mostSeconds = 1'000'000;

const char tool[] = "preview";

// This is a printf format whose one %s takes passList(), so a literal percent sign in it, or in
// the exit codes text joined to it, must be doubled.
const char usageText[] = R"(Usage: preview [--from S] [--loop A B] [--paused] [--tracks FILE] [--program PASS=FILE]...
       preview --help | --version

Plays the piece in its window with a transport, for authoring: seek, pause,
loop, and the tracks and pass programs read again whenever their files are
saved. Run it from the project's folder, where tracks/sync.tracks is; the
music comes from data/ beside the executable, a link to the piece's.

Options:
  --from S             start at S seconds (default 0, or A with --loop)
  --loop A B           play from A to B seconds, over and over
  --paused             start paused
  --tracks FILE        the track source to show and watch
                       (default tracks/sync.tracks)
  --program PASS=FILE  run PASS with the fragment program in FILE, and watch
                       it; once for each pass to replace. PASS is one of
                       %s
  -h, --help           print this text and stop
  --version            print the version and stop

Keys:
  space                pause, play; at the end, play again from the beginning
  left, right          one second back, forward; with shift one frame (1/60 s)
  down, up             ten seconds back, forward
  home                 back to 0
  l                    loop over the current second, or end the loop
  r                    read the tracks and the programs again now
  Escape               quit

After a seek the window shows the very frame that playing frame by frame to
that time shows. A saved track source shows from the next frame; one with
errors is reported as FILE:LINE: message, and the tracks stay as they were.
A program that does not compile is reported with the compiler's text, and
its pass keeps the program it had. The status line, on stderr and in the
window's title, gives the time, the row, the nine track values, frames per
second, playing or paused, and the loop. Without a display, or without
OpenGL 2.1, it ends with exit code 1.

)" TOOL_EXIT_CODES_HELP;

// Beside what every tool takes, --loop takes two words and --program may
// come once for each pass, which is why the preview reads its command line
// with getopt_long itself.
const option longOptions[] = {
    {"from", required_argument, nullptr, 'f'},    {"loop", required_argument, nullptr, 'l'},
    {"paused", no_argument, nullptr, 'p'},        {"tracks", required_argument, nullptr, 't'},
    {"program", required_argument, nullptr, 'P'}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},       {nullptr, 0, nullptr, 0},
};
// What the value of each option is, for messages.
const char* valueOf(int code) {
    // Null for options that take no value. optionFault() asks only about an option whose value is
    // missing, so an option added with required_argument needs a case here too.
    switch (code) {
    case 'f': return "S";
    case 'l': return "A B";
    case 't': return "FILE";
    case 'P': return "PASS=FILE";
    default: return nullptr;
    }
}

// Written by the SIGINT handler and read by PreviewApp::update(), hence the type that a signal
// handler may set.
volatile std::sig_atomic_t interrupted = 0;

std::string passList() {
    std::string list;
    for (const std::string& name : passNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Seconds, as 12.5 or 12.5s.
bool parseSeconds(const std::string& text, double& seconds) {
    std::string_view digits = text;
    if (!digits.empty() && digits.back() == 's') digits.remove_suffix(1);
    // The lower bound also refuses NaN, for which each comparison is false.
    return parseToolNumber(digits, seconds) && seconds >= 0 && seconds <= mostSeconds;
}

bool secondsValue(const char* option, const std::string& text, double& seconds, std::string& error) {
    if (parseSeconds(text, seconds)) return true;
    error = std::string(option) + ": bad time '" + text + "'; give seconds from 0 to 1000000, as 12.5";
    return false;
}

// The option as typed, without a value joined by '='.
std::string typedOption(char** argv, int index) {
    const std::string word = argv[index];
    // "--tracks=a.tracks" gives "--tracks"; with no '=' find returns npos and the whole word
    // stays.
    return word.substr(0, word.find('='));
}

// As every tool words them.
std::string optionFault(int code, char** argv, int index) {
    const std::string typed = typedOption(argv, index);
    // getopt_long returns ':' for a missing value, and optopt then holds the val of the option,
    // which finds its long name in the table.
    if (code == ':') {
        for (const option* o = longOptions; o->name; ++o)
            if (o->val == optopt)
                return "option '--" + std::string(o->name) + "' needs a value (--" + o->name + " " + valueOf(o->val) +
                       ")";
        return "option '" + typed + "' needs a value";
    }
    // For "--paused=1" optopt is the val of the option, while for a long option that is unknown or
    // ambiguous it is 0. A short letter that is unknown comes in optopt itself.
    if (optopt != 0 && typed.rfind("--", 0) == 0) return "option '" + typed + "' takes no value";
    if (optopt != 0) return "unknown option '-" + std::string(1, char(optopt)) + "'";
    // getopt_long accepts a long name cut short as long as it fits one option. "--pr" is taken as
    // --program, but "--p" fits two and is reported with "--paused, --program".
    std::string matches;
    int count = 0;
    for (const option* o = longOptions; o->name; ++o)
        if (("--" + std::string(o->name)).rfind(typed, 0) == 0)
            matches += (count++ == 0 ? "--" : ", --") + std::string(o->name);
    if (count > 1) return "option '" + typed + "' is ambiguous: it could be " + matches;
    return "unknown option '" + typed + "'";
}

bool addProgram(const std::string& value, PreviewOptions& options, std::string& error) {
    // Split at the first '=', so a file name may hold more of them: "ofxFrontSide=a=b.frag" gives
    // the file "a=b.frag".
    const size_t equals = value.find('=');
    const std::string pass = value.substr(0, equals);
    if (equals == std::string::npos || equals + 1 == value.size()) {
        error = "--program: give PASS=FILE, not '" + value + "'";
        return false;
    }
    // The pass made here is dropped at once; making it only tests the name.
    if (!makePass(pass)) {
        error = "--program: unknown pass '" + pass + "'; the passes are " + passList();
        return false;
    }
    // Only the pass must be new; one file may serve several passes.
    for (const auto& given : options.programs)
        if (given.first == pass) {
            error = "--program: " + pass + " given twice";
            return false;
        }
    options.programs.emplace_back(pass, value.substr(equals + 1));
    return true;
}

// The loop's end B is the word after A.
bool setLoop(int argc, char** argv, const char* first, PreviewOptions& options, std::string& error) {
    // For "--loop 10 20" getopt_long has taken "10" as the value and left optind at "20".
    if (optind >= argc) {
        error = "--loop needs two times, A and B";
        return false;
    }
    double begin = 0, end = 0;
    // optind moves past B here, so that the scan goes on with the option after it. When A is bad,
    // B is not looked at.
    if (!secondsValue("--loop", first, begin, error) || !secondsValue("--loop", argv[optind++], end, error))
        return false;
    // Compared in frames because PreviewApp::setup() gives the transport frames: two times that
    // differ but fall on the same frame would make an empty loop.
    if (frameOfSeconds(end, PreviewApp::fps) <= frameOfSeconds(begin, PreviewApp::fps)) {
        error = "--loop: B must come at least a frame after A";
        return false;
    }
    options.loopSeconds = {begin, end};
    return true;
}

bool setOption(int code, int argc, char** argv, PreviewCommand& command, std::string& error) {
    PreviewOptions& options = command.options;
    switch (code) {
    // fromGiven tells a typed 0 from the default. With "--loop 10 20" alone the piece starts at
    // 10, with "--from 0" added it starts at 0.
    case 'f': options.fromGiven = true; return secondsValue("--from", optarg, options.fromSeconds, error);
    case 'l': return setLoop(argc, argv, optarg, options, error);
    case 'p': options.paused = true; return true;
    case 't': options.tracks = optarg; return true;
    case 'P': return addProgram(optarg, options, error);
    case 'h': command.help = true; return true;
    case 'v': command.version = true; return true;
    default: error = optionFault(code, argv, optind - 1); return false;
    }
}
} // namespace

// Stops at the first fault with error set. Help and version are only noted here, so a bad option
// after --help is still an error.
bool parsePreviewCommand(int argc, char** argv, PreviewCommand& command, std::string& error) {
    command = PreviewCommand();
    // Silences getopt's own messages, since optionFault() words them.
    opterr = 0;
    optind = 0; // a full new scan, also when called again
    // '+': options only, so that the word after --loop's A is B.
    int code = 0;
    // The ':' after '+' makes a missing value come back as ':' and not as '?', which optionFault()
    // relies on.
    while ((code = getopt_long(argc, argv, "+:h", longOptions, nullptr)) != -1)
        if (!setOption(code, argc, argv, command, error)) return false;
    // The scan ends at the first word that is not an option, such as a third time after --loop.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    return true;
}

int previewMain(int argc, char** argv) {
    PreviewCommand command;
    std::string error;
    if (!parsePreviewCommand(argc, argv, command, error)) return toolUsageError(tool, error);
    if (command.help) {
        std::printf(usageText, passList().c_str());
        return toolDone;
    }
    if (command.version) {
        std::printf("%s\n", toolVersionText(tool).c_str());
        return toolDone;
    }
    // Checked before the window opens, so that a wrong path ends the tool with an input error.
    // Once the piece runs, a failed load is only a message.
    if (!checkReadable(command.options.tracks, error)) return toolInputError(tool, error);
    for (const auto& [pass, file] : command.options.programs)
        if (!checkReadable(file, error)) return toolInputError(tool, error);
    // Ctrl-C ends the main loop, so that the window closes and the status
    // line ends cleanly; then the tool ends by the signal, as every tool.
    struct sigaction onInterrupt {};
    // The handler only sets the flag; PreviewApp::update() sees it at its next call and ends the
    // main loop.
    onInterrupt.sa_handler = [](int) { interrupted = 1; };
    sigaction(SIGINT, &onInterrupt, nullptr);

    ofSetupOpenGL(1280, 720, OF_WINDOW);
    ofRunApp(new PreviewApp(command.options, PreviewApp::Clock::now, &interrupted));
    if (interrupted) {
        // With the handler still in place the raise would just set the flag again, and the tool
        // would return toolDone.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    return toolDone;
}
