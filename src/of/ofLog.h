// ofLog: one console line per message, tagged by level and module.
//
//   ofLog(OF_LOG_ERROR, "ofShader", "compile failed: " + text);
//   ofLog(OF_LOG_WARNING, "no module given");
//
// Lines go to stderr, so that tools can keep stdout for their own output.
// Format: "[level] module: text", or "[level] text" when no module is given.
#pragma once

#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
};

void ofLog(ofLogLevel level, const std::string& module, const std::string& text);
void ofLog(ofLogLevel level, const std::string& text);

// "verbose", "notice", "warning", "error", "fatal".
const char* ofLogLevelName(ofLogLevel level);
