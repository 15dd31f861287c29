#include "ofxFXObject.h"
// Placeholder until the framework lands.
ofxFXObject::ofxFXObject() = default;
ofxFXObject::~ofxFXObject() = default;
ofTexture& ofxFXObject::getTexture() { return outputPair.buffers[0].getTexture(); }
const ofTexture& ofxFXObject::getTexture() const { return outputPair.buffers[0].getTexture(); }
void ofxFXObject::allocate(int32_t, int32_t) {}
void ofxFXObject::allocate(int32_t, int32_t, int32_t) {}
bool ofxFXObject::loadForRenderer(std::string, std::string) { return false; }
bool ofxFXObject::loadFromFiles(std::string) { return false; }
bool ofxFXObject::reload() { return false; }
bool ofxFXObject::setSources(std::string, std::string) { return false; }
bool ofxFXObject::compileProgram() { return false; }
void ofxFXObject::setInputTexture(ofTexture&, int32_t) {}
void ofxFXObject::beginInput(int32_t) {}
void ofxFXObject::endInput(int32_t) {}
void ofxFXObject::update() {}
void ofxFXObject::allocateBuffer(ofFbo&, int32_t, int32_t, int32_t) {}
void ofxFXObject::drawQuad(float, float) {}
void ofxFXObject::fillDefaultSources() {}
void ofxFXObject::beginProgram() {}
void ofxFXObject::endProgram() {}
void ofxFXObject::draw(int32_t, int32_t, float, float) {}
void ofxFXObject::setTextureUniform(std::string, ofTexture, int32_t) {}
void ofxFXObject::swapBuffers() {}
