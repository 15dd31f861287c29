// Internal to the toolkit layer: state that its parts share.
#pragma once

#include <string>

// True between context creation and its destruction: GL objects outliving
// the context are dropped without GL calls.
bool ofGLContextAlive();
void ofSetGLContextAlive(bool alive);

// True while drawing to the window (y runs down from the top-left corner),
// false inside a framebuffer's begin()/end() (y runs up from GL row 0).
bool ofViewIsYDown();
void ofSetViewYDown(bool yDown);

// Applies the current style (colour, blend mode) to GL.
void ofApplyStyle();

// Empty when the current context has OpenGL 2.1 with framebuffer objects and
// float textures; otherwise what it lacks, in words.
std::string ofGLCapabilityFault();

// The compiler's text for a shader, or the linker's for a program, without
// the line breaks at its end.
std::string ofGLInfoLog(unsigned object, bool program);

// Window pixels on the bound target and viewport: (0, 0) at the top-left
// corner, (width, height) at the bottom-right, cleared to the background
// colour. The window's frame and the offscreen windows begin with it.
// A window's picture lies in GL row order, bottom row first; topRowFirst
// lays it out in a framebuffer as Mesa keeps a window's, GL row 0 at the
// top, by turning the projection over instead of the viewport: the same
// positions reach the rasteriser, so the same pixels come out.
// Under the address checks only, keeps the loaded GL driver from being
// unloaded at exit, so that leak reports can name it; does nothing otherwise.
void ofKeepGLDriverLoaded();

void ofSetupWindowPixels(int width, int height, bool topRowFirst = false);
