/*
 * Keeps the toolkit's drawing state in variables of this one translation unit and passes colour
 * and blend mode on to GL as they change. A new colour, a new blend mode and a popped style are
 * stored in currentStyle first and sent to GL from there, so the two agree as long as no other
 * code sets them in GL directly. These calls need a current context; ofBackground alone checks for
 * one.
 */
#include "ofGraphics.h"

#include <algorithm>
#include <vector>

#include "ofGL.h"
#include "ofGLState.h"
#include "ofLog.h"

namespace {
ofStyle currentStyle;
std::vector<ofStyle> styleStack;
ofColor background{0, 0, 0, 255};
bool arbTex = true;
bool contextAlive = false;
bool viewYDown = true;

// 300 becomes 255 and -5 becomes 0; the cast alone would wrap 300 round to 44.
uint8_t channel(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
} // namespace

bool ofGLContextAlive() { return contextAlive; }
void ofSetGLContextAlive(bool alive) { contextAlive = alive; }
bool ofViewIsYDown() { return viewYDown; }
void ofSetViewYDown(bool yDown) { viewYDown = yDown; }

void ofApplyStyle() {
    const ofColor& c = currentStyle.color;
    glColor4ub(c.r, c.g, c.b, c.a);
    if (currentStyle.blendMode == OF_BLENDMODE_ALPHA) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void ofSetColor(int grey) { ofSetColor(grey, grey, grey, 255); }

void ofSetColor(int r, int g, int b, int a) {
    currentStyle.color = {channel(r), channel(g), channel(b), channel(a)};
    const ofColor& c = currentStyle.color;
    glColor4ub(c.r, c.g, c.b, c.a);
}

void ofEnableBlendMode(ofBlendMode mode) {
    currentStyle.blendMode = mode;
    ofApplyStyle();
}

void ofDisableBlendMode() { ofEnableBlendMode(OF_BLENDMODE_DISABLED); }

void ofPushStyle() {
    // A deep stack means pushes without pops; say so once it gets absurd.
    if (styleStack.size() == 64) ofLog(OF_LOG_WARNING, "ofGraphics", "ofPushStyle(): 64 styles pushed and not popped");
    // Nothing goes to GL here, as the style in force stays the same.
    styleStack.push_back(currentStyle);
}

void ofPopStyle() {
    if (styleStack.empty()) {
        ofLog(OF_LOG_WARNING, "ofGraphics", "ofPopStyle(): no style was pushed");
        return;
    }
    currentStyle = styleStack.back();
    styleStack.pop_back();
    ofApplyStyle();
}

const ofStyle& ofGetStyle() { return currentStyle; }

void ofClear(int r, int g, int b, int a) {
    glClearColor(channel(r) / 255.f, channel(g) / 255.f, channel(b) / 255.f, channel(a) / 255.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void ofPushMatrix() {
    // glPushMatrix acts on the stack of the selected mode, so the mode is set before each push and
    // pop.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void ofPopMatrix() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void ofBackground(int grey, int alpha) {
    // Stored even without a context, so that ofSetupWindowPixels() finds it later.
    background = {channel(grey), channel(grey), channel(grey), channel(alpha)};
    if (contextAlive) ofClear(grey, grey, grey, alpha);
}

ofColor ofGetBackgroundColor() { return background; }

void ofDisableArbTex() { arbTex = false; }
void ofEnableArbTex() { arbTex = true; }
bool ofGetUsingArbTex() { return arbTex; }
