// ofOffscreenWindow: a framebuffer that stands in for the window, for
// rendering without one, with a read-back that overlaps the rendering.
//
//   ofOffscreenWindow window(1280, 720);
//   window.begin();         // window pixels as each frame of the main loop
//   app.draw();             // sets them up, cleared to the background
//   window.end();           // previous target back; the read-back starts
//   std::vector<unsigned char> rgb;
//   if (window.pending() == window.ringSize()) window.takePicture(rgb);
//   ...
//   while (window.takePicture(rgb)) ...;   // the rest, oldest first
//
// The pictures are what the window would show, to the bit: 8 bits per
// channel, window pixels with the origin at the top-left corner, laid out
// as Mesa lays out a window's pixels (top row at GL row 0, see
// ofSetupWindowPixels), and handed back as RGB rows, top row first. Each read-back goes into one of a ring of
// pixel buffers, so the GL can copy a picture out while the next frame
// renders; a picture is taken from the ring, oldest first, to make room.
// Failures to allocate are logged and leave the window unallocated.
#pragma once

#include <vector>

#include "ofFbo.h"

class ofOffscreenWindow {
public:
    ofOffscreenWindow(int width, int height, int ringSize = 3);
    ~ofOffscreenWindow();
    ofOffscreenWindow(const ofOffscreenWindow&) = delete;
    ofOffscreenWindow& operator=(const ofOffscreenWindow&) = delete;

    bool isAllocated() const;
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    void begin();
    // Starts reading the picture back, unless readBack is false. With the
    // ring full, the picture is dropped and an error logged: take one first.
    void end(bool readBack = true);

    int ringSize() const { return int(buffers.size()); }
    // Pictures read back and not yet taken.
    int pending() const { return count; }
    // The oldest pending picture, width * height * 3 bytes; false when none
    // is pending.
    bool takePicture(std::vector<unsigned char>& rgb);

private:
    ofFbo fbo;
    std::vector<unsigned> buffers;
    int width = 0;
    int height = 0;
    int first = 0;
    int count = 0;
};
