/*
 * Parses a tool's arguments against its option table, and writes the help, version and fault
 * messages that go with it. parseToolCommandLine appends help and version to the table, resolves
 * each typed name through findOption and records the result in two parallel lists, given and
 * givenWords, which the accessors search by full option name. The help is composed from the same
 * table, so that a disagreement between the two is found when it is printed. The functions that
 * report a fault return the exit code, which main passes on.
 */
#include "toolCommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "pieceText.h"
#include "toolVersion.h"

namespace {

std::string dashed(std::string_view name) { return "--" + std::string(name); }

// The options every tool has, after its own.
constexpr ToolOption builtInOptions[] = {
    {.name = "help", .help = "print this text and stop", .shown = "-h, --help"},
    {.name = "version", .help = "print the version and stop"},
};

// Every tool's own options, then help and version.
struct OptionTable {
    // Parsing holds pointers into this vector and compares them with its elements, so it must not
    // grow after construction.
    std::vector<ToolOption> all;
    size_t help = 0;
    size_t version = 0;

    explicit OptionTable(std::span<const ToolOption> options) : all(options.begin(), options.end()) {
        help = all.size();
        // Relies on help standing directly before version in builtInOptions, and on both being
        // appended last.
        version = help + 1;
        all.insert(all.end(), std::begin(builtInOptions), std::end(builtInOptions));
    }
};

// The option that "--TYPED" names: the one of that whole name, or the only
// one whose name begins so (a whole name wins over longer ones it begins).
// Null with fault set otherwise.
const ToolOption* findOption(std::string_view typed, const OptionTable& table, std::string& fault) {
    std::vector<const ToolOption*> matches;
    for (const ToolOption& option : table.all) {
        if (typed == option.name) {
            return &option;
        }
        // An empty name would begin every option; "--=x" is therefore left without a match and
        // reported as unknown.
        if (!typed.empty() && std::string_view(option.name).starts_with(typed)) {
            matches.push_back(&option);
        }
    }
    // With the options size and source, "--si" leaves size alone, while "--s" matches both and is
    // ambiguous.
    if (matches.size() == 1) {
        return matches[0];
    }
    if (matches.empty()) {
        fault = "unknown option '" + dashed(typed) + "'";
        return nullptr;
    }
    std::string names;
    for (const ToolOption* option : matches) {
        names += (names.empty() ? "" : ", ") + dashed(option->name);
    }
    fault = "option '" + dashed(typed) + "' is ambiguous: it could be " + names;
    return nullptr;
}

// The first character after "-": a whole UTF-8 sequence, so that "-é" is
// told as typed (shownText escapes a malformed one).
std::string_view shortOption(std::string_view body) {
    // body must hold at least one byte; the caller has already sent words shorter than two
    // characters to the operands.
    const auto lead = static_cast<unsigned char>(body[0]);
    // The lead byte gives the length of the sequence: 0xc3, which begins "é", gives 2. If the word
    // ends sooner, substr returns what there is.
    const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return body.substr(0, length);
}

// For {"loop", "A B", 2} this reads "option '--loop' needs 2 values (--loop A B)".
std::string needsValue(const ToolOption& option) {
    std::string name = dashed(option.name);
    std::string count = option.words > 1 ? std::to_string(option.words) + " values" : "a value";
    return "option '" + name + "' needs " + count +
           (option.value != nullptr ? " (" + name + " " + option.value + ")" : "");
}

// A value written with FILE or DIR names a file or a folder, where "" names
// none: taken for the option not given, --tracks= would quietly read the
// default folder. Other values may be empty and are read by their tools.
bool takesAPath(const ToolOption& option) {
    const std::string_view value = option.value != nullptr ? option.value : "";
    return value.find("FILE") != std::string_view::npos || value.find("DIR") != std::string_view::npos;
}

// A final '\n' ends the last line and adds no empty one after it, while an empty line in the
// middle is kept. The views point into text, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> all;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        all.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return all;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        // At the last part end is npos, and substr clamps the huge length to what remains. Empty
        // parts are kept, so there is always at least one.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The option's lines at column: each form with its first line beside it,
// the other lines under them.
std::string optionLines(const ToolOption& option, size_t column) {
    std::string form = option.shown != nullptr ? option.shown
                                               : dashed(option.name) + (option.value != nullptr ? " " : "") +
                                                     (option.value != nullptr ? option.value : "");
    std::string text;
    bool formDue = true;
    // option.help must not be null here; toolHelpText calls this only for an option that has lines
    // of its own.
    for (std::string_view line : lines(option.help)) {
        if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
            form = line.substr(0, tab);
            line = line.substr(tab + 1);
            formDue = true;
        }
        if (formDue) {
            const std::string left = "  " + form;
            // The form needs at least one space after it. At column 21, "  --time T" has 10
            // characters and is padded with 11 spaces; a form of 20 still fits, and one of 21 gets
            // a line to itself with the text starting below.
            text += left.size() + 1 > column ? left + "\n" + std::string(column, ' ')
                                             : left + std::string(column - left.size(), ' ');
            formDue = false;
        } else {
            text += std::string(column, ' ');
        }
        text += line;
        text += '\n';
    }
    return text;
}

template <typename Number>
bool parseWhole(std::string_view word, Number& number) {
    const char* end = word.data() + word.size();
    Number read{};
    auto [stop, fault] = std::from_chars(word.data(), end, read);
    // from_chars stops at the first character it can't use, so "2.5x" is caught by stop != end. A
    // number out of range for the type comes back as a fault.
    if (fault != std::errc() || stop != end || word.empty()) {
        return false;
    }
    // from_chars also reads "inf" and "nan" for floating-point types, which no tool is to receive.
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(read)) {
            return false;
        }
    }
    // Written only on success, so a caller's default survives a bad word.
    number = read;
    return true;
}

template <typename Number>
bool optionNumber(const ToolCommandLine& line, std::string_view option, Number& number, std::string& fault) {
    // Not given is no fault: the caller's number stays as its default.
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

} // namespace

bool ToolCommandLine::has(std::string_view option) const {
    for (const auto& [name, value] : given) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

// The first occurrence wins. A flag that was given yields "", not the fallback, so has() is the
// way to ask about flags.
std::string ToolCommandLine::value(std::string_view option, std::string fallback) const {
    for (const auto& [name, value] : given) {
        if (name == option) {
            return value;
        }
    }
    return fallback;
}

std::vector<std::string> ToolCommandLine::valueWords(std::string_view option) const {
    for (size_t i = 0; i < given.size(); ++i) {
        if (given[i].first == option) {
            // given can be filled without givenWords, as both are public; the first word then
            // stands for the whole value. A parsed flag has an empty list here.
            return i < givenWords.size() ? givenWords[i] : std::vector<std::string>{given[i].second};
        }
    }
    return {};
}

// Each entry is only the first word of a value. valueWords has all the words, but of the first
// occurrence alone.
std::vector<std::string> ToolCommandLine::values(std::string_view option) const {
    std::vector<std::string> all;
    for (const auto& [name, value] : given) {
        if (name == option) {
            all.push_back(value);
        }
    }
    return all;
}

bool ToolCommandLine::number(std::string_view option, float& number, std::string& fault) const {
    return optionNumber(*this, option, number, fault);
}

bool ToolCommandLine::number(std::string_view option, double& number, std::string& fault) const {
    return optionNumber(*this, option, number, fault);
}

bool parseToolNumber(std::string_view word, float& number) { return parseWhole(word, number); }

bool parseToolNumber(std::string_view word, double& number) { return parseWhole(word, number); }

bool parseToolNumber(std::string_view word, int& number) { return parseWhole(word, number); }

// Goes over the text once, copying ordinary lines and replacing the placing ones, and notes in
// placed what it has put in. The table is then checked against that list. Faults don't stop the
// work, so one run collects them all. Names are compared whole; abbreviations are for the command
// line only.
std::string toolHelpText(std::string_view text, std::span<const ToolOption> options, std::vector<std::string>& faults) {
    const auto find = [&](std::string_view name) -> const ToolOption* {
        for (const ToolOption& option : options)
            if (name == option.name) return &option;
        for (const ToolOption& option : builtInOptions)
            if (name == option.name) return &option;
        return nullptr;
    };
    std::vector<std::string_view> placed;
    std::string help;
    bool placing = false;
    for (std::string_view line : lines(text)) {
        const size_t space = line.find(' ');
        size_t column = 0;
        // A placing line has nothing but the column number between '@' and the first space, so
        // "@home page" is copied as ordinary text. The earlier tests must come first: they make
        // sure that the range given to from_chars exists.
        if (!line.starts_with('@') || space == std::string_view::npos ||
            std::from_chars(line.data() + 1, line.data() + space, column).ptr != line.data() + space) {
            help += line;
            // lines() drops the line breaks, so each is put back, even after a last line that had
            // none.
            help += '\n';
            continue;
        }
        placing = true;
        // In "@21 from,to" the first name must have help lines and the others must have none,
        // since the lines of from tell of to as well.
        const std::vector<std::string_view> told = split(line.substr(space + 1), ',');
        for (size_t i = 0; i < told.size(); ++i) {
            const ToolOption* option = find(told[i]);
            const std::string name = dashed(told[i]);
            if (option == nullptr) {
                faults.push_back(name + ": placed in the help, but not an option");
            } else if (std::find(placed.begin(), placed.end(), told[i]) != placed.end()) {
                faults.push_back(name + ": placed in the help twice");
            } else if ((i == 0) != (option->help != nullptr)) {
                faults.push_back(name + (i == 0 ? ": placed in the help with no lines of its own"
                                                : ": told with " + dashed(told[0]) + ", but it has lines of its own"));
            } else {
                // Only a name that passed the checks counts as placed, so a tool's option refused
                // for its help lines is reported a second time below, as placed nowhere.
                placed.push_back(told[i]);
                if (i == 0) help += optionLines(*option, column);
            }
        }
    }
    // A help with no option placed is the text as written, to the byte.
    if (!placing) return std::string(text);
    for (const ToolOption& option : options)
        if (std::find(placed.begin(), placed.end(), option.name) == placed.end())
            faults.push_back(dashed(option.name) + ": placed nowhere in the help");
    return help;
}

int printToolHelp(const std::string& tool, const char* help, std::span<const ToolOption> options) {
    std::vector<std::string> faults;
    const std::string text = toolHelpText(help, options, faults);
    for (const std::string& fault : faults)
        std::fprintf(stderr, "%s: the help and the option table disagree: %s\n", tool.c_str(), fault.c_str());
    // On a disagreement stdout stays empty and only the faults are printed.
    if (!faults.empty()) return toolBadInput;
    std::fputs(text.c_str(), stdout);
    return toolDone;
}

// The message quotes words of the command line, names of files and what
// other programs said: its control bytes are escaped.
int toolUsageError(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.c_str(), shownText(message).c_str(), tool.c_str());
    return toolBadUsage;
}

int toolInputError(const std::string& tool, const std::string& message) {
    toolNote(tool, message);
    return toolBadInput;
}

void toolNote(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), shownText(message).c_str());
}

std::string toolVersionText(const std::string& tool) {
    std::string text = tool + " " + toolProjectVersion;
    if (*toolGitRevision != '\0') {
        text += std::string(" (git ") + toolGitRevision + ")";
    }
    return text;
}

std::optional<int> parseToolCommandLine(const std::string& tool, const char* help, int argc, char** argv,
                                        std::span<const ToolOption> options, ToolCommandLine& line) {
    // Clears whatever an earlier parse left in line, so that its options don't count as given
    // twice.
    line = ToolCommandLine();
    line.tool = tool;
    const OptionTable table(options);
    const auto answer = [&](const ToolOption* option) {
        // Tells help by its address in the table and takes anything else for version, so only
        // these two may be passed in.
        if (option == &table.all[table.help]) return printToolHelp(tool, help, options);
        std::printf("%s\n", toolVersionText(tool).c_str());
        return toolDone;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--") {
            line.operands.insert(line.operands.end(), argv + i + 1, argv + argc);
            break;
        }
        // A lone "-" and an empty word are operands. The size test comes first because word[0]
        // needs a character to read.
        if (word.size() < 2 || word[0] != '-') {
            line.operands.emplace_back(word);
            continue;
        }
        if (word[1] != '-') {
            // -h is the only short option; of "-hx" the help is answered, as
            // a reader of the line meets it first.
            if (word[1] == 'h') {
                return answer(&table.all[table.help]);
            }
            return toolUsageError(tool, "unknown option '-" + std::string(shortOption(word.substr(1))) + "'");
        }
        std::string_view body = word.substr(2);
        const size_t equals = body.find('=');
        // Without '=' equals is npos, and substr then takes the whole body as the name.
        const std::string_view typed = body.substr(0, equals);
        std::string fault;
        const ToolOption* option = findOption(typed, table, fault);
        if (option == nullptr) {
            return toolUsageError(tool, fault);
        }
        std::vector<std::string> words;
        if (option->value == nullptr) {
            if (equals != std::string_view::npos) {
                return toolUsageError(tool, "option '" + dashed(typed) + "' takes no value");
            }
            // The two built-in options are the last in the table, so a pointer at or beyond help
            // is one of them. They are answered at once: faults further right go unreported, while
            // one further left has already ended the parse.
            if (option >= &table.all[table.help]) {
                return answer(option);
            }
        } else {
            // A joined value is the first word, and the loop below fetches only what is still
            // missing: "--loop=24 28" yields "24" here and "28" there.
            if (equals != std::string_view::npos) {
                words.emplace_back(body.substr(equals + 1));
            }
            // The words are taken unseen, so even "--" or the name of another option becomes part
            // of the value.
            while (int(words.size()) < option->words && i + 1 < argc) {
                words.emplace_back(argv[++i]);
            }
            if (int(words.size()) < option->words) {
                return toolUsageError(tool, needsValue(*option));
            }
            // Only a wholly empty word is refused; "PASS=" for an option written PASS=FILE goes on
            // to the tool.
            if (takesAPath(*option) && std::find(words.begin(), words.end(), "") != words.end()) {
                return toolUsageError(tool, needsValue(*option) + ", not an empty one");
            }
        }
        // Compares the full name from the table, so "--si 1x1 --size 2x2" counts as the same
        // option twice.
        if (!option->repeatable && line.has(option->name)) {
            return toolUsageError(tool, "option '" + dashed(option->name) + "' is given twice");
        }
        // Stores the full name even when an abbreviation was typed, as the accessors look for
        // that. The first word must be copied before the next line moves words away, and both
        // lists must grow together to keep their places matched.
        line.given.emplace_back(option->name, words.empty() ? "" : words.front());
        line.givenWords.push_back(std::move(words));
    }
    return std::nullopt;
}
