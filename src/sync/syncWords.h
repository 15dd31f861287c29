// syncWords: the words of a track source, read and written: rows, values
// and kinds of keys, and the row word that the tools read rows and times by.
//
//   RowWord word = readRowWord("12.5s");   // {"12.5", true}; "40" is {"40", false}
//   std::int32_t row;  std::string fault;
//   parseSourceRow("12.5s", row, fault);   // 200: seconds rounded to the nearest row
//   rowInSeconds(200);                     // "12.5s"
//   shortestText(0.1);                     // "0.1"
//
// A row is written as rows, or as seconds with an 's' after the number;
// the number's own rules are its reader's (whole rows with a '+' allowed in
// a source, fractional ones on a command line, exact decimals for a time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync.h"

#if !defined(__EMSCRIPTEN__)
#include <bit>
#include <charconv>
// The web build supplies what its library lacks of these in namespace piece
// (of/web/ofLibraryGapsWeb.h, included ahead of every file of this library).
namespace piece {
using std::bit_cast;
using std::from_chars;
using std::to_chars;
} // namespace piece
#endif

struct RowWord {
    std::string_view number; // the word without its 's'
    bool inSeconds = false;
};

// The one reading of a row word: an 's' after at least one character makes
// it seconds ("s" alone is a number that no reader takes).
RowWord readRowWord(std::string_view word);

// The shortest text that reads back as the same number.
std::string shortestText(double number);
std::string shortestText(float number);

// A whole row written in seconds, as a source writes it: 200 is "12.5s".
std::string rowInSeconds(std::int32_t row);

// The words of a key line as a source holds them. On failure fault says
// why, quoting the word.
bool parseSourceRow(std::string_view word, std::int32_t& row, std::string& fault);
bool parseSourceValue(std::string_view word, float& value, std::string& fault);
bool parseSourceKind(std::string_view word, SyncInterpolation& kind, std::string& fault);
// Each reads back as the same key: NaN with its bits, any kind by its name
// or its number.
std::string formatSourceValue(float value);
std::string formatSourceKind(SyncInterpolation kind);

// 'WORD', as faults quote the words of a source.
std::string quotedWord(std::string_view word);

// Editors on some systems start a UTF-8 file with it; it is no part of the
// first line.
inline constexpr std::string_view sourceByteOrderMark = "\xEF\xBB\xBF";

// Where the words of a line's content (its text before any comment) are,
// and the words themselves.
struct WordSpan {
    std::size_t begin, end;
};
std::vector<WordSpan> wordSpans(std::string_view content);
std::vector<std::string_view> splitWords(std::string_view line);
