// pieceText: outside text made safe to print on a terminal.
//
//   std::fprintf(stderr, "capture: ffmpeg said: %s\n", shownText(lastLine).c_str());
//
// Names, file contents and other programs' messages can hold control bytes:
// an escape sequence sets the window's title or clears the screen, a
// carriage return overwrites what came before, a NUL cuts a C string
// short. shownText keeps printable ASCII and well-formed UTF-8 as they are
// and writes every other byte as an escape that a reader can tell apart:
// \n, \r, \t, \0, \e, or \xHH (C0 and C1 controls, DEL, malformed UTF-8).
// A backslash stays a single backslash: paths and messages read as typed.
#pragma once

#include <string>
#include <string_view>

std::string shownText(std::string_view text);

// The message with every mention of from, as a whole path (not the start of
// a longer one, "/proc/1/fd/5" in "/proc/1/fd/50"), told as to: a program's
// message about a file of the tool's own, about the file the user named.
std::string replacedPath(std::string message, const std::string& from, const std::string& to);
