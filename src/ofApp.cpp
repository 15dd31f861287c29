#include "ofApp.h"

#include <cstdint>

#include "passUniforms.h"

const double rowRate = 16.0;
SyncTrackSet* trackSet = nullptr;
SyncTrack* syncTracks[trackCount] = {};

namespace {
const char* const trackNames[trackCount] = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};

// One step of a sweep for the passes that read the pass before them.
void runFramePass(ofxFXObject& pass, ofxFXObject& before, bool setUniforms, float seconds) {
    pass.beginProgram();
    pass.setTextureUniform("tex0", before.getTexture(), 0);
    if (setUniforms) setFrameUniforms(pass, seconds);
    pass.endProgram();
}
} // namespace

void ofApp::setup() {
    renderWidth = 1280;
    renderHeight = 720;
    ofSetFrameRate(60);
    ofBackground(0, 255);
    ofDisableBlendMode();
    // Before any allocation: pass buffers and the image are 2D textures,
    // addressed 0..1 as the pass programs expect.
    ofDisableArbTex();
    allocatePasses();
    noiseImage.loadImage("noise.png");
    noiseImage.allocate(renderWidth, renderHeight, OF_IMAGE_COLOR);
    loadTracks();
    music.loadSound("music.mp3", false);
    music.play();
}

void ofApp::allocatePasses() {
    ofxTuringPattern.allocate(renderWidth, renderHeight);
    ofxTuringPattern_A.allocate(renderWidth, renderHeight);
    ofxTuringPattern_B.allocate(renderWidth, renderHeight);
    ofxTuringPattern_C.allocate(renderWidth, renderHeight);
    ofxTuringPattern_D.allocate(renderWidth, renderHeight);
    ofxFrontSide.allocate(renderWidth, renderHeight);
}

// A missing or malformed file leaves its track without keys, which gives 0.
void ofApp::loadTracks() {
    trackSet = createTrackSet("sync");
    for (int i = 0; i < trackCount; ++i) syncTracks[i] = getTrack(trackSet, trackNames[i]);
}

// The chain runs twice, and each hand-over reads whatever getTexture() of
// its source gives at that moment. Every pass is swapped three times a
// frame, so from the third frame on:
// - sweep 0 reads the sweep-0 outputs of the previous frame, and renders
//   with the uniforms that sweep 1 of the previous frame set;
// - sweep 1 reads the sweep-0 outputs of this frame, with this frame's
//   uniforms;
// - after the closing swaps each pass's destination holds its sweep-1 output.
// The picture of frame n therefore goes back to the pattern field of frame
// n - 4; the overlay's "tex1" is the pattern field's sweep-0 output of frame n.
void ofApp::update() {
    const int32_t milliseconds = music.getPositionMS();
    musicSeconds = float(milliseconds * 0.001);
    // From the rounded seconds, as the programs see them.
    const double row = double(musicSeconds) * rowRate;
    float trackValues[trackCount];
    for (int i = 0; i < trackCount; ++i) trackValues[i] = float(trackValue(syncTracks[i], row));

    runSweep(false, trackValues);
    runSweep(true, trackValues);
    swapAllPasses();
}

void ofApp::runSweep(bool setUniforms, const float (&s)[trackCount]) {
    ofxTuringPattern_A.beginProgram();
    if (setUniforms) setFrameUniforms(ofxTuringPattern_A, musicSeconds);
    ofxTuringPattern_A.endProgram();

    runFramePass(ofxTuringPattern_B, ofxTuringPattern_A, setUniforms, musicSeconds);
    runFramePass(ofxTuringPattern_C, ofxTuringPattern_B, setUniforms, musicSeconds);
    runFramePass(ofxTuringPattern_D, ofxTuringPattern_C, setUniforms, musicSeconds);
    runFramePass(ofxTuringPattern, ofxTuringPattern_D, setUniforms, musicSeconds);

    ofxFrontSide.beginProgram();
    ofxFrontSide.setTextureUniform("tex0", ofxTuringPattern.getTexture(), 0);
    ofxFrontSide.setTextureUniform("tex1", ofxTuringPattern_A.getTexture(), 1);
    if (setUniforms)
        setTrackUniforms(ofxFrontSide, musicSeconds, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    ofxFrontSide.endProgram();
}

void ofApp::swapAllPasses() {
    ofxTuringPattern_A.swapBuffers();
    ofxTuringPattern_B.swapBuffers();
    ofxTuringPattern_C.swapBuffers();
    ofxTuringPattern_D.swapBuffers();
    ofxTuringPattern.swapBuffers();
    ofxFrontSide.swapBuffers();
}

// The overlay's destination holds this frame's picture. Its draw blends by
// alpha over the black window and restores the style, so blending is off
// again for the next update.
void ofApp::draw() {
    ofxFrontSide.draw(0, 0, -1, -1);
    ofSetColor(255, 255, 255, 255);
}
