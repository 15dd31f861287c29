// ofApp: the piece. Owns its passes and resources by value; the main loop
// owns it.
//
// Every frame, update() turns the music position into a time and a track
// row, evaluates the nine tracks and runs the chain of six passes twice;
// draw() shows the last pass. Whoever drives the piece frame by frame (an
// offline render, a transport, a test) sets the position through
// music.setPositionSource() and calls the very same update() and draw().
#pragma once

#include "ofMain.h"
#include "ofxFrontSide.h"
#include "ofxTuringPattern.h"
#include "ofxTuringPattern_A.h"
#include "ofxTuringPattern_B.h"
#include "ofxTuringPattern_C.h"
#include "ofxTuringPattern_D.h"
#include "sync.h"

// Track rows per second of music.
extern const double rowRate;

// The track set "sync" and its tracks "s1" to "s9", in that order: made in
// setup, read in every update, never released.
constexpr int trackCount = 9;
extern SyncTrackSet* trackSet;
extern SyncTrack* syncTracks[trackCount];

// Set by offline renders: update then leaves out the quads of the six runs
// whose output nothing reads (see ofApp.cpp), and the picture stays the
// same. The window renders all twelve.
extern bool skipUnseenRuns;
// With skipUnseenRuns, for a frame rendered only so that the frame d frames
// later comes out right (d from 1 to 5, see frameClock.h): update then draws
// only the runs that frame and the ones after it read. 0 for a frame whose
// picture is kept.
extern int framesBeforeShown;

class ofApp : public ofBaseApp {
public:
    void setup() override;
    void update() override;
    void draw() override;

    void allocatePasses();
    // Steps 1 to 4 of update: the music position, musicSeconds, the row and
    // the nine track values. All the work of update outside GL.
    void evaluateFrame(float (&trackValues)[trackCount]);

    // The passes, each named by its class (each class has one instance).
    // Qualified, so that the member's name does not change what the class
    // name means inside ofApp.
    ::ofxTuringPattern ofxTuringPattern;     // colour grading, fifth in the chain
    ::ofxTuringPattern_A ofxTuringPattern_A; // pattern field, first; reads no texture
    ::ofxTuringPattern_B ofxTuringPattern_B; // horizontal blur, second
    ::ofxTuringPattern_C ofxTuringPattern_C; // vertical blur, third
    ::ofxTuringPattern_D ofxTuringPattern_D; // vertical fade, fourth
    ::ofxFrontSide ofxFrontSide;             // surface overlay, last: the one on screen

    ofImage noiseImage;   // loaded from "noise.png"; no pass reads it
    ofSoundPlayer music;  // "music.mp3", played once

    // Size of every pass and of noiseImage: constants of the piece, not the
    // window's, so resizing the window changes nothing.
    int renderWidth = 0;
    int renderHeight = 0;
    // Music position in seconds, refreshed at the start of every update.
    float musicSeconds = 0;

private:
    void loadTracks();
    void runSweep(int sweep, const float (&trackValues)[trackCount]);
    void swapAllPasses();
};
