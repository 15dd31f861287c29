#include "syncSource.h"

#include <algorithm>
#include <bit>

#include "syncWords.h"

namespace {

// Where a line of a text starts and ends (before its ending, "\n" or
// "\r\n", which is no part of its words and stays as it is), and where
// the next line starts; lines count from 1, as the parser counts them.
struct LineSpan {
    std::size_t begin = 0, end = 0, next = 0;
    bool found = false;
    std::string_view ending(std::string_view text) const { return text.substr(end, next - end); }
};

LineSpan lineSpan(std::string_view text, int line) {
    std::size_t at = 0;
    for (int number = 1; at <= text.size(); ++number) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
        std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        if (end > at && text[end - 1] == '\r') {
            --end;
        }
        if (number == line) {
            // The byte-order mark is no part of the first line's words.
            if (line == 1 && text.substr(at, end - at).starts_with(sourceByteOrderMark)) {
                at += sourceByteOrderMark.size();
            }
            return {at, end, next, true};
        }
        at = feed == std::string_view::npos ? text.size() + 1 : next;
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
    // The new line ends as the line it follows ends; after a last line
    // without an ending, both get the text's first ending.
    if (span.next == span.end) {
        const std::size_t feed = text.find('\n');
        const std::string ending = feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
        return std::string(text) + ending + added + ending;
    }
    std::string out(text.substr(0, span.next));
    out += added;
    out += span.ending(text);
    out += text.substr(span.next);
    return out;
}

std::string withoutLine(std::string_view text, int line) {
    LineSpan span = lineSpan(text, line);
    if (!span.found) {
        return std::string(text);
    }
    std::string out(text.substr(0, span.begin));
    if (span.next > span.end) {
        out += text.substr(span.next);
    } else if (!out.empty()) {
        // The last line goes with the ending before it.
        out.pop_back();
        if (!out.empty() && out.back() == '\r') out.pop_back();
    }
    return out;
}
