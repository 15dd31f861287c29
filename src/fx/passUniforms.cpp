#include "passUniforms.h"

void setFrameUniforms(ofxFXObject&, float) {}
void setTrackUniforms(ofxFXObject&, float, float, float, float, float, float, float, float, float, float) {}
