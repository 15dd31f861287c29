#include "ofxSwapBuffer.h"

void ofxSwapBuffer::allocate(int32_t, int32_t, int32_t) {}
void ofxSwapBuffer::swap() {}
void ofxSwapBuffer::clear(int32_t) {}
void ofxSwapBuffer::release() {}
