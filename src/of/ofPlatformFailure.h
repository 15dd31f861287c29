// ofPlatformFailure: the end of a program whose platform lacks what it
// needs to run at all (a display, OpenGL 2.1, EGL, WebGL 2 and its float
// buffers): no picture made some other way would be the program's.
//
//   if (!window) ofPlatformFailure("needs OpenGL 2.1 (" + reason + ")");
//
// One line on stderr, "PROGRAM: what", and exit code 1. On the web side the
// page also shows what, in words, in place of the canvas.
#pragma once

#include <string>

[[noreturn]] void ofPlatformFailure(const std::string& what);
