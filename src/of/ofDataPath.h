// ofDataPath: where the toolkit's loads look for their files.
//
//   std::string path = ofToDataPath("music.mp3");   // <exe dir>/data/music.mp3
//
// The data folder is "data/" beside the running executable, whatever the
// current directory, unless a tool that runs the piece from elsewhere names
// the piece's own (ofSetDataFolder) before the first load. Absolute paths
// are returned unchanged.
#pragma once

#include <string>

std::string ofToDataPath(const std::string& name);

// The folder that ofToDataPath reads from from now on.
void ofSetDataFolder(const std::string& folder);

// The folder that holds the running executable, without a trailing slash.
std::string ofExecutableDir();
