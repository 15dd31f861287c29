// ofLibraryGapsWeb: the few C++20 library calls that Emscripten's C++
// library (Debian's emscripten 3.1) lacks and the project's code uses:
// std::bit_cast, and std::from_chars and std::to_chars for float and double. The web
// build includes it ahead of every source of the track library, which
// reads numbers and bit patterns; the desktop's library has them all.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {
#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// As the standard's: no leading space or '+', no hexadecimal prefix; out of
// range when the value overflows the type.
template <class Real, Real (*parse)(const char*, char**)>
from_chars_result fromCharsReal(const char* first, const char* last, Real& value) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || *p == '+' || *p == ' ' || *p == '\t' || *p == '\n' ||
        (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))
        return {first, errc::invalid_argument};
    const string text(first, last);
    char* end = nullptr;
    errno = 0;
    const Real parsed = parse(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE && (parsed > 1 || parsed < -1)) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}

// The shortest %g text that reads back as the same value.
template <class Real, Real (*parse)(const char*, char**)>
to_chars_result toCharsReal(char* first, char* last, Real value) {
    char text[40];
    for (int precision = 1; precision <= 17; ++precision) {
        snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (parse(text, nullptr) == value) break;
    }
    const size_t length = strlen(text);
    if (size_t(last - first) < length) return {last, errc::value_too_large};
    memcpy(first, text, length);
    return {first + length, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return fromCharsReal<double, strtod>(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return fromCharsReal<float, strtof>(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
    return toCharsReal<double, strtod>(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
    return toCharsReal<float, strtof>(first, last, value);
}
} // namespace std
