/*
 * Draws frames into an fbo and queues their pixels in a ring of pixel buffers. end() starts a copy
 * into the slot after the newest picture, and takePicture() maps the oldest slot and frees it.
 * Both share first, the oldest slot, and count, the slots in use; all these calls need the GL
 * context current.
 */
#include "ofOffscreenWindow.h"

#include <cstring>
#include <string>

#include "ofGL.h"
#include "ofGLState.h"
#include "ofLog.h"

ofOffscreenWindow::ofOffscreenWindow(int w, int h, int ringSize) {
    if (ringSize < 1) {
        ofLog(OF_LOG_ERROR, "ofOffscreenWindow",
              "a ring of " + std::to_string(ringSize) + " pixel buffers holds nothing");
        return;
    }
    fbo.allocate(w, h, GL_RGBA8);
    if (!fbo.isAllocated()) return;
    width = w;
    height = h;
    buffers.resize(size_t(ringSize));
    glGenBuffers(ringSize, buffers.data());
    for (unsigned buffer : buffers) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        // Widened before multiplying, so that a large picture's byte count is not computed in int.
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(w) * h * 3, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

ofOffscreenWindow::~ofOffscreenWindow() {
    if (!buffers.empty() && ofGLContextAlive()) glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
}

bool ofOffscreenWindow::isAllocated() const { return fbo.isAllocated() && !buffers.empty(); }

void ofOffscreenWindow::begin() {
    fbo.begin();
    ofSetupWindowPixels(width, height, true);
}

void ofOffscreenWindow::end(bool readBack) {
    if (!isAllocated() || !readBack) {
        fbo.end();
        return;
    }
    if (count == ringSize()) {
        ofLog(OF_LOG_ERROR, "ofOffscreenWindow",
              "end(): all " + std::to_string(count) +
                  " pixel buffers hold pictures not yet taken; this one is dropped");
    } else {
        // The ring wraps: with 3 buffers, first 2 and count 2, the next free slot is 4 % 3 = 1.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[size_t((first + count) % ringSize())]);
        // Rows are packed without padding: at width 5 a row is 15 bytes, which the default
        // alignment of 4 would stretch to 16, past the size the buffer was given.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With a pack buffer bound, the null pointer is an offset into it. This must come before
        // fbo.end(), while the fbo is still the one read from.
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        ++count;
    }
    fbo.end();
}

// GL row 0 is the top of the picture (see begin()).
bool ofOffscreenWindow::takePicture(std::vector<unsigned char>& rgb) {
    // Also covers an unallocated window, whose empty ring would otherwise be indexed and divided
    // by below.
    if (count == 0) return false;
    const size_t row = size_t(width) * 3;
    rgb.resize(row * size_t(height));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[size_t(first)]);
    // Mapping waits until the GL has finished writing this buffer, so a picture taken right after
    // its end() can stall.
    const auto* mapped = static_cast<const unsigned char*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    if (mapped) {
        std::memcpy(rgb.data(), mapped, rgb.size());
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
        ofLog(OF_LOG_ERROR, "ofOffscreenWindow",
              "takePicture(): the pixel buffer could not be mapped; the picture is black");
        std::memset(rgb.data(), 0, rgb.size());
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The slot is released even when mapping failed, so one bad picture cannot block the ring.
    first = (first + 1) % ringSize();
    --count;
    return true;
}
