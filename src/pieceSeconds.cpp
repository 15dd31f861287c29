/*
 * Reads times into whole microseconds, writes them back as text, and converts between times and
 * frames in integer arithmetic only. The two fault functions build on these and return their
 * message as text, leaving it to the caller to show it. A time rounds up to a frame and a frame's
 * start rounds down to a microsecond, so a frame's start leads back to the same frame: 61 at 60
 * fps starts at 1016666, which gives 61 again.
 */
#include "pieceSeconds.h"

#include "syncWords.h"

namespace {
constexpr int64_t perSecond = 1'000'000;
// Nine decimal digits of whole seconds: more than any piece lasts, and far
// from overflowing when multiplied by a frame rate.
constexpr int64_t largestWhole = 999'999'999;

// Division drops the fraction toward zero, which already is the ceiling of a negative a; only a
// positive remainder adds one. b must be positive.
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 && a > 0 ? 1 : 0); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

bool parseSeconds(std::string_view word, Seconds& seconds) {
    // A time is written as a row in seconds is; a word without the 's' is
    // seconds all the same.
    const std::string_view text = readRowWord(word).number;
    int64_t whole = 0;
    int64_t fraction = 0;
    int wholeDigits = 0;
    int fractionDigits = 0;
    size_t i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++wholeDigits) {
        // Leading zeros count as digits too, so a tenth digit is refused whatever its value.
        if (wholeDigits == 9) {
            return false;
        }
        whole = whole * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits) {
            if (fractionDigits == 6) {
                return false;
            }
            fraction = fraction * 10 + (text[i] - '0');
        }
    }
    // A sign, an exponent or a second point stops the scan early and is refused here, as are ""
    // and ".", while "5." and ".5" pass. The caller's seconds are still untouched.
    if (i != text.size() || wholeDigits + fractionDigits == 0 || whole > largestWhole) {
        return false;
    }
    // Scales the digits read to microseconds: ".25" gives 25 with two digits, and four rounds make
    // it 250000.
    for (int d = fractionDigits; d < 6; ++d) {
        fraction *= 10;
    }
    seconds.microseconds = whole * perSecond + fraction;
    return true;
}

std::string formatSeconds(Seconds seconds) {
    std::string text = std::to_string(seconds.microseconds / perSecond);
    int64_t fraction = seconds.microseconds % perSecond;
    if (fraction == 0) {
        return text;
    }
    std::string digits = std::to_string(fraction);
    // Puts back the zeros to_string leaves out: 50000 becomes "050000", then "05" once the
    // trailing zeros go.
    digits.insert(0, 6 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    return text + "." + digits;
}

int64_t firstFrameAt(Seconds t, int fps) { return ceilDiv(t.microseconds * fps, perSecond); }

Seconds frameStart(int64_t frame, int fps) { return {frame * perSecond / fps}; }

std::string badSeconds(std::string_view option, std::string_view word) {
    return "bad time '" + std::string(word) + "' for " + std::string(option) +
           ": give seconds, a decimal number of at least 0 with at most six decimals";
}

std::string musicRangeFault(Seconds length, std::string_view fromOption, Seconds from, std::string_view toOption,
                            std::optional<Seconds> to) {
    const std::string at = ", at " + formatSeconds(length) + " s";
    // An end equal to the length passes, but a start there does not.
    if (to && to->microseconds > length.microseconds)
        return std::string(toOption) + " " + formatSeconds(*to) + " is past the end of the music" + at;
    if (from.microseconds >= length.microseconds)
        return std::string(fromOption) + " " + formatSeconds(from) + " is not before the end of the music" + at;
    return "";
}

std::string stillFrameFault(std::string_view option, Seconds t, int fps, Seconds length) {
    const int64_t frame = firstFrameAt(t, fps);
    // Compares the frame's start, not t, because rounding up can cross the end: at 60 fps, 1.005 s
    // falls on frame 61, which starts at 1.016666 s, too late for music of 1.01 s.
    if (length.microseconds <= 0 || frameStart(frame, fps).microseconds < length.microseconds) return "";
    // An option is followed by its value, a parameter of an address ("?t=") joined to it.
    const std::string_view joint = option.ends_with('=') ? "" : " ";
    return std::string(option) + std::string(joint) + formatSeconds(t) + " falls on frame " + std::to_string(frame) +
           ", not before the end of the music, at " + formatSeconds(length) + " s";
}
