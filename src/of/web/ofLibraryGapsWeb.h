// ofLibraryGapsWeb: the few C++20 library calls that Emscripten's C++
// library (Debian's emscripten 3.1) lacks and the project's code uses:
// bit_cast, and from_chars and to_chars for float and double, in the
// project's namespace piece beside the library's own (the standard lets no
// one else add to namespace std).
//
//   piece::from_chars(first, last, value);   // the library's for integers, these for float and double
//
// The web build includes it ahead of every source of the track library,
// which reads numbers and bit patterns; on the desktop, where the library
// has them all, that library names the library's own as piece's.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace piece {
using std::from_chars;
using std::to_chars;

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// As the standard's: no leading space or '+', no hexadecimal prefix; out of
// range when the value overflows the type.
template <class Real, Real (*parse)(const char*, char**)>
std::from_chars_result fromCharsReal(const char* first, const char* last, Real& value) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || *p == '+' || *p == ' ' || *p == '\t' || *p == '\n' ||
        (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))
        return {first, std::errc::invalid_argument};
    const std::string text(first, last);
    char* end = nullptr;
    errno = 0;
    const Real parsed = parse(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE && (parsed > 1 || parsed < -1)) return {stop, std::errc::result_out_of_range};
    value = parsed;
    return {stop, std::errc{}};
}

// The shortest %g text that reads back as the same value.
template <class Real, Real (*parse)(const char*, char**)>
std::to_chars_result toCharsReal(char* first, char* last, Real value) {
    char text[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (parse(text, nullptr) == value) break;
    }
    const size_t length = std::strlen(text);
    if (size_t(last - first) < length) return {last, std::errc::value_too_large};
    std::memcpy(first, text, length);
    return {first + length, std::errc{}};
}

inline std::from_chars_result from_chars(const char* first, const char* last, double& value) {
    return fromCharsReal<double, std::strtod>(first, last, value);
}
inline std::from_chars_result from_chars(const char* first, const char* last, float& value) {
    return fromCharsReal<float, std::strtof>(first, last, value);
}
inline std::to_chars_result to_chars(char* first, char* last, double value) {
    return toCharsReal<double, std::strtod>(first, last, value);
}
inline std::to_chars_result to_chars(char* first, char* last, float value) {
    return toCharsReal<float, std::strtof>(first, last, value);
}
} // namespace piece
