// ofDataPath: where the toolkit's loads look for their files.
//
//   std::string path = ofToDataPath("music.mp3");   // <exe dir>/data/music.mp3
//
// The data folder is "data/" beside the running executable, whatever the
// current directory. Absolute paths are returned unchanged.
#pragma once

#include <string>

std::string ofToDataPath(const std::string& name);

// The folder that holds the running executable, without a trailing slash.
std::string ofExecutableDir();
