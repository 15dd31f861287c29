// ofGL: the OpenGL entry points, resolved at run time by epoxy; on the web
// side, WebGL 2 with the fixed-function calls the project uses (web/ofGLWeb.h).
//
// Code outside the toolkit layer that issues GL calls of its own (immediate-
// mode quads, enumerants such as GL_RGBA32F) includes this header and never a
// loader of its own.
#pragma once

#if defined(__EMSCRIPTEN__)
#include "web/ofGLWeb.h"
#else
#include <epoxy/gl.h>
#endif
