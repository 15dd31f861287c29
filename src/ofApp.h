// ofApp: the piece. Owns its resources by value; the main loop owns it.
#pragma once

#include "ofMain.h"

class ofApp : public ofBaseApp {
public:
    void setup() override;
    void update() override;
    void draw() override;

    // The six passes of the chain are the first members; they come with the
    // pass framework.

    ofImage noiseImage;   // loaded from "noise.png"; no pass reads it
    ofSoundPlayer music;  // "music.mp3", played once

    // Size of every pass and of noiseImage: constants of the piece, not the
    // window's, so resizing the window changes nothing.
    int renderWidth = 0;
    int renderHeight = 0;
    // Music position in seconds, refreshed at the start of every update.
    float musicSeconds = 0;
};
