// ofGraphics: renderer state shared by everything that draws.
//
//   ofPushStyle();
//   ofEnableBlendMode(OF_BLENDMODE_ALPHA);
//   ofSetColor(255, 255, 255, 128);
//   ...draw...
//   ofPopStyle();                      // colour and blend mode as before
//
// The style is the current colour and blend mode. ofClear fills the whole
// bound target (the window, or the framebuffer between begin() and end()).
// ofDisableArbTex() makes every texture created afterwards a GL_TEXTURE_2D
// addressed 0..1; until then textures are rectangle textures addressed in
// pixels, as the toolkit has always done.
#pragma once

#include <cstdint>

enum ofBlendMode {
    OF_BLENDMODE_DISABLED,
    OF_BLENDMODE_ALPHA, // source alpha over one minus source alpha
};

struct ofColor {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct ofStyle {
    ofColor color;
    ofBlendMode blendMode = OF_BLENDMODE_ALPHA;
};

// Channels are on 0..255; values outside are clamped.
void ofSetColor(int grey);
void ofSetColor(int r, int g, int b, int a = 255);
void ofEnableBlendMode(ofBlendMode mode);
void ofDisableBlendMode();
void ofPushStyle();
void ofPopStyle();
const ofStyle& ofGetStyle();

void ofClear(int r, int g, int b, int a);
void ofPushMatrix();
void ofPopMatrix();

// The window is cleared to this colour before each frame's draw, and at once.
void ofBackground(int grey, int alpha = 255);
ofColor ofGetBackgroundColor();

void ofDisableArbTex();
void ofEnableArbTex();
bool ofGetUsingArbTex();
