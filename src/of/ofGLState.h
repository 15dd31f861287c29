// Internal to the toolkit layer: state that its parts share.
#pragma once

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
