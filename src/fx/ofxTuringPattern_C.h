/*
 * A one-pass vertical blur, configured entirely in its constructor.
 */
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_C : public ofxFXObject {
public:
    ofxTuringPattern_C();
};
