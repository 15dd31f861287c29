// passRun: one run of an allocated pass, in the split form the piece uses.
//
//   std::unique_ptr<ofxFXObject> pass = makePass("ofxFrontSide");
//   pass->allocate(64, 48);
//   const ofTexture picture = floatTexture(image);              // an ofFloatImage of 64x48
//   PassValues values;
//   values.time = 1.5f;
//   values.tracks[6] = 2000.f;                                  // s7
//   const ofFbo& rendered = runPassOnce(*pass, {&picture}, values);   // picture as "tex0"
//   const ofFloatImage out = readImage(rendered);               // GL row 0 first
//
// A run is beginProgram; "tex0" on unit 0 and "tex1" on unit 1 through
// setTextureUniform, for as many inputs as the pass has (an input not given
// is opaque black); setFrameUniforms, or setTrackUniforms for the pass that
// reads tracks; then "mouse" once more when PassValues gives one; endProgram.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "ofFbo.h"
#include "ofImageFile.h"
#include "ofTexture.h"
#include "ofxFXObject.h"
#include "pieceConstants.h"

struct PassValues {
    float time = 0;
    std::array<float, trackCount> tracks{}; // s1 to s9
    // Set after the setters have set the cursor's position over the pass's
    // size, so that a picture made by a tool does not depend on the cursor.
    std::optional<std::array<float, 2>> mouse;
};

// The buffer the run rendered into. After the first run since allocate it
// is also the one that getTexture() hands on.
const ofFbo& runPassOnce(ofxFXObject& pass, const std::vector<const ofTexture*>& inputs, const PassValues& values);

// An RGBA32F texture of the image's size holding its values.
ofTexture floatTexture(const ofFloatImage& image);
// All that a framebuffer holds, at its size.
ofFloatImage readImage(const ofFbo& fbo);
