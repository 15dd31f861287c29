// ofxTuringPattern: the colour grading, fifth in the chain, over the fade
// ("tex0"): turns the picture upside down, fringes each channel toward the
// centre, lifts it by a gamma, maps it through a filmic curve into 0..1 and
// lays a grain over it that moves with "time". Its output, alpha 1, is what
// the overlay draws over.
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern : public ofxFXObject {
public:
    ofxTuringPattern();
};
