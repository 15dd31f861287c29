// ofGL: the OpenGL entry points, resolved at run time by epoxy.
//
// Code outside the toolkit layer that issues GL calls of its own (immediate-
// mode quads, enumerants such as GL_RGBA32F) includes this header and never a
// loader of its own.
#pragma once

#include <epoxy/gl.h>
