// passRegistry: the piece's six passes by class name, for tools that run
// one of them.
//
//   std::unique_ptr<ofxFXObject> pass = makePass("ofxTuringPattern_B");
//   if (!pass) ...;                          // not one of passNames()
//   for (const std::string& name : passNames()) ...
//
// Names come in chain order, from the pattern field to the overlay.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ofxFXObject.h"

const std::vector<std::string>& passNames();
// A configured pass, neither allocated nor compiled; null for another name.
std::unique_ptr<ofxFXObject> makePass(std::string_view name);
// True for the pass that takes the track values (setTrackUniforms).
bool readsTracks(const ofxFXObject& pass);
