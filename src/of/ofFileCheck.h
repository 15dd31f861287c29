// ofFileCheck: which files a load may open.
//
//   std::string why = ofCheckRegularFile(path);
//   if (!why.empty()) ofLog(OF_LOG_ERROR, "ofImage", "cannot load \"" + path + "\": " + why);
//
// Only regular files are read: a pipe in place of a data file blocks the
// load until someone writes to it, and a device such as /dev/zero feeds it
// without end.
#pragma once

#include <string>

// Empty when path names a regular file that can be opened for reading;
// otherwise the reason, such as "No such file or directory", "Is a
// directory" or "not a regular file (a pipe)".
std::string ofCheckRegularFile(const std::string& path);
