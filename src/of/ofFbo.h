// ofFbo: a framebuffer with one colour texture.
//
//   ofFbo fbo;
//   fbo.allocate(1280, 720, GL_RGBA32F);   // 0 samples: no multisampling
//   fbo.begin();                           // (0, 0)..(width, height) covers it
//   ...draw...
//   fbo.end();                             // previous target, viewport, matrices
//   fbo.draw(0, 0);
//
// Inside begin()/end() with the screen set up, y runs up from GL row 0: the
// point (x, y) lands on gl_FragCoord (x, y). begin()/end() pairs nest.
// Failures to allocate are logged and leave the framebuffer unallocated.
#pragma once

#include <vector>

#include "ofTexture.h"

class ofFbo {
public:
    ofFbo() = default;
    ~ofFbo();
    ofFbo(const ofFbo&) = delete;
    ofFbo& operator=(const ofFbo&) = delete;

    void allocate(int width, int height, int internalFormat, int numSamples = 0);
    bool isAllocated() const;
    // Releases the framebuffer and its texture.
    void clear();

    void begin(bool setupScreen = true);
    void end();

    ofTexture& getTexture();
    const ofTexture& getTexture() const;
    float getWidth() const;
    float getHeight() const;

    // Draws the texture with the current colour, as if its program had
    // rendered straight into the target: GL row 0 (gl_FragCoord.y = 0.5) is
    // at the bottom of the drawn rectangle. Nothing is drawn while the
    // framebuffer is not allocated.
    void draw(float x, float y) const;
    void draw(float x, float y, float width, float height) const;

    // The whole buffer as RGBA floats, GL row 0 first.
    void readPixels(std::vector<float>& rgba) const;

private:
    unsigned fboId = 0;
    ofTexture texture;
    int width = 0;
    int height = 0;
};
