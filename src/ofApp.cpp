#include "ofApp.h"

void ofApp::setup() {
    renderWidth = 1280;
    renderHeight = 720;
    ofSetFrameRate(60);
    ofBackground(0, 255);
    ofDisableBlendMode();
    // Before any allocation: pass buffers and the image are 2D textures,
    // addressed 0..1 as the pass programs expect.
    ofDisableArbTex();
    // The passes are allocated here.
    noiseImage.loadImage("noise.png");
    noiseImage.allocate(renderWidth, renderHeight, OF_IMAGE_COLOR);
    // The track set and tracks are loaded here.
    music.loadSound("music.mp3", false);
    music.play();
}

void ofApp::update() {
    const int milliseconds = music.getPositionMS();
    musicSeconds = float(milliseconds * 0.001);
}

void ofApp::draw() {
    ofSetColor(255, 255, 255, 255);
}
