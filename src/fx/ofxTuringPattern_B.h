// ofxTuringPattern_B: the horizontal blur, second in the chain, over the
// pattern field ("tex0"). The upper half passes unchanged; below the mid
// line each pixel averages samples along the row, reaching further toward
// the bottom. The vertical blur has the same shape.
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_B : public ofxFXObject {
public:
    ofxTuringPattern_B();
};
