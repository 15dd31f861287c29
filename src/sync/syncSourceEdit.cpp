#include "syncSource.h"

#include <algorithm>
#include <bit>

#include "syncWords.h"

namespace {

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
            if (line == 1 && text.substr(at, end - at).starts_with(sourceByteOrderMark)) {
                at += sourceByteOrderMark.size();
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
    const bool inSeconds = !written.empty() && readRowWord(written[0]).inSeconds;
    std::vector<std::string> words(3);
    words[0] = written.size() > 0 && parseSourceRow(written[0], row, fault) && row == key.row ? std::string(written[0])
               : inSeconds                                                                    ? rowInSeconds(key.row)
                                                                                              : std::to_string(key.row);
    words[1] = written.size() > 1 && parseSourceValue(written[1], value, fault) &&
                       piece::bit_cast<std::uint32_t>(value) == piece::bit_cast<std::uint32_t>(key.value)
                   ? std::string(written[1])
                   : formatSourceValue(key.value);
    words[2] = written.size() > 2 && parseSourceKind(written[2], kind, fault) && kind == key.interpolation
                   ? std::string(written[2])
                   : formatSourceKind(key.interpolation);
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
