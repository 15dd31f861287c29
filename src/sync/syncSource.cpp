#include "syncSource.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(__EMSCRIPTEN__)
// The web build supplies what its library lacks of these in namespace piece
// (of/web/ofLibraryGapsWeb.h, included ahead of this file).
namespace piece {
using std::bit_cast;
using std::from_chars;
using std::to_chars;
} // namespace piece
#endif

namespace {

// Sources are written by hand, far below this; the bound keeps a file that
// grows while it is read from taking memory without end.
constexpr std::size_t mostSourceBytes = std::size_t(64) << 20;

const char* const kindNames[] = {"hold", "linear", "smoothstep", "quadratic"};
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
const char kindHint[] = "hold, linear, smoothstep, quadratic, or a number from -128 to 127";

// NaN keeps its exact bits through a source: "nan" is the usual quiet NaN,
// any other written as nan(0xBITS).
constexpr std::uint32_t plainNaN = 0x7fc00000u;

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

struct WordSpan {
    std::size_t begin, end;
};

// Where the words of a line's content (its text before any comment) are.
std::vector<WordSpan> wordSpans(std::string_view content) {
    std::vector<WordSpan> spans;
    std::size_t at = 0;
    while (true) {
        std::size_t start = content.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = content.find_first_of(" \t\r", start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        spans.push_back({start, end});
        at = end;
    }
    return spans;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    for (const WordSpan& span : wordSpans(line)) {
        words.push_back(line.substr(span.begin, span.end - span.begin));
    }
    return words;
}

// from_chars over the whole word: characters left over make it no number.
template <typename Number, typename... Base>
std::errc wholeFromChars(std::string_view word, Number& number, Base... base) {
    const char* last = word.data() + word.size();
    auto [end, fault] = piece::from_chars(word.data(), last, number, base...);
    return fault == std::errc() && end != last ? std::errc::invalid_argument : fault;
}

// A number as written in a source, where a leading '+' is allowed.
template <typename Number>
std::errc parseNumber(std::string_view word, Number& number) {
    // from_chars refuses a leading '+', so it is taken off first. A lone "+" is left as it is and
    // fails as no number.
    bool plus = word.size() > 1 && word[0] == '+';
    return wholeFromChars(plus ? word.substr(1) : word, number);
}

// A whole row, or seconds ("12.5s") rounded to the nearest row, halves
// away from zero.
bool parseRow(std::string_view word, std::int32_t& row, std::string& fault) {
    double rows = 0;
    bool inSeconds = word.size() > 1 && word.back() == 's';
    if (inSeconds) {
        double seconds = 0;
        if (parseNumber(word.substr(0, word.size() - 1), seconds) != std::errc() || !std::isfinite(seconds)) {
            fault = "bad row " + inQuotes(word) + " (seconds are written like 12.5s)";
            return false;
        }
        rows = std::round(seconds * rowsPerSecond);
    } else {
        std::int64_t whole = 0;
        if (parseNumber(word, whole) != std::errc()) {
            fault = "bad row " + inQuotes(word) + " (a whole number of rows, or seconds like 12.5s)";
            return false;
        }
        rows = static_cast<double>(whole);
    }
    if (rows < INT32_MIN || rows > INT32_MAX) {
        fault = "row " + inQuotes(word) + " is outside the rows a track can hold";
        return false;
    }
    row = static_cast<std::int32_t>(rows);
    return true;
}

bool parseNaN(std::string_view word, float& value) {
    std::uint32_t bits = plainNaN;
    if (word != "nan") {
        const std::string_view open = "nan(0x";
        if (!word.starts_with(open) || !word.ends_with(")")) {
            return false;
        }
        std::string_view digits = word.substr(open.size(), word.size() - open.size() - 1);
        if (wholeFromChars(digits, bits, 16) != std::errc()) {
            return false;
        }
    }
    value = piece::bit_cast<float>(bits);
    return std::isnan(value);
}

bool parseValue(std::string_view word, float& value, std::string& fault) {
    // These words are kept away from from_chars, which knows some NaN spellings itself but does
    // not promise to keep their bits.
    if (word.starts_with("nan")) {
        if (parseNaN(word, value)) {
            return true;
        }
        fault = "bad value " + inQuotes(word) + " (a NaN is written nan or nan(0x7fc00001))";
        return false;
    }
    std::errc error = parseNumber(word, value);
    if (error == std::errc()) {
        return true;
    }
    // "1e99" is a well-formed number too large for a float and gets the first message; "1.5x" gets
    // the second.
    fault = error == std::errc::result_out_of_range ? "value " + inQuotes(word) + " is out of range for a float"
                                                    : "bad value " + inQuotes(word) + " (a number like 1.5 or -2e3)";
    return false;
}

bool parseKind(std::string_view word, SyncInterpolation& kind, std::string& fault) {
    for (std::size_t i = 0; i < std::size(kindNames); ++i) {
        if (word == kindNames[i]) {
            kind = static_cast<SyncInterpolation>(i);
            return true;
        }
    }
    // A number is accepted as well, so that kinds without a name survive a round trip through
    // text. The limits are those of the signed byte in the track file: 200 would come back from it
    // as -56.
    int number = 0;
    if (parseNumber(word, number) == std::errc() && number >= INT8_MIN && number <= INT8_MAX) {
        kind = static_cast<SyncInterpolation>(number);
        return true;
    }
    fault = "unknown kind " + inQuotes(word) + " (" + kindHint + ")";
    return false;
}

// Names become parts of file names: no separators, no spaces. The base
// name has no '_', so a file name tells its base and track apart.
bool validName(std::string_view name, bool underscore) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        // A char may be negative for bytes above 127, and isalnum is undefined for such values,
        // hence the cast.
        bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (underscore && c == '_');
        if (!plain) {
            return false;
        }
    }
    return true;
}

class SourceParser {
public:
    SourceParser(const std::string& fileName, SyncSource& source, std::vector<std::string>& errors)
        : fileName(fileName), source(source), errors(errors) {}

    void parse(std::string_view text) {
        // Editors on some systems start a UTF-8 file with a byte-order mark;
        // it is no part of the first line.
        if (text.starts_with(byteOrderMark)) {
            text.remove_prefix(byteOrderMark.size());
        }
        int line = 0;
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view content = text.substr(at, end - at);
            content = content.substr(0, content.find('#'));
            ++line;
            parseLine(line, splitWords(content));
            at = end + 1;
        }
        checkFileNames();
        if (source.tracks.empty() && errors.empty()) {
            errors.push_back(fileName + ": no tracks (start one with a line 'track NAME')");
        }
    }

private:
    const std::string& fileName;
    SyncSource& source;
    std::vector<std::string>& errors;
    int baseLine = 0;
    std::map<std::string, int, std::less<>> trackLines;
    std::vector<SyncKey>* keys = nullptr; // of the track being read; null before the first
    std::vector<int>* keyLines = nullptr;
    std::vector<SyncKey> faultyTrackKeys;
    std::vector<int> faultyTrackLines;

    void fail(int line, const std::string& message) {
        errors.push_back(fileName + ":" + std::to_string(line) + ": " + message);
    }

    // "base" and "track" are recognised by the first word; any other line with words on it is
    // taken for a key.
    void parseLine(int line, const std::vector<std::string_view>& words) {
        if (words.empty()) {
            return;
        }
        if (words[0] == "base") {
            parseBase(line, words);
        } else if (words[0] == "track") {
            parseTrack(line, words);
        } else {
            parseKey(line, words);
        }
    }

    void parseBase(int line, const std::vector<std::string_view>& words) {
        if (words.size() != 2) {
            fail(line, "a base line is 'base NAME'");
        } else if (baseLine != 0) {
            fail(line, "the base name is already given on line " + std::to_string(baseLine));
        } else if (!validName(words[1], false)) {
            fail(line, "bad base name " + inQuotes(words[1]) + " (letters, digits, '.' and '-' only)");
        } else {
            // Noted for an accepted line alone, so a faulty base line does not block a correct one
            // further down. Without any, the name a new SyncSource starts with stays.
            baseLine = line;
            source.baseName = words[1];
        }
    }

    void parseTrack(int line, const std::vector<std::string_view>& words) {
        // Keys after a faulty track line are still checked, but among
        // themselves and not reported as keys outside a track.
        faultyTrackKeys.clear();
        faultyTrackLines.clear();
        keys = &faultyTrackKeys;
        keyLines = &faultyTrackLines;
        if (words.size() != 2) {
            fail(line, "a track line is 'track NAME'");
            return;
        }
        auto known = trackLines.find(words[1]);
        if (known != trackLines.end()) {
            fail(line, "track " + inQuotes(words[1]) + " is already defined on line " + std::to_string(known->second));
        } else if (!validName(words[1], true)) {
            fail(line, "bad track name " + inQuotes(words[1]) + " (letters, digits, '.', '-' and '_' only)");
        } else {
            trackLines.emplace(std::string(words[1]), line);
            source.tracks.push_back({std::string(words[1]), {}, line, {}});
            keys = &source.tracks.back().keys;
            keyLines = &source.tracks.back().keyLines;
        }
    }

    void parseKey(int line, const std::vector<std::string_view>& words) {
        if (words.size() != 3) {
            fail(line, words.size() < 3 ? "a key line is 'ROW VALUE KIND'"
                                        : "unexpected " + inQuotes(words[3]) + " after the kind");
            return;
        }
        SyncKey key{};
        std::string fault;
        if (!parseRow(words[0], key.row, fault) || !parseValue(words[1], key.value, fault) ||
            !parseKind(words[2], key.interpolation, fault)) {
            fail(line, fault);
            return;
        }
        if (keys == nullptr) {
            fail(line, "key before any track (start one with a line 'track NAME')");
            return;
        }
        if (!keys->empty() && key.row <= keys->back().row) {
            fail(line, "row " + std::to_string(key.row) + " is not after the row before it (" +
                           std::to_string(keys->back().row) + "); rows must ascend");
            return;
        }
        keys->push_back(key);
        keyLines->push_back(line);
    }

    // Done last: the base line may come after the tracks.
    void checkFileNames() {
        for (const SyncSourceTrack& track : source.tracks) {
            std::string name = trackFileName(source.baseName, track.name);
            if (name.size() > static_cast<std::size_t>(syncMaxFileName)) {
                fail(track.line, "file name " + inQuotes(name) + " is longer than " + std::to_string(syncMaxFileName) +
                                     " characters");
            }
        }
    }
};

// The shortest text that reads back as the same number.
template <typename Number>
std::string shortest(Number number) {
    char text[32];
    return std::string(text, piece::to_chars(text, text + sizeof text, number).ptr);
}

std::string formatValue(float value) {
    std::uint32_t bits = piece::bit_cast<std::uint32_t>(value);
    if (!std::isnan(value)) {
        return shortest(value);
    }
    if (bits == plainNaN) {
        return "nan";
    }
    char text[32];
    std::snprintf(text, sizeof text, "nan(0x%08x)", static_cast<unsigned>(bits));
    return text;
}

// A kind without a name is written as its number, which parseKind() accepts.
std::string formatKind(SyncInterpolation kind) {
    const char* name = interpolationName(kind);
    return name != nullptr ? name : std::to_string(static_cast<std::int32_t>(kind));
}

std::string formatSeconds(std::int32_t row) { return shortest(static_cast<double>(row) / rowsPerSecond) + "s"; }

// Puts the lowest byte first whatever the machine's own order: 0x00000102 in 4 bytes gives 02 01
// 00 00. A size of 1 keeps just the low byte, so -1 becomes ff.
void appendLittleEndian(std::string& bytes, std::uint32_t word, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xffu));
    }
}

// A new file of its own in the directory, under a short name: the name of
// the file it becomes may be as long as the system allows.
bool writeAside(const std::filesystem::path& directory, const std::string& bytes, std::filesystem::path& aside) {
    // The temporary file is made in the target directory because rename() cannot move a file from
    // one file system to another.
    std::string pattern = (directory / ".track.XXXXXX").string();
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        return false;
    }
    // Set as soon as the file exists, so that the caller can remove it even when a later step
    // fails.
    aside = pattern;
    // mkstemp makes the file private; a track file gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    // From here on the stream owns the descriptor, and fclose() closes both; only when fdopen()
    // fails must the descriptor be closed by hand.
    FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        ::close(descriptor);
        return false;
    }
    // fwrite() may leave the bytes in the stream's buffer; the flush hands them to the system, so
    // that a full disk shows up here.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    // Kept because fclose() may change errno. A failure to close is reported only when the writing
    // went well, so the caller sees the first fault.
    int fault = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        fault = errno;
    }
    errno = fault;
    return written;
}

// One file of a build: written aside, then renamed into place; the file it
// replaces is kept by a second name until the whole build is in place.
struct Placement {
    std::filesystem::path final;
    std::filesystem::path aside;
    std::filesystem::path previous; // empty when there was no file before
};

void keepPrevious(Placement& placement) {
    // mkstemp() serves here just to find a free name. Its file is removed again because link()
    // refuses a name that exists.
    std::string pattern = (placement.final.parent_path() / ".track.old.XXXXXX").string();
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        return;
    }
    ::close(descriptor);
    // A hard link keeps the old file whole while its name is reused.
    ::unlink(pattern.c_str());
    // Where no file stood before, link() fails and previous stays empty; undoPlacements() then
    // deletes the new file instead of putting one back.
    if (::link(placement.final.c_str(), pattern.c_str()) == 0) {
        placement.previous = pattern;
    }
}

// Serves both outcomes: after a failure it clears the temporary files, after a success the second
// names of the files that were replaced.
void removeAsides(const std::vector<Placement>& placements) {
    for (const Placement& placement : placements) {
        ::unlink(placement.aside.c_str());
        if (!placement.previous.empty()) {
            ::unlink(placement.previous.c_str());
        }
    }
}

// Puts back what the first count renames replaced.
void undoPlacements(std::vector<Placement>& placements, std::size_t count) {
    // The index is unsigned, so it is tested before it is lowered: a count of 2 visits 1 and 0,
    // and a count of 0 visits nothing.
    for (std::size_t i = count; i-- > 0;) {
        const Placement& placement = placements[i];
        if (placement.previous.empty()) {
            ::unlink(placement.final.c_str());
        } else if (::rename(placement.previous.c_str(), placement.final.c_str()) == 0) {
            // The second name has just become the file's own name again, so nothing is left for
            // removeAsides() to delete.
            placements[i].previous.clear();
        }
    }
}

// The loader composes BASE_TRACK.track; this opens the file asked for
// instead, whatever its name, and notes why it could not. Loads are not
// re-entrant anyway.
struct RequestedFile {
    const char* path;
    bool opened;
    int fault;
} requested = {nullptr, false, 0};

FILE* openRequestedFile(const char*, const char* mode) {
    FILE* file = syncOpenRegularFile(requested.path, mode);
    requested.opened = file != nullptr;
    requested.fault = file != nullptr ? 0 : errno;
    return file;
}

// Where a line of a text starts and ends (before its '\n'); lines count
// from 1, as the parser counts them.
struct LineSpan {
    std::size_t begin = 0, end = 0;
    bool found = false;
};

LineSpan lineSpan(std::string_view text, int line) {
    std::size_t at = 0;
    for (int number = 1; at <= text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (number == line) {
            // The byte-order mark is no part of the first line's words.
            if (line == 1 && text.substr(at, end - at).starts_with(byteOrderMark)) {
                at += byteOrderMark.size();
            }
            return {at, end, true};
        }
        at = end + 1;
    }
    return {};
}

// The three words of a key line for key, each kept as written where it
// already means the same.
std::vector<std::string> keyWords(const std::vector<std::string_view>& written, const SyncKey& key) {
    std::int32_t row = 0;
    float value = 0;
    SyncInterpolation kind{};
    std::string fault;
    const bool inSeconds = !written.empty() && written[0].size() > 1 && written[0].back() == 's';
    std::vector<std::string> words(3);
    words[0] = written.size() > 0 && parseRow(written[0], row, fault) && row == key.row ? std::string(written[0])
               : inSeconds                                                              ? formatSeconds(key.row)
                                                                                        : std::to_string(key.row);
    words[1] = written.size() > 1 && parseValue(written[1], value, fault) &&
                       piece::bit_cast<std::uint32_t>(value) == piece::bit_cast<std::uint32_t>(key.value)
                   ? std::string(written[1])
                   : formatValue(key.value);
    words[2] = written.size() > 2 && parseKind(written[2], kind, fault) && kind == key.interpolation
                   ? std::string(written[2])
                   : formatKind(key.interpolation);
    return words;
}

// A key line laid out as line is: the new words in the old words' places,
// each gap after a word that grew or shrank taking up the difference (one
// space at least), so that the columns after it stay where they were.
std::string relaidKeyLine(std::string_view line, const SyncKey& key, bool keepComment) {
    const std::vector<WordSpan> spans = wordSpans(line.substr(0, line.find('#')));
    const std::vector<std::string_view> written = splitWords(line.substr(0, line.find('#')));
    const std::vector<std::string> words = keyWords(written, key);
    if (spans.size() != 3) {
        return words[0] + "  " + words[1] + "  " + words[2];
    }
    std::string out(line.substr(0, spans[0].begin));
    std::ptrdiff_t drift = 0; // how far the text so far runs past the old columns
    for (std::size_t i = 0; i < 3; ++i) {
        out += words[i];
        drift += std::ptrdiff_t(words[i].size()) - std::ptrdiff_t(spans[i].end - spans[i].begin);
        const std::size_t gapEnd = i + 1 < 3 ? spans[i + 1].begin : line.size();
        std::string_view gap = line.substr(spans[i].end, gapEnd - spans[i].end);
        if (i == 2) {
            // What follows the kind: spaces, then the comment, if any.
            const std::size_t comment = gap.find('#');
            if (!keepComment || comment == std::string_view::npos) {
                return out;
            }
            gap = gap.substr(0, comment);
        }
        const bool spacesOnly = gap.find_first_not_of(' ') == std::string_view::npos;
        if (spacesOnly && !gap.empty()) {
            const std::ptrdiff_t width = std::max<std::ptrdiff_t>(1, std::ptrdiff_t(gap.size()) - drift);
            drift -= std::ptrdiff_t(gap.size()) - width;
            out += std::string(std::size_t(width), ' ');
        } else {
            out += gap;
        }
    }
    const std::size_t comment = line.find('#', spans[2].end);
    out += line.substr(comment);
    return out;
}

} // namespace

std::string withKeyOnLine(std::string_view text, int line, const SyncKey& key) {
    const LineSpan span = lineSpan(text, line);
    if (!span.found) {
        return std::string(text);
    }
    std::string out(text.substr(0, span.begin));
    out += relaidKeyLine(text.substr(span.begin, span.end - span.begin), key, true);
    out += text.substr(span.end);
    return out;
}

std::string withKeyAdded(std::string_view text, const SyncSourceTrack& track, const SyncKey& key) {
    std::size_t before = 0; // keys before the new one
    while (before < track.keys.size() && track.keys[before].row < key.row) {
        ++before;
    }
    // A track read from track files has keys but no lines.
    const bool hasLines = !track.keyLines.empty() && track.keyLines.size() == track.keys.size();
    const int afterLine = hasLines && before > 0 ? track.keyLines[before - 1] : track.line;
    // A key beside it lends its layout; its comment belongs to it alone.
    std::string line = "0s  0  hold";
    if (hasLines) {
        const LineSpan like = lineSpan(text, track.keyLines[before > 0 ? before - 1 : 0]);
        line = std::string(text.substr(like.begin, like.end - like.begin));
    }
    const std::string added = relaidKeyLine(line, key, false);
    const LineSpan span = lineSpan(text, afterLine);
    if (!span.found) {
        return std::string(text);
    }
    std::string out(text.substr(0, span.end));
    if (span.end == text.size()) {
        return out + "\n" + added + "\n";
    }
    out += "\n" + added;
    out += text.substr(span.end);
    return out;
}

std::string withoutLine(std::string_view text, int line) {
    LineSpan span = lineSpan(text, line);
    if (!span.found) {
        return std::string(text);
    }
    std::string out(text.substr(0, span.begin));
    if (span.end < text.size()) {
        out += text.substr(span.end + 1);
    } else if (!out.empty()) {
        out.pop_back(); // the last line goes with the '\n' before it
    }
    return out;
}

// Gives null for a kind outside the table, negative ones included, which formatKind() takes as the
// sign to write a number.
const char* interpolationName(SyncInterpolation kind) {
    auto index = static_cast<std::int32_t>(kind);
    return index >= 0 && index < static_cast<std::int32_t>(std::size(kindNames)) ? kindNames[index] : nullptr;
}

bool parseTrackSource(std::string_view text, const std::string& fileName, SyncSource& source,
                      std::vector<std::string>& errors) {
    // The caller may pass a list that already holds errors; success means that this call added
    // none.
    std::size_t before = errors.size();
    source = SyncSource();
    SourceParser(fileName, source, errors).parse(text);
    return errors.size() == before;
}

bool readTrackSource(const std::string& path, SyncSource& source, std::vector<std::string>& errors) {
    FILE* file = syncOpenRegularFile(path.c_str(), "rb");
    if (file == nullptr) {
        errors.push_back(path + ": cannot be opened: " +
                         (errno == EINVAL ? std::string("not a regular file") : std::strerror(errno)));
        return false;
    }
    std::string text;
    char chunk[1 << 16];
    std::size_t got = 0;
    // The size is tested before each read, so the text passes the bound by at most one chunk of 64
    // KiB. A file of exactly 64 MiB is still accepted: one more read finds its end.
    while (text.size() <= mostSourceBytes && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    // fread() returns 0 both at the end and on an error, and ferror() tells them apart. errno is
    // saved before fclose() can change it.
    bool failed = std::ferror(file) != 0;
    int fault = errno;
    std::fclose(file);
    if (failed) {
        errors.push_back(path + ": cannot be read: " + std::strerror(fault));
        return false;
    }
    if (text.size() > mostSourceBytes) {
        errors.push_back(path + ": larger than " + std::to_string(mostSourceBytes >> 20) +
                         " MiB, which no track source is");
        return false;
    }
    return parseTrackSource(text, path, source, errors);
}

std::string formatTrackSource(const SyncSource& source) {
    std::string text = "base " + source.baseName + "\n";
    for (const SyncSourceTrack& track : source.tracks) {
        text += "\ntrack " + track.name + "\n";
        for (const SyncKey& key : track.keys) {
            char line[128];
            // The seconds stand behind a '#', so the parser drops them; they are there for the
            // reader, and editing them changes nothing. The columns are padded, not cut, and
            // together stay well below the 128 characters of the buffer.
            std::snprintf(line, sizeof line, "%10d  %-15s  %-10s  # %s\n", static_cast<int>(key.row),
                          formatValue(key.value).c_str(), formatKind(key.interpolation).c_str(),
                          formatSeconds(key.row).c_str());
            text += line;
        }
    }
    return text;
}

std::string trackFileName(const std::string& baseName, const std::string& trackName) {
    return baseName + "_" + trackName + ".track";
}

std::string encodeTrackFile(const std::vector<SyncKey>& keys) {
    std::string bytes;
    bytes.reserve(4 + 9 * keys.size());
    appendLittleEndian(bytes, static_cast<std::uint32_t>(keys.size()), 4);
    for (const SyncKey& key : keys) {
        appendLittleEndian(bytes, static_cast<std::uint32_t>(key.row), 4);
        appendLittleEndian(bytes, piece::bit_cast<std::uint32_t>(key.value), 4);
        appendLittleEndian(bytes, static_cast<std::uint32_t>(key.interpolation), 1);
    }
    return bytes;
}

bool writeTrackFiles(const SyncSource& source, const std::string& directory, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code fault;
    // A directory that already exists is no error. The overload with an error code reports a
    // failure there instead of throwing.
    fs::create_directories(directory, fault);
    if (fault) {
        error = directory + ": cannot be made: " + fault.message();
        return false;
    }
    // Every file is written aside first; only when all are complete are they
    // renamed into place, and if one rename fails the ones before it are
    // undone: all files are replaced, or none.
    std::vector<Placement> placements;
    for (const SyncSourceTrack& track : source.tracks) {
        // Listed before it is written, so that the cleanup after a failure includes the file that
        // failed.
        Placement& placement = placements.emplace_back();
        placement.final = fs::path(directory) / trackFileName(source.baseName, track.name);
        if (!writeAside(directory, encodeTrackFile(track.keys), placement.aside)) {
            // The message is made before removeAsides(), whose unlink calls may overwrite errno.
            error = placement.final.string() + ": cannot be written: " + std::strerror(errno);
            removeAsides(placements);
            return false;
        }
    }
    // Done after every new file is complete and before the first rename, since a rename would drop
    // the old file if it had no second name.
    for (Placement& placement : placements) {
        keepPrevious(placement);
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (::rename(placements[i].aside.c_str(), placements[i].final.c_str()) != 0) {
            error = placements[i].final.string() + ": cannot be written: " + std::strerror(errno);
            // Rename i itself changed nothing, so the ones before it are undone: if the third of
            // three fails, i is 2 and files 1 and 0 are put back.
            undoPlacements(placements, i);
            removeAsides(placements);
            return false;
        }
    }
    removeAsides(placements);
    return true;
}

bool readTrackFileAt(const std::string& path, std::vector<SyncKey>& keys, std::string& reason) {
    char base[] = "file";
    char name[] = "track";
    SyncTrackSet set = {base, nullptr, 0, openRequestedFile, std::fread, std::fclose};
    SyncTrack track = {name, nullptr, 0};
    requested = {path.c_str(), false, 0};
    int read = readTrackFile(&set, &track);
    if (read != 0) {
        reason = requested.opened            ? "not a complete track file (its key count and its length do not agree)"
                 : requested.fault == EINVAL ? "not a regular file"
                                             : std::strerror(requested.fault);
        return false;
    }
    keys.assign(track.keys, track.keys + track.keyCount);
    std::free(track.keys);
    return true;
}

// Lets the player's functions evaluate a track held in memory. The result borrows the name and the
// keys: it holds as long as the track is neither changed nor destroyed, and must not be freed. An
// empty key list becomes null, as SyncTrack asks.
SyncTrack trackView(SyncSourceTrack& track) {
    return {track.name.data(), track.keys.empty() ? nullptr : track.keys.data(),
            static_cast<std::int32_t>(track.keys.size())};
}
