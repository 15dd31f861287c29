// ofAppRunner: the window and the main loop.
//
//   int main() {
//       ofSetupOpenGL(1280, 720, OF_WINDOW);   // exits with a message if it can't
//       ofRunApp(new MyApp());                 // returns when the window closes
//   }
//
// The context is OpenGL 2.1 with the fixed-function renderer. The loop runs
// setup once, then per frame: events, update, clear to the background with
// window-pixel coordinates (origin top-left), draw, swap, and a sleep to the
// next frame's deadline. Closing the window or pressing Escape ends it; the
// application's exit() runs and the application is deleted. With
// OF_CHECK_GL_ERRORS=1 in the environment every GL error a frame leaves is
// logged, with the frame's number.
//
//   void MyApp::keyPressed(int key) {       // on a press, and as a held key repeats
//       if (key == OF_KEY_RIGHT && ofGetKeyPressed(OF_KEY_SHIFT)) ...;
//       if (key == 'L') ...;                // letters come as their capitals
//   }
#pragma once

#include <string>

#include "ofBaseApp.h"

enum ofWindowMode {
    OF_WINDOW = 0,
    OF_FULLSCREEN = 1,
    OF_GAME_MODE = 2,
};

// Without a display, or without OpenGL 2.1 with framebuffer objects and float
// textures, prints one line on stderr and ends the process with exit code 1.
void ofSetupOpenGL(int width, int height, ofWindowMode mode);
// What that line adds, after "; ", for a program that has another way to
// go on (capture: "--headless renders without a display"); none by default.
void ofSetWindowFailureHint(const std::string& hint);
// Takes ownership of app. Returns 0.
int ofRunApp(ofBaseApp* app);

void ofSetFrameRate(int framesPerSecond);
// The frame rate the loop paces itself to; 60 until it is set.
int ofGetTargetFrameRate();
// Seconds since ofSetupOpenGL.
float ofGetElapsedTimef();
// The current cursor position in window pixels.
int ofGetMouseX();
int ofGetMouseY();
// Always false: only the fixed-function renderer is created.
bool ofIsGLProgrammableRenderer();

void ofSetWindowTitle(const std::string& title);
// Ends the main loop after the current frame, as closing the window does.
void ofEndMainLoop();
// Whether Escape ends the main loop (it does unless told otherwise); when
// it does not, Escape reaches keyPressed() as 27 like any key.
void ofSetEscapeQuitsApp(bool quits);

// Codes of keys without a character, as keyPressed() receives them.
constexpr int OF_KEY_RIGHT = 262;
constexpr int OF_KEY_LEFT = 263;
constexpr int OF_KEY_DOWN = 264;
constexpr int OF_KEY_UP = 265;
constexpr int OF_KEY_HOME = 268;
constexpr int OF_KEY_BACKSPACE = 259;
constexpr int OF_KEY_DELETE = 261;
constexpr int OF_KEY_RETURN = 257;
// Either shift key, and either control key, for ofGetKeyPressed().
constexpr int OF_KEY_SHIFT = 340;
constexpr int OF_KEY_CONTROL = 341;
// Whether the key is held down now; false before the window opens. For
// OF_KEY_SHIFT and OF_KEY_CONTROL: whether it was held for the latest key
// event, so that inside keyPressed() it tells about that very press.
bool ofGetKeyPressed(int key);
