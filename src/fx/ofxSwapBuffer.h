// ofxSwapBuffer: two framebuffers, one to render into and one to read from.
//
//   ofxSwapBuffer pair;
//   pair.allocate(1280, 720, GL_RGBA32F);   // both opaque black
//   pair.destination->begin(); ...; pair.destination->end();
//   pair.swap();
//
// After allocate(), source is buffer 0 and destination buffer 1, and the
// first swap only counts: it is the second swap that exchanges them. From
// then on the buffer index is the parity of swapCount.
#pragma once

#include <cstdint>

#include "ofFbo.h"

class ofxSwapBuffer {
public:
    virtual void allocate(int32_t width, int32_t height, int32_t internalFormat);
    virtual void swap();
    // alpha on 0..255; red, green and blue 0.
    virtual void clear(int32_t alpha);
    virtual void release();

    ofFbo* source = nullptr;      // buffers[(swapCount - 1) mod 2], buffer 0 right after allocate
    ofFbo* destination = nullptr; // buffers[swapCount mod 2], buffer 1 right after allocate
    ofFbo buffers[2];
    // Swaps since the last allocate. It may wrap past INT32_MAX; only its
    // lowest bit designates a buffer, and the bit alternates across the wrap.
    int32_t swapCount = 0;
};

// Clears buffer to black with this alpha (0..255). An unallocated buffer is
// left alone: its begin() would bind the window, and the clear would wipe
// whatever was drawn there.
void clearBuffer(ofFbo& buffer, int32_t alpha);
