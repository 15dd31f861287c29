/*
 * A one-pass horizontal blur, configured entirely in its constructor.
 */
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_B : public ofxFXObject {
public:
    ofxTuringPattern_B();
};
