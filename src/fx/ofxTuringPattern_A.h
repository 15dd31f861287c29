// ofxTuringPattern_A: the pattern field, first in the chain. Reads no
// texture: from "time" alone it sums an iterated trigonometric field,
// folded into one quarter so that it mirrors left to right and top to
// bottom, and pulls the lower half toward a dark blue. Values run to 3, which
// the float buffers keep. The blurs work on it, and the overlay reads it as
// "tex1".
#pragma once

#include "ofxFXObject.h"

class ofxTuringPattern_A : public ofxFXObject {
public:
    ofxTuringPattern_A();
};
