// baselinePrograms: the six pass programs written as plainly as their
// formulas read, one operation of the formula after the other, nothing
// shared, hoisted or skipped. The benchmark times the piece's programs
// against these.
//
//   std::unique_ptr<ofxFXObject> plain = makeBaselinePass("ofxTuringPattern_B");
//   plain->allocate(1280, 720);
//
// Each is an object of the same pass class as the piece's own pass of that
// name (so the overlay still takes the track values), with its program text
// replaced. The texts give no value of their own where a formula has none.
#pragma once

#include <memory>
#include <string_view>

#include "ofxFXObject.h"

// Null for a name that is not one of passNames().
std::unique_ptr<ofxFXObject> makeBaselinePass(std::string_view name);
