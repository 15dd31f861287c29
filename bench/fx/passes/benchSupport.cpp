/*
 * Loads program texts, turning a failed read into a message, and opens the GL context that the
 * passes run in.
 */
#include "benchSupport.h"

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "testFiles.h"
#include "toolFiles.h"

bool readProgramText(const std::string& path, std::string& text, std::string& fault) {
    if (!checkReadable(path, fault)) return false;
    text = readFile(path);
    if (text.empty()) fault = path + " is empty";
    return !text.empty();
}

void openBenchContext() {
    ofSetupOpenGL(16, 16, OF_WINDOW);
    // Textures allocated from here on are GL_TEXTURE_2D, with coordinates from 0 to 1.
    ofDisableArbTex();
    ofDisableBlendMode();
}
