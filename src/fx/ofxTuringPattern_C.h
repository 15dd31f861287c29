// ofxTuringPattern_C: the vertical blur, third in the chain, over the
// horizontal blur ("tex0"): the same shape as it, along the column.
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_C : public ofxFXObject {
public:
    ofxTuringPattern_C();
};
