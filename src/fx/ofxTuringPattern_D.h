/*
 * A one-pass fade around the mid line, configured entirely in its constructor.
 */
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_D : public ofxFXObject {
public:
    ofxTuringPattern_D();
};
