/*
 * Grades the picture in tex0 with fringe, tone curve and grain.
 */
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern : public ofxFXObject {
public:
    ofxTuringPattern();
};
