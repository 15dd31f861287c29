/*
 * Overlays a shaded sphere lattice on tex0, in 32-bit float.
 */
#pragma once

#include "ofxFXObject.h"

class ofxFrontSide : public ofxFXObject {
public:
    ofxFrontSide();
};
