#include "ofxSwapBuffer.h"

#include "ofGraphics.h"

void ofxSwapBuffer::allocate(int32_t width, int32_t height, int32_t internalFormat) {
    for (ofFbo& buffer : buffers) buffer.allocate(width, height, internalFormat, 0);
    clear(255);
    // The swap sets both designations; the counter then starts again, so
    // the first swap after an allocation only counts.
    swapCount = 0;
    swap();
    swapCount = 0;
}

void ofxSwapBuffer::swap() {
    // Counted in unsigned arithmetic: the counter wraps past INT32_MAX by
    // definition, and its lowest bit alternates across the wrap.
    uint32_t count = static_cast<uint32_t>(swapCount);
    source = &buffers[count & 1u];
    ++count;
    swapCount = static_cast<int32_t>(count);
    destination = &buffers[count & 1u];
}

void ofxSwapBuffer::clear(int32_t alpha) {
    for (ofFbo& buffer : buffers) clearBuffer(buffer, alpha);
}

void ofxSwapBuffer::release() {
    for (ofFbo& buffer : buffers) buffer.clear();
}

void clearBuffer(ofFbo& buffer, int32_t alpha) {
    if (!buffer.isAllocated()) return;
    buffer.begin();
    ofClear(0, 0, 0, alpha);
    buffer.end();
}
