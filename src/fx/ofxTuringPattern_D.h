// ofxTuringPattern_D: the vertical fade, fourth in the chain, over the
// vertical blur ("tex0"): darkens a band about the mid line, to about 0.2 on
// it and back to 1 a quarter of the height away.
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_D : public ofxFXObject {
public:
    ofxTuringPattern_D();
};
