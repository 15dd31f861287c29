/*
 * Escapes unprintable bytes in text and swaps one path for another in a message, two separate jobs
 * that share no state. The escaping goes front to back: printable ASCII is copied, a byte from
 * 0x80 up is checked as the start of a UTF-8 sequence, and what fits neither is escaped one byte
 * at a time.
 */
#include "pieceText.h"

#include <cctype>
#include <cstdio>

namespace {
std::string escapedByte(unsigned char byte) {
    switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\0': return "\\0";
    case 0x1b: return "\\e";
    default: break;
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// The length of the well-formed UTF-8 sequence at the start of text that
// is not a C1 control, or 0. Overlong forms, surrogates and values past
// U+10FFFF are malformed.
size_t printableSequence(std::string_view text) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative. The text
    // must not be empty, since the lead byte is read unchecked.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    size_t length = 0;
    unsigned low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        if (lead == 0xc2) low = 0xa0; // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // The size is tested first, so that the bytes after the lead are read only when they exist.
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xbf) return 0;
    return length;
}
} // namespace

std::string shownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += text[i++];
        } else if (const size_t length = byte >= 0x80 ? printableSequence(text.substr(i)) : 0) {
            shown.append(text.substr(i, length));
            i += length;
        } else {
            // Only this byte is consumed, so the scan resumes at the next one: e2 82 followed by
            // 'A' shows as \xe2\x82A, keeping the letter.
            shown += escapedByte(byte);
            ++i;
        }
    }
    return shown;
}

std::string replacedPath(std::string message, const std::string& from, const std::string& to) {
    // An empty string is found at every position, so the loop below would never end.
    if (from.empty()) return message;
    for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at)) {
        const size_t end = at + from.size();
        if (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) {
            at = end;
            continue;
        }
        message.replace(at, from.size(), to);
        // Continues after the inserted text, so a replacement that itself contains from is not
        // replaced again.
        at += to.size();
    }
    return message;
}
