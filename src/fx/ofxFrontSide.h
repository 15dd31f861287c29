// ofxFrontSide: the surface overlay, last in the chain and the one on
// screen. Casts a ray a pixel from a camera that the tracks "s1" to "s9"
// place, tests a lattice of spheres at one point of it, shades what it hits
// with two moving lights and stripes, and adds 5% of that to the grading's
// picture ("tex0"). It declares "tex1", the pattern field, and reads it not.
#pragma once

#include "ofxFXObject.h"

class ofxFrontSide : public ofxFXObject {
public:
    ofxFrontSide();
};
