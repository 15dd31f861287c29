// toolCommandLine: the one command-line convention of the project's tools.
//
//   #include "toolCommandLine.h"
//   #include "toolInterrupt.h"
//
//   const ToolOption options[] = {
//       {"size", "WxH"},                    // a value: --size 64x48 or --size=64x48
//       {"source"},                         // a flag: --source
//       {"loop", "A B", 2},                 // two words: --loop 24 28 or --loop=24 28
//       {"program", "PASS=FILE", 1, true},  // may come again, each time with its value
//       {.name = "time", .value = "T", .help = "the piece's time in seconds\n(default 0)"},
//   };
//   const char helpText[] = "Usage: fxrun ...\n\nOptions:\n@21 time\n@21 help\n...";
//       // "  --time T           the piece's time in seconds\n"
//       // "                     (default 0)\n"
//       // "  -h, --help         print this text and stop\n"
//   int main(int argc, char** argv) {
//       onInterrupt(InterruptPolicy::removePartialOutput);   // what Ctrl-C does (toolInterrupt.h)
//       ToolCommandLine line;
//       if (std::optional<int> stop = parseToolCommandLine("fxrun", helpText, argc, argv, options, line))
//           return *stop;   // --help or --version answered, or a usage fault reported
//       float time = 0;
//       std::string fault;
//       if (!line.number("time", time, fault)) return toolUsageError(line.tool, fault);
//       std::string size = line.value("size", "1280x720");
//       std::vector<std::string> loop = line.valueWords("loop");   // {"24", "28"}, or none
//       for (const std::string& program : line.values("program")) ...
//       ... line.operands are the words that are not options, in order
//   }
//
// Every tool so accepts "--opt value" and "--opt=value" (of a value of
// several words, the first may be joined by '='), an unambiguous
// abbreviation of a long option, "--" before operands that start with '-',
// "--help" and "-h" (the help text on stdout), and "--version" (the tool's
// name, the project's version and the git revision it was built from). The
// words of a value are the next ones, whatever they look like ("--to -1").
// An unknown or ambiguous option, a missing value, an empty value where
// it names a file or a folder (an option whose value is written with FILE
// or DIR, as {"out", "FILE.png"}), a value given to a flag and an option
// given twice (unless it is repeatable) are reported on stderr as
// "TOOL: message" and "Try 'TOOL --help'.", with exit code 2; of several
// faults, the first from the left. The words quoted in a message have
// their control bytes escaped (pieceText.h).
//
// A tool with commands ("tracks eval ...") parses the words after its own
// name with parseToolCommandLine("tracks eval", ..., argc - 1, argv + 1, ...).
//
// Parsing does nothing about Ctrl-C: each tool's main says what it wants
// with onInterrupt (toolInterrupt.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The exit codes of every tool.
constexpr int toolDone = 0;
constexpr int toolBadInput = 1;      // an input missing, unreadable or malformed; an output not written
constexpr int toolBadUsage = 2;      // the command line is wrong
constexpr int toolInterrupted = 130; // stopped by Ctrl-C

// The same, as the paragraph that ends every tool's help:
//   const char help[] = "Usage: ...\n" TOOL_EXIT_CODES_HELP;
#define TOOL_EXIT_CODES_HELP                                                                                           \
    "Exit codes: 0 done; 1 an input file missing, unreadable or malformed, or\n"                                       \
    "an output not written; 2 a wrong command line; 130 stopped by Ctrl-C.\n"

struct ToolOption {
    const char* name;            // the long name without "--"
    const char* value = nullptr; // what the value is, for messages ("WxH"); null for a flag
    int words = 1;               // how many words the value is ("A B": 2)
    bool repeatable = false;     // may be given more than once, each time with its value
    // Its lines in the tool's help, '\n' between them, where the help places
    // them (toolHelpText); a line "FORM\tTEXT" starts another form of it.
    const char* help = nullptr;
    const char* shown = nullptr; // its form there, when not "--name VALUE"
};

// The help text that --help prints: text with each line "@COLUMN NAME"
// replaced by the option's form, indented by two, and its help lines from
// COLUMN on (the first below the form when the form leaves no room for a
// space). "@COLUMN NAME,OTHER..." places NAME's lines, which tell of the
// others too, as in "--from S, --to E". Every option of the table is
// placed once; --help and --version may be ("@17 help") or not. What
// disagrees goes into faults, one line each ("--crf: placed nowhere in the
// help"). A help without such lines is the text as written.
std::string toolHelpText(std::string_view text, std::span<const ToolOption> options, std::vector<std::string>& faults);
// Prints toolHelpText on stdout and returns 0; or, when the help and the
// options disagree, each fault on stderr ("TOOL: the help and the option
// table disagree: ...") and returns 1, which the tools' tests rule out.
int printToolHelp(const std::string& tool, const char* help, std::span<const ToolOption> options);

struct ToolCommandLine {
    std::string tool;                  // the name messages start with
    std::vector<std::string> operands; // the words that are not options
    // Options in the order given, each with the first word of its value
    // ("" for a flag) ...
    std::vector<std::pair<std::string, std::string>> given;
    // ... and, at the same place, all the words of its value.
    std::vector<std::vector<std::string>> givenWords;

    bool has(std::string_view option) const;
    // The option's value, or the fallback when it is not given.
    std::string value(std::string_view option, std::string fallback = "") const;
    // The option's value read as a finite number, the whole word; true and
    // the number left as it was when the option is not given. On a bad
    // number fault names the option and the word.
    bool number(std::string_view option, float& number, std::string& fault) const;
    bool number(std::string_view option, double& number, std::string& fault) const;
    // The words of the option's value the first time it is given; none when
    // it is not.
    std::vector<std::string> valueWords(std::string_view option) const;
    // The value of each time the option is given, in order: a repeatable
    // option's.
    std::vector<std::string> values(std::string_view option) const;
};

// Parses argv[1..argc) against the options. Returns nothing when the tool
// is to go on with line filled, or the exit code to end with: 0 after the
// help (printToolHelp) or the version was printed, 2 after a usage fault
// was reported.
std::optional<int> parseToolCommandLine(const std::string& tool, const char* help, int argc, char** argv,
                                        std::span<const ToolOption> options, ToolCommandLine& line);

// "TOOL: message" and "Try 'TOOL --help'." on stderr, the message's control
// bytes escaped (shownText, pieceText.h); returns 2.
int toolUsageError(const std::string& tool, const std::string& message);
// "TOOL: message" on stderr, escaped as above; returns 1.
int toolInputError(const std::string& tool, const std::string& message);
// The same line for a note or a warning ("warning: ..."), the tool going
// on: every line a tool says on stderr beside its progress comes this way.
void toolNote(const std::string& tool, const std::string& message);

// A whole word read as a finite number (no leading '+', no spaces).
bool parseToolNumber(std::string_view word, float& number);
bool parseToolNumber(std::string_view word, double& number);
bool parseToolNumber(std::string_view word, int& number);

// "TOOL VERSION (git REVISION)", the revision left out when the tool was
// not built from a git checkout.
std::string toolVersionText(const std::string& tool);
