/*
 * Writes each message to stderr at once, whatever its level; the form without a module passes an
 * empty one on, and that emptiness is what drops the module part from the line.
 */
#include "ofLog.h"

#include <cstdio>

const char* ofLogLevelName(ofLogLevel level) {
    switch (level) {
    case OF_LOG_VERBOSE: return "verbose";
    case OF_LOG_NOTICE: return "notice";
    case OF_LOG_WARNING: return "warning";
    case OF_LOG_ERROR: return "error";
    case OF_LOG_FATAL_ERROR: return "fatal";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown";
}

void ofLog(ofLogLevel level, const std::string& module, const std::string& text) {
    // One fprintf per line keeps lines whole when several threads log.
    if (module.empty())
        std::fprintf(stderr, "[%s] %s\n", ofLogLevelName(level), text.c_str());
    else
        std::fprintf(stderr, "[%s] %s: %s\n", ofLogLevelName(level), module.c_str(), text.c_str());
}

void ofLog(ofLogLevel level, const std::string& text) { ofLog(level, std::string(), text); }
