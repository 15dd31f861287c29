/*
 * Parses a tool's command line with getopt_long and words the errors itself. parseToolCommandLine
 * turns the caller's option list into a getopt table, then collects options with their values and
 * the operands into a ToolCommandLine, which has(), value() and number() read afterwards. Faults
 * go through optionFault to toolUsageError, whose return value becomes the tool's result.
 * getopt_long keeps its position in global variables, so two parses must not run at the same time.
 */
#include "toolCommandLine.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "toolFiles.h"
#include "toolVersion.h"

namespace {

// getopt_long's values for our options: above every character.
constexpr int firstOptionValue = 256;
constexpr int helpValue = 'h';
// 255, just below the first caller option's 256 and apart from the 1, ':' and '?' that getopt_long
// returns on its own account.
constexpr int versionValue = firstOptionValue - 1;

std::string dashed(std::string_view name) {
    return "--" + std::string(name);
}

// The option as the user wrote it, without a value after '='.
std::string writtenOption(const char* word) {
    std::string text = word != nullptr ? word : "";
    // Without '=' find gives npos and the whole word stays; "--size=3" becomes "--size".
    return text.substr(0, text.find('='));
}

// The fault getopt_long found, in words.
std::string optionFault(int result, int optionValue, const char* word, std::span<const ToolOption> options) {
    // Undoes the numbering of the table: 258 is options[2]. Help, version, short letters and 0 all
    // come out negative, hence not known.
    int index = optionValue - firstOptionValue;
    bool known = index >= 0 && index < int(options.size());
    if (result == ':') {
        std::string name = known ? dashed(options[size_t(index)].name) : writtenOption(word);
        const char* what = known ? options[size_t(index)].value : nullptr;
        return "option '" + name + "' needs a value" + (what != nullptr ? std::string(" (") + name + " " + what + ")" : "");
    }
    // A recognised option that is reported with '?' and not ':' was given a value it does not
    // accept, as in "--help=x".
    if (known || optionValue == versionValue || optionValue == helpValue) {
        return "option '" + writtenOption(word) + "' takes no value";
    }
    // For an unknown short option getopt_long leaves its letter here; for an unknown or ambiguous
    // long one it leaves 0, which the name matching below handles.
    if (optionValue != 0) {
        return "unknown option '-" + std::string(1, char(optionValue)) + "'";
    }
    std::string name = writtenOption(word);
    std::string matches;
    int count = 0;
    for (const ToolOption& option : options) {
        if (dashed(option.name).starts_with(name)) {
            matches += (count++ == 0 ? "" : ", ") + dashed(option.name);
        }
    }
    // A single match is not reported as ambiguous.
    if (count > 1) {
        return "option '" + name + "' is ambiguous: it could be " + matches;
    }
    return "unknown option '" + name + "'";
}

// Accepts a word only if the number uses all of it: "2.5x" stops before the x and fails, as does
// "2.5" for an int. from_chars ignores the locale and takes no leading space or plus sign. number
// is left untouched on failure.
template <typename Number>
bool parseWhole(std::string_view word, Number& number) {
    const char* end = word.data() + word.size();
    Number read{};
    auto [stop, fault] = std::from_chars(word.data(), end, read);
    if (fault != std::errc() || stop != end || word.empty()) {
        return false;
    }
    if constexpr (std::is_floating_point_v<Number>) {
        // from_chars also reads "inf" and "nan", which are refused here.
        if (!std::isfinite(read)) {
            return false;
        }
    }
    number = read;
    return true;
}

// An absent option counts as success and leaves number alone, so callers put their default there
// first.
template <typename Number>
bool optionNumber(const ToolCommandLine& line, std::string_view option, Number& number, std::string& fault) {
    if (!line.has(option)) {
        return true;
    }
    std::string word = line.value(option);
    if (parseToolNumber(word, number)) {
        return true;
    }
    fault = "bad number '" + word + "' for " + dashed(option) + " (a finite decimal number, like 2.5)";
    return false;
}

}  // namespace

bool ToolCommandLine::has(std::string_view option) const {
    for (const auto& [name, value] : given) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

std::string ToolCommandLine::value(std::string_view option, std::string fallback) const {
    for (const auto& [name, value] : given) {
        // The parser refuses repeated options, so the first match is the only one in a line it
        // filled.
        if (name == option) {
            return value;
        }
    }
    return fallback;
}

bool ToolCommandLine::number(std::string_view option, float& number, std::string& fault) const {
    return optionNumber(*this, option, number, fault);
}

bool ToolCommandLine::number(std::string_view option, double& number, std::string& fault) const {
    return optionNumber(*this, option, number, fault);
}

bool parseToolNumber(std::string_view word, float& number) {
    return parseWhole(word, number);
}

bool parseToolNumber(std::string_view word, double& number) {
    return parseWhole(word, number);
}

bool parseToolNumber(std::string_view word, int& number) {
    return parseWhole(word, number);
}

// Hands back the exit code, so a caller can report and leave in one return statement.
int toolUsageError(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.c_str(), message.c_str(), tool.c_str());
    return toolBadUsage;
}

int toolInputError(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), message.c_str());
    return toolBadInput;
}

std::string toolVersionText(const std::string& tool) {
    std::string text = tool + " " + toolProjectVersion;
    if (*toolGitRevision != '\0') {
        text += std::string(" (git ") + toolGitRevision + ")";
    }
    return text;
}

// An empty result means carry on with line; a value is the code to exit with, either toolDone
// after help or version, or the usage error's. On a fault, line keeps what was read before it.
std::optional<int> parseToolCommandLine(const std::string& tool, const char* help, int argc, char** argv,
                                        std::span<const ToolOption> options, ToolCommandLine& line) {
    stopOnInterrupt();
    line = ToolCommandLine();
    line.tool = tool;
    std::vector<option> table;
    for (size_t i = 0; i < options.size(); ++i) {
        // An option takes a value exactly when its value text is not null. Its position is encoded
        // in the number, so the loop can find it again.
        table.push_back({options[i].name, options[i].value != nullptr ? required_argument : no_argument, nullptr,
                         firstOptionValue + int(i)});
    }
    table.push_back({"help", no_argument, nullptr, helpValue});
    table.push_back({"version", no_argument, nullptr, versionValue});
    // The all-zero entry marks the end of the table for getopt_long.
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long may reorder the words it is given: it gets a copy.
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    // Stops getopt_long from printing its own messages beside ours.
    opterr = 0;
    optind = 0;  // a fresh start, also for a second parse in one process
    while (true) {
        // "-": operands come back in order, mixed with options, whatever
        // POSIXLY_CORRECT says; ":": a missing value is told from an
        // unknown option.
        int result = getopt_long(argc, words.data(), "-:h", table.data(), nullptr);
        if (result == -1) {
            break;
        }
        // 1 is what the leading "-" makes getopt_long return for an operand.
        if (result == 1) {
            line.operands.push_back(optarg != nullptr ? optarg : "");
            continue;
        }
        if (result == '?' || result == ':') {
            // optind has already moved past a faulty long option, so the word before it is the one
            // to quote.
            return toolUsageError(tool, optionFault(result, optopt, words[size_t(optind - 1)], options));
        }
        // Acts as soon as it is reached: later words go unchecked, while an earlier fault has
        // already ended the parse.
        if (result == helpValue) {
            std::fputs(help, stdout);
            return toolDone;
        }
        if (result == versionValue) {
            std::printf("%s\n", toolVersionText(tool).c_str());
            return toolDone;
        }
        const ToolOption& option = options[size_t(result - firstOptionValue)];
        // Compares the table's full name, so a long option and its unambiguous abbreviation count
        // as the same one.
        if (line.has(option.name)) {
            return toolUsageError(tool, "option '" + dashed(option.name) + "' is given twice");
        }
        line.given.emplace_back(option.name, optarg != nullptr ? optarg : "");
    }
    // Words after "--" are left for this loop and become operands even when they begin with a
    // dash.
    for (int i = optind; i < argc; ++i) {
        line.operands.push_back(words[size_t(i)]);
    }
    return std::nullopt;
}
