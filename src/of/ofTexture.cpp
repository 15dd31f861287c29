/*
 * Keeps a GL texture with its size and format in one reference-counted Data, uploads pixels into
 * it and draws it as a quad. allocate() has to come first: without a Data, uploads are refused
 * with a log entry, and binding and drawing do nothing. The target, 2D or rectangle, is chosen at
 * allocation and decides how draw() addresses the texture. Binding here leaves texture 0 on the
 * target afterwards, except for bind(), which unbind() undoes.
 */
#include "ofTexture.h"

#include "ofGL.h"
#include "ofGLState.h"
#include "ofGraphics.h"
#include "ofLog.h"

struct ofTexture::Data {
    GLuint id = 0;
    GLenum target = GL_TEXTURE_2D;
    int width = 0;
    int height = 0;
    int internalFormat = 0;
    // Runs when the last reference goes, which may be after the GL context has gone; no GL call
    // may be made then.
    ~Data() {
        if (id && ofGLContextAlive()) glDeleteTextures(1, &id);
    }
};

void ofTexture::allocate(int width, int height, int internalFormat) {
    if (width <= 0 || height <= 0) {
        ofLog(OF_LOG_ERROR, "ofTexture",
              "allocate(): size " + std::to_string(width) + "x" + std::to_string(height) + " is not positive");
        // A refused size also drops the texture held so far, so isAllocated() is false afterwards.
        clear();
        return;
    }
    auto d = std::make_shared<Data>();
    d->target = ofGetUsingArbTex() ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    d->width = width;
    d->height = height;
    d->internalFormat = internalFormat;
    glGenTextures(1, &d->id);
    glBindTexture(d->target, d->id);
    // A 2D texture's default minifying filter reads mipmaps, and only level 0 is given here:
    // without this the texture would be incomplete and could not be sampled.
    glTexParameteri(d->target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(d->target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(d->target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(d->target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The pixel format given here only matters for the (absent) data.
#if defined(__EMSCRIPTEN__)
    // WebGL 2 takes a sized format only with its own format and type, data or not.
    GLenum format = GL_RGBA, type = GL_FLOAT;
    ofWebPixelFormat(internalFormat, format, type);
    glTexImage2D(d->target, 0, ofWebTextureFormat(internalFormat), width, height, 0, format, type, nullptr);
#else
    glTexImage2D(d->target, 0, internalFormat, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
#endif
    glBindTexture(d->target, 0);
    // Only now does the new texture replace the old one, whose GL object is deleted if this was
    // its last reference.
    data = std::move(d);
}

void ofTexture::upload(const void* pixels, int width, int height, int glFormat, unsigned glType) {
    // The size must match exactly; there are no partial updates. The null test comes first because
    // the others read through data.
    if (!data || data->width != width || data->height != height) {
        ofLog(OF_LOG_ERROR, "ofTexture",
              "loadData(): data of " + std::to_string(width) + "x" + std::to_string(height) +
                  " does not fit the allocated texture");
        return;
    }
    glBindTexture(data->target, data->id);
    // Rows come without padding. With GL's default alignment of 4, a row of 5 three-byte pixels,
    // 15 bytes, would be read as 16 and each following row would shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(data->target, 0, 0, 0, width, height, glFormat, glType, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(data->target, 0);
}

void ofTexture::loadData(const float* pixels, int width, int height, int glFormat) {
    upload(pixels, width, height, glFormat, GL_FLOAT);
}

void ofTexture::loadData(const unsigned char* pixels, int width, int height, int glFormat) {
    upload(pixels, width, height, glFormat, GL_UNSIGNED_BYTE);
}

void ofTexture::clear() { data.reset(); }

// The filters belong to the GL texture object, so the next allocate() starts again with linear
// ones.
void ofTexture::setTextureMinMagFilter(int minFilter, int magFilter) {
    if (!data) return;
    glBindTexture(data->target, data->id);
    glTexParameteri(data->target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(data->target, GL_TEXTURE_MAG_FILTER, magFilter);
    glBindTexture(data->target, 0);
}

bool ofTexture::isAllocated() const { return data != nullptr; }
float ofTexture::getWidth() const { return data ? float(data->width) : 0.f; }
float ofTexture::getHeight() const { return data ? float(data->height) : 0.f; }
int ofTexture::getInternalFormat() const { return data ? data->internalFormat : 0; }
int ofTexture::getTextureTarget() const { return data ? int(data->target) : GL_TEXTURE_2D; }
unsigned ofTexture::getTextureId() const { return data ? data->id : 0; }

void ofTexture::bind(int unit) const {
    if (!data) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(data->target, data->id);
    // Unit 0 is made active again because the other methods here bind on whichever unit is active.
    glActiveTexture(GL_TEXTURE0);
}

void ofTexture::unbind(int unit) const {
    if (!data) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(data->target, 0);
    glActiveTexture(GL_TEXTURE0);
}

void ofTexture::draw(float x, float y) const {
    if (data) draw(x, y, float(data->width), float(data->height));
}

void ofTexture::draw(float x, float y, float width, float height) const {
    if (!data) return;
    // Texture coordinates of the bottom (GL row 0) and top edges.
    const float s1 = data->target == GL_TEXTURE_2D ? 1.f : float(data->width);
    // A 640x480 rectangle texture is addressed in texels, up to (640, 480); a 2D one from 0 to 1,
    // whatever its size.
    const float t1 = data->target == GL_TEXTURE_2D ? 1.f : float(data->height);
    // Which of y and y + height is the bottom depends on the way y runs.
    const float yBottom = ofViewIsYDown() ? y + height : y;
    // With y = 10 and height = 100, the bottom is at 110 when y runs down and at 10 when it runs
    // up, so row 0 lands at the lower edge both ways.
    const float yTop = ofViewIsYDown() ? y : y + height;

    glEnable(data->target);
    glBindTexture(data->target, data->id);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x, yBottom, 0);
    glTexCoord2f(s1, 0);
    glVertex3f(x + width, yBottom, 0);
    glTexCoord2f(s1, t1);
    glVertex3f(x + width, yTop, 0);
    glTexCoord2f(0, t1);
    glVertex3f(x, yTop, 0);
    glEnd();
    glBindTexture(data->target, 0);
    // Leaves the target disabled even if it was enabled before the call.
    glDisable(data->target);
}
