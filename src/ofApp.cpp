#include "ofApp.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frameDriver.h"
#include "ofLog.h"
#include "passUniforms.h"
#include "pieceTime.h"
#include "syncSource.h"

SyncTrackSet* trackSet = nullptr;
SyncTrack* syncTracks[trackCount] = {};

namespace {
// Which runs reach the picture. Under the hand-over rules below, a pass's
// sweep-1 output stays in its destination until the next frame's sweep 0
// renders over it, and the next pass reads it only after that; so no one
// reads the sweep-1 output of the first five passes. The overlay's sweep-0
// output is left in its source buffer, which nothing reads, until sweep 1 of
// the next frame renders over it. The other six runs are the picture and
// what it is made of. In frames 1 and 2 both sweeps of a pass may render
// into one buffer; the runs named here are still overwritten before anyone
// reads them.
//
// A frame rendered d frames before the first one shown feeds it only
// through the sweep-0 outputs that travel one pass a frame: the pattern
// field's reaches the grading pass four frames later, the horizontal blur's
// three, and so on; the grading pass's and the overlay's are read in their
// own frame only. So d frames before, step s (from 0) is needed in sweep 0
// when s + d <= 4, and nothing else is; 5 frames before, no quad at all (the
// uniforms that such a frame sets still matter, and are set).
enum Step { patternFieldStep, horizontalBlurStep, verticalBlurStep, fadeStep, gradingStep, overlayStep };

bool reachesPicture(int framesBeforeShown, int sweep, int step) {
    if (framesBeforeShown > 0) return sweep == 0 && step + framesBeforeShown <= int(gradingStep);
    return sweep == 0 ? step != overlayStep : step == overlayStep;
}

// The loader composes the file's name alone; these place it in the folder
// asked for, or find nothing. Loads are not re-entrant anyway.
std::string trackFileFolder;

FILE* openInTrackFolder(const char* name, const char* mode) {
    return syncOpenRegularFile((trackFileFolder + "/" + name).c_str(), mode);
}

FILE* openNoTrackFile(const char*, const char*) {
    errno = ENOENT;
    return nullptr;
}
} // namespace

void ofApp::endRun(ofxFXObject& pass, int sweep, int step) {
    if (renderMode.skipUnseenRuns && !reachesPicture(renderMode.framesBeforeShown, sweep, step))
        pass.endProgramWithoutQuad();
    else
        pass.endProgram();
}

// One step of a sweep for the passes that read the pass before them.
void ofApp::runFramePass(ofxFXObject& pass, ofxFXObject& before, int sweep, int step) {
    pass.beginProgram();
    pass.setTextureUniform("tex0", before.getTexture(), 0);
    if (sweep == 1) setFrameUniforms(pass, musicSeconds);
    endRun(pass, sweep, step);
}

void ofApp::setup() {
    renderWidth = pieceWidth;
    renderHeight = pieceHeight;
    ofSetFrameRate(pieceFps);
    ofBackground(0, 255);
    ofDisableBlendMode();
    // Before any allocation: pass buffers and the image are 2D textures,
    // addressed 0..1 as the pass programs expect.
    ofDisableArbTex();
    allocatePasses();
    noiseImage.loadImage("noise.png");
    noiseImage.allocate(renderWidth, renderHeight, OF_IMAGE_COLOR);
    loadTracks();
    music.loadSound(pieceMusicFile, false);
    music.play();
    holdAddressedFrame(*this);
}

void ofApp::allocatePasses() {
    grading.allocate(renderWidth, renderHeight);
    patternField.allocate(renderWidth, renderHeight);
    horizontalBlur.allocate(renderWidth, renderHeight);
    verticalBlur.allocate(renderWidth, renderHeight);
    fade.allocate(renderWidth, renderHeight);
    overlay.allocate(renderWidth, renderHeight);
}

// A missing or malformed file leaves its track without keys, which gives 0.
void ofApp::loadTracks() {
    trackSet = createTrackSet(trackSetName);
    if (trackSet != nullptr && withoutTrackFiles) {
        trackSet->openFile = openNoTrackFile;
    } else if (trackSet != nullptr && !trackFolder.empty()) {
        trackFileFolder = trackFolder;
        trackSet->openFile = openInTrackFolder;
    }
    for (int i = 0; i < trackCount; ++i) {
        syncTracks[i] = getTrack(trackSet, trackNames[i]);
        if (syncTracks[i]->keyCount == 0 && trackSet != nullptr && !withoutTrackFiles) warnOfTrackFile(trackNames[i]);
    }
}

// The loader keeps no reason, so a track left without keys is read once
// more to tell a file that is there but broken, which the piece would show
// as a track of 0 without a word; a missing file is the piece's rule and
// goes untold, an empty one is a track without keys.
void ofApp::warnOfTrackFile(const char* track) const {
    const std::string name = trackFileName(trackSetName, track);
    const std::string path = trackFolder.empty() ? name : trackFolder + "/" + name;
    std::vector<SyncKey> keys;
    std::string reason;
    std::error_code ignored;
    if (!readTrackFileAt(path, keys, reason) && std::filesystem::exists(path, ignored))
        ofLog(OF_LOG_WARNING, "tracks", "cannot load \"" + path + "\": " + reason + "; " + track + " gives 0");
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
    float trackValues[trackCount];
    evaluateFrame(trackValues);
    runSweep(0, trackValues);
    runSweep(1, trackValues);
    swapAllPasses();
}

void ofApp::evaluateFrame(float (&trackValues)[trackCount]) {
    musicSeconds = secondsOfPosition(music.getPositionMS());
    // From the rounded seconds, as the programs see them.
    for (int i = 0; i < trackCount; ++i) trackValues[i] = pieceTrackValue(*syncTracks[i], musicSeconds);
}

// Uniforms are set in sweep 1 only; sweep 0 runs with what they kept.
void ofApp::runSweep(int sweep, const float (&s)[trackCount]) {
    patternField.beginProgram();
    if (sweep == 1) setFrameUniforms(patternField, musicSeconds);
    endRun(patternField, sweep, patternFieldStep);

    runFramePass(horizontalBlur, patternField, sweep, horizontalBlurStep);
    runFramePass(verticalBlur, horizontalBlur, sweep, verticalBlurStep);
    runFramePass(fade, verticalBlur, sweep, fadeStep);
    runFramePass(grading, fade, sweep, gradingStep);

    overlay.beginProgram();
    overlay.setTextureUniform("tex0", grading.getTexture(), 0);
    overlay.setTextureUniform("tex1", patternField.getTexture(), 1);
    if (sweep == 1) setTrackUniforms(overlay, musicSeconds, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    endRun(overlay, sweep, overlayStep);
}

void ofApp::swapAllPasses() {
    patternField.swapBuffers();
    horizontalBlur.swapBuffers();
    verticalBlur.swapBuffers();
    fade.swapBuffers();
    grading.swapBuffers();
    overlay.swapBuffers();
}

// The overlay's destination holds this frame's picture. Its draw blends by
// alpha over the black window and restores the style, so blending is off
// again for the next update.
void ofApp::draw() {
    overlay.draw(0, 0, -1, -1);
    ofSetColor(255, 255, 255, 255);
}
