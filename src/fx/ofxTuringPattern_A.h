/*
 * Adds only a constructor to ofxFXObject; everything else is inherited.
 */
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_A : public ofxFXObject {
public:
    ofxTuringPattern_A();
};
