// ofShaderWeb: what ofShader does differently on the web side.
//
//   std::string fault;
//   std::string text = ofWebStageSource(GL_FRAGMENT_SHADER, source, fault);
//   if (fault.empty()) glShaderSource(shader, 1, ..text..);
#pragma once

#include <string>

// The text the browser compiles for a stage: a fragment program translated
// (ofShaderTranslate.h). A vertex program is refused: the desktop's fixed
// vertex stage is the one the web side supplies, and no pass gives its own.
std::string ofWebStageSource(unsigned type, const std::string& source, std::string& fault);
