// The piece's own uniforms, set on a pass between beginProgram() and
// endProgram(): they set values and bind nothing.
#pragma once

#include "ofxFXObject.h"

// "time", "resolution" (the pass's size) and "mouse" (cursor / size).
void setFrameUniforms(ofxFXObject& pass, float seconds);
// As setFrameUniforms, then "s1" to "s9" in that order.
void setTrackUniforms(ofxFXObject& pass, float seconds, float s1, float s2, float s3, float s4, float s5, float s6,
                      float s7, float s8, float s9);
