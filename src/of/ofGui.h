// ofGui: immediate-mode controls (Dear ImGui) drawn over the window, and the
// few calls on the window itself that a tool with controls needs. A library
// of its own, which only tools link: the piece has no controls.
//
//   ofSetupOpenGL(1280, 880, OF_WINDOW);
//   ofGuiSetup();                       // after the window, before ofRunApp
//   void MyApp::draw() {
//       ...the picture...
//       ofGuiBeginFrame();
//       ImGui::Begin("timeline"); ... ImGui::End();
//       ofGuiEndFrame();                // drawn over what draw() drew
//   }
//
// The controls take the window's events beside the application: keys and
// the mouse still reach keyPressed() and the others as before.
#pragma once

#include <imgui.h>

#include <string>

// A 2D texture drawn into a draw list from one corner to the other, its
// pixels replacing those under it: without blending, which a software
// renderer spends much of a large picture's time on.
void ofGuiAddOpaqueImage(ImDrawList* list, unsigned textureId, const ImVec2& from, const ImVec2& to);

// Starts the controls on the window ofSetupOpenGL opened; false without one.
// No settings file is written.
bool ofGuiSetup();
void ofGuiBeginFrame();
void ofGuiEndFrame();
void ofGuiShutdown();

// The window's size in window pixels; 0 before it opens.
int ofGetWindowWidth();
int ofGetWindowHeight();
// Full screen on the monitor the window is on, or back to the window it was.
void ofToggleFullscreen();
bool ofIsFullscreen();

// Compiles a fragment program alone in the current context, for its
// compiler's text: true when it compiles. Nothing is kept or logged.
bool ofCompileFragmentProgram(const std::string& text, std::string& compilerText);
