// ofApp: the piece. Owns its passes and resources by value; the main loop
// owns it.
//
// Every frame, update() turns the music position into a time and a track
// row, evaluates the nine tracks and runs the chain of six passes twice;
// draw() shows the last pass. Whoever drives the piece frame by frame (an
// offline render, a transport, a test) does so through a FrameDriver
// (frameDriver.h), which sets the position and the render mode and calls
// the very same update() and draw().
#pragma once

#include <string>

#include "ofMain.h"
#include "ofxFrontSide.h"
#include "ofxTuringPattern.h"
#include "ofxTuringPattern_A.h"
#include "ofxTuringPattern_B.h"
#include "ofxTuringPattern_C.h"
#include "ofxTuringPattern_D.h"
#include "pieceConstants.h"
#include "sync.h"

// The track set "sync" and its tracks "s1" to "s9", in that order: made in
// setup, read in every update, never released.
extern SyncTrackSet* trackSet;
extern SyncTrack* syncTracks[trackCount];

// How update renders the chain. The window renders all twelve runs, as it
// must. A render frame by frame may leave out the quads of the six runs
// whose output no picture reads (see ofApp.cpp), and of a frame rendered
// only on the way to a later one, all but what that frame reads; the
// pictures stay the same to the bit. That rests on three assumptions:
//  1. every run writes every pixel of its target: blending is off, the quad
//     covers the buffer, and no program discards a fragment;
//  2. no pass reads a later pass or itself: each reads only the buffers the
//     chain hands it ("tex0", "tex1");
//  3. after an update nothing but the overlay's destination is read.
// They hold for the piece's own programs. A program from elsewhere may
// break the first two (a discard keeps what the buffer held before), so
// whoever runs one renders all twelve runs.
struct RenderMode {
    bool skipUnseenRuns = false;
    // With skipUnseenRuns, for a frame rendered only so that the frame d
    // frames later comes out right (d from 1 to 5, see frameClock.h); 0 for
    // a frame whose picture is shown.
    int framesBeforeShown = 0;
};

class ofApp : public ofBaseApp {
public:
    void setup() override;
    void update() override;
    void draw() override;

    void allocatePasses();
    // Steps 1 to 4 of update: the music position, musicSeconds, the row and
    // the nine track values. All the work of update outside GL.
    void evaluateFrame(float (&trackValues)[trackCount]);

    // The passes by their role, in chain order.
    ofxTuringPattern_A patternField;   // reads no texture
    ofxTuringPattern_B horizontalBlur; // of the pattern field
    ofxTuringPattern_C verticalBlur;
    ofxTuringPattern_D fade;  // vertical
    ofxTuringPattern grading; // of colour
    ofxFrontSide overlay;     // the surface overlay: the one on screen

    ofImage noiseImage;  // loaded from "noise.png"; no pass reads it
    ofSoundPlayer music; // "music.mp3", played once

    // Size of every pass and of noiseImage: constants of the piece, not the
    // window's, so resizing the window changes nothing.
    int renderWidth = 0;
    int renderHeight = 0;
    // Music position in seconds, refreshed at the start of every update.
    float musicSeconds = 0;
    // Set by whoever drives the piece frame by frame, before each update.
    RenderMode renderMode;
    // Where setup reads the track files: empty for the working folder, as
    // the piece does. A tool that runs the piece from any folder names the
    // piece's folder before setup, or asks for no track file at all (every
    // track 0).
    std::string trackFolder;
    bool withoutTrackFiles = false;

private:
    void loadTracks();
    void warnOfTrackFile(const char* track) const;
    void runSweep(int sweep, const float (&trackValues)[trackCount]);
    void runFramePass(ofxFXObject& pass, ofxFXObject& before, int sweep, int step);
    void endRun(ofxFXObject& pass, int sweep, int step);
    void swapAllPasses();
};
