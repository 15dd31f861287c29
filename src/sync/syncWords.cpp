/*
 * Converts the words of a track source into key rows, values and kinds, and those back into words.
 * Parsing runs through one strict number reader that must use up the whole word; formatting picks
 * a text that the matching parser takes back as the same key. A parser that returns false has set
 * fault, and its output then counts for nothing, since a value may already have been written.
 */
#include "syncWords.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "pieceTime.h"
#include "syncSource.h"

namespace {

// The position is the enum value: parsing casts the index to SyncInterpolation and
// interpolationName looks it up the same way, so "smoothstep" must stay at 2. A new name goes at
// the index of its enumerator and into kindHint too.
const char* const kindNames[] = {"hold", "linear", "smoothstep", "quadratic"};
const char kindHint[] = "hold, linear, smoothstep, quadratic, or a number from -128 to 127";

// NaN keeps its exact bits through a source: "nan" is the usual quiet NaN,
// any other written as nan(0xBITS).
constexpr std::uint32_t plainNaN = 0x7fc00000u;

// from_chars over the whole word: characters left over make it no number.
template <typename Number, typename... Base>
std::errc wholeFromChars(std::string_view word, Number& number, Base... base) {
    const char* last = word.data() + word.size();
    auto [end, fault] = piece::from_chars(word.data(), last, number, base...);
    // A fault from the reader itself is kept, so out of range stays distinct from malformed. With
    // "12x" number already holds 12 when invalid_argument is returned.
    return fault == std::errc() && end != last ? std::errc::invalid_argument : fault;
}

// A number as written in a source, where a leading '+' is allowed.
template <typename Number>
std::errc parseNumber(std::string_view word, Number& number) {
    // from_chars takes a leading '-' but no '+', so the plus is cut off here. A lone "+" is left
    // whole and fails as no number.
    bool plus = word.size() > 1 && word[0] == '+';
    return wholeFromChars(plus ? word.substr(1) : word, number);
}

bool parseNaN(std::string_view word, float& value) {
    std::uint32_t bits = plainNaN;
    if (word != "nan") {
        const std::string_view open = "nan(0x";
        if (!word.starts_with(open) || !word.ends_with(")")) {
            return false;
        }
        // The two checks above guarantee at least seven characters, so the length cannot wrap
        // below zero. For nan(0x7fc00001) it is 15 - 6 - 1 = 8 digits.
        std::string_view digits = word.substr(open.size(), word.size() - open.size() - 1);
        if (wholeFromChars(digits, bits, 16) != std::errc()) {
            return false;
        }
    }
    value = piece::bit_cast<float>(bits);
    // Bits that spell an ordinary number are refused: 0x3f800000 is 1.0.
    return std::isnan(value);
}

// The shortest text that reads back as the same number.
template <typename Number>
std::string shortest(Number number) {
    // The shortest form of a double needs at most 24 characters. to_chars writes no terminator, so
    // ptr marks the end.
    char text[32];
    return std::string(text, piece::to_chars(text, text + sizeof text, number).ptr);
}

} // namespace

// The number is a view into word, whose text must outlive the result.
RowWord readRowWord(std::string_view word) {
    const bool inSeconds = word.size() > 1 && word.back() == 's';
    return {word.substr(0, word.size() - (inSeconds ? 1 : 0)), inSeconds};
}

std::string shortestText(double number) { return shortest(number); }

std::string shortestText(float number) { return shortest(number); }

std::string rowInSeconds(std::int32_t row) { return shortest(secondsOfRow(row)) + "s"; }

std::string quotedWord(std::string_view word) { return "'" + std::string(word) + "'"; }

// Where the words of a line's content (its text before any comment) are.
std::vector<WordSpan> wordSpans(std::string_view content) {
    std::vector<WordSpan> spans;
    std::size_t at = 0;
    while (true) {
        // '\r' counts as blank, so a line with a CRLF ending gains no extra word: "0  1.5\r" gives
        // {0, 1} and {3, 6}.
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

// The words are views into line and last only as long as its text.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    for (const WordSpan& span : wordSpans(line)) {
        words.push_back(line.substr(span.begin, span.end - span.begin));
    }
    return words;
}

// A whole row, or seconds ("12.5s") rounded to the nearest row, halves
// away from zero.
bool parseSourceRow(std::string_view word, std::int32_t& row, std::string& fault) {
    double rows = 0;
    const RowWord written = readRowWord(word);
    if (written.inSeconds) {
        double seconds = 0;
        // from_chars also reads "inf" and "nan". A NaN would pass both range comparisons below,
        // which are false for it, and reach the cast.
        if (parseNumber(written.number, seconds) != std::errc() || !std::isfinite(seconds)) {
            fault = "bad row " + quotedWord(word) + " (seconds are written like 12.5s)";
            return false;
        }
        rows = std::round(rowOfSeconds(seconds));
    } else {
        std::int64_t whole = 0;
        if (parseNumber(word, whole) != std::errc()) {
            fault = "bad row " + quotedWord(word) + " (a whole number of rows, or seconds like 12.5s)";
            return false;
        }
        rows = static_cast<double>(whole);
    }
    // Checked as a double before the cast, because converting a value outside the 32-bit range is
    // undefined. 2147483648 is read in full as 64 bits and refused here.
    if (rows < INT32_MIN || rows > INT32_MAX) {
        fault = "row " + quotedWord(word) + " is outside the rows a track can hold";
        return false;
    }
    row = static_cast<std::int32_t>(rows);
    return true;
}

bool parseSourceValue(std::string_view word, float& value, std::string& fault) {
    // Taken before the number reader, which would not keep the bits given in nan(0x...).
    if (word.starts_with("nan")) {
        if (parseNaN(word, value)) {
            return true;
        }
        fault = "bad value " + quotedWord(word) + " (a NaN is written nan or nan(0x7fc00001))";
        return false;
    }
    std::errc error = parseNumber(word, value);
    if (error == std::errc()) {
        return true;
    }
    fault = error == std::errc::result_out_of_range ? "value " + quotedWord(word) + " is out of range for a float"
                                                    : "bad value " + quotedWord(word) + " (a number like 1.5 or -2e3)";
    return false;
}

bool parseSourceKind(std::string_view word, SyncInterpolation& kind, std::string& fault) {
    for (std::size_t i = 0; i < std::size(kindNames); ++i) {
        if (word == kindNames[i]) {
            kind = static_cast<SyncInterpolation>(i);
            return true;
        }
    }
    int number = 0;
    // Numbers without a name are kept as they are: "7" becomes kind 7, and formatSourceKind writes
    // "7" again. Reading into an int lets 200 be refused instead of wrapping.
    if (parseNumber(word, number) == std::errc() && number >= INT8_MIN && number <= INT8_MAX) {
        kind = static_cast<SyncInterpolation>(number);
        return true;
    }
    fault = "unknown kind " + quotedWord(word) + " (" + kindHint + ")";
    return false;
}

std::string formatSourceValue(float value) {
    std::uint32_t bits = piece::bit_cast<std::uint32_t>(value);
    if (!std::isnan(value)) {
        return shortest(value);
    }
    // Only this exact pattern is shortened; a NaN with its sign bit set, 0xffc00000, is written
    // out in hex so that the sign survives.
    if (bits == plainNaN) {
        return "nan";
    }
    char text[32];
    std::snprintf(text, sizeof text, "nan(0x%08x)", static_cast<unsigned>(bits));
    return text;
}

std::string formatSourceKind(SyncInterpolation kind) {
    const char* name = interpolationName(kind);
    return name != nullptr ? name : std::to_string(static_cast<std::int32_t>(kind));
}

// Returns nullptr for a kind outside the table, negative ones included, so callers must test the
// result before using it as text.
const char* interpolationName(SyncInterpolation kind) {
    auto index = static_cast<std::int32_t>(kind);
    return index >= 0 && index < static_cast<std::int32_t>(std::size(kindNames)) ? kindNames[index] : nullptr;
}
