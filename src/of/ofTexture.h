// ofTexture: a GL texture with its size.
//
//   ofTexture tex;
//   tex.allocate(64, 48, GL_RGBA32F);
//   tex.loadData(floats, 64, 48, GL_RGBA);   // rows bottom-up, GL row 0 first
//   tex.draw(0, 0);
//
// Copies share the GL texture; it is deleted with the last copy, or by
// clear() of the copy that holds it. The target (GL_TEXTURE_2D or rectangle)
// follows ofGetUsingArbTex() at allocation. Filtering is linear unless
// set otherwise, wrapping clamps to the edge.
//
// draw() shows GL row 0 at the bottom of the drawn rectangle, on screen as in
// a framebuffer, so a texture drawn into a framebuffer of its own size is an
// exact copy and one drawn on screen looks as its program rendered it.
#pragma once

#include <memory>

class ofTexture {
public:
    void allocate(int width, int height, int internalFormat);
    // Fills the whole texture. glFormat is GL_RGBA, GL_RGB or GL_LUMINANCE;
    // the element type follows the pointer.
    void loadData(const float* pixels, int width, int height, int glFormat);
    void loadData(const unsigned char* pixels, int width, int height, int glFormat);
    void clear();
    // GL_LINEAR (as allocated) or GL_NEAREST, which a picture drawn pixel
    // for pixel shows alike at a quarter of the fetches.
    void setTextureMinMagFilter(int minFilter, int magFilter);

    bool isAllocated() const;
    float getWidth() const;
    float getHeight() const;
    int getInternalFormat() const;
    int getTextureTarget() const;
    unsigned getTextureId() const;

    void bind(int unit = 0) const;
    void unbind(int unit = 0) const;
    void draw(float x, float y) const;
    void draw(float x, float y, float width, float height) const;

    struct Data;

private:
    void upload(const void* pixels, int width, int height, int glFormat, unsigned glType);
    std::shared_ptr<Data> data;
};
