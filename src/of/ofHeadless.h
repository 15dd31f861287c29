// ofHeadless: an OpenGL context with no window and no display.
//
//   if (ofHasDisplay()) ofSetupOpenGL(16, 16, OF_WINDOW);
//   else ofSetupHeadlessGL();         // exits with a message if it can't
//   ofOffscreenWindow frame(1280, 720);   // stands in for the window
//   ...set up, update, draw into frame, read it back...
//   ofCloseHeadlessGL();              // after every GL object is released
//
// The context is desktop OpenGL made through EGL on Mesa's surfaceless
// platform: no X server, no window and no default framebuffer, so all
// drawing goes into framebuffers. Like ofSetupOpenGL it asks for 2.1 and
// needs framebuffer objects and float textures; without them it prints one
// line on stderr and ends the process with exit code 1. There is no main
// loop: whoever owns the context calls setup, update and draw.
#pragma once

// Whether a window could be opened: DISPLAY or WAYLAND_DISPLAY is set.
bool ofHasDisplay();

void ofSetupHeadlessGL();
// Releases the context; does nothing when none was set up.
void ofCloseHeadlessGL();
