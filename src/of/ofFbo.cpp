/*
 * Ties one texture to a framebuffer object and turns drawing into it between begin() and end().
 * begin() pushes the target, viewport, matrices and y direction onto a stack shared by all
 * instances, and end() pops them, so nested pairs close in reverse order. allocate() builds both
 * objects or leaves neither, and the size stays zero until it succeeds.
 */
#include "ofFbo.h"

#include <string>

#include "ofGL.h"
#include "ofGLState.h"
#include "ofLog.h"

namespace {
// What begin() replaced, for end() to put back.
struct SavedTarget {
    GLint framebuffer;
    GLint viewport[4];
    GLfloat projection[16];
    GLfloat modelview[16];
    bool yDown;
    bool setupScreen;
    // Lets end() see whether the innermost begin() was its own: after a.begin() and b.begin(),
    // a.end() is refused and b stays bound.
    const ofFbo* fbo;
};

std::vector<SavedTarget>& targetStack() {
    static std::vector<SavedTarget> stack = [] {
        std::vector<SavedTarget> s;
        s.reserve(16); // begin() in a frame must not allocate
        return s;
    }();
    return stack;
}

const char* statusText(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "format not supported by the driver";
    default: return "incomplete";
    }
}
} // namespace

ofFbo::~ofFbo() { clear(); }

void ofFbo::allocate(int w, int h, int internalFormat, int numSamples) {
    // Releasing first means that a failure below leaves the object unallocated rather than holding
    // its old contents.
    clear();
    if (numSamples != 0) ofLog(OF_LOG_WARNING, "ofFbo", "allocate(): multisampling is not supported; using 0 samples");
    if (w <= 0 || h <= 0) {
        ofLog(OF_LOG_ERROR, "ofFbo",
              "allocate(): size " + std::to_string(w) + "x" + std::to_string(h) + " is not positive");
        return;
    }
    texture.allocate(w, h, internalFormat);
    if (!texture.isAllocated()) return;

    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &fboId);
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.getTextureTarget(), texture.getTextureId(), 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Put back before the status is judged, so allocating between another framebuffer's begin()
    // and end() leaves that target bound on either path.
    glBindFramebuffer(GL_FRAMEBUFFER, previous);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        ofLog(OF_LOG_ERROR, "ofFbo", std::string("allocate(): framebuffer ") + statusText(status));
        clear();
        return;
    }
    width = w;
    height = h;
}

bool ofFbo::isAllocated() const { return fboId != 0; }

void ofFbo::clear() {
    // Once the context is gone its objects went with it, so the id is then only forgotten.
    if (fboId && ofGLContextAlive()) glDeleteFramebuffers(1, &fboId);
    fboId = 0;
    texture.clear();
    width = height = 0;
}

void ofFbo::begin(bool setupScreen) {
    SavedTarget saved{};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved.framebuffer);
    glGetIntegerv(GL_VIEWPORT, saved.viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, saved.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, saved.modelview);
    saved.yDown = ofViewIsYDown();
    saved.setupScreen = setupScreen;
    saved.fbo = this;
    targetStack().push_back(saved);

    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    glViewport(0, 0, width, height);
    // Without the screen setup the caller's matrices and y direction stay in force; target and
    // viewport still change.
    if (setupScreen) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        ofSetViewYDown(false);
    }
}

void ofFbo::end() {
    auto& stack = targetStack();
    if (stack.empty() || stack.back().fbo != this) {
        ofLog(OF_LOG_ERROR, "ofFbo", "end(): this framebuffer's begin() is not the innermost one; nothing restored");
        return;
    }
    // A copy, since pop_back() destroys the entry the values are read from.
    const SavedTarget saved = stack.back();
    stack.pop_back();
    glBindFramebuffer(GL_FRAMEBUFFER, saved.framebuffer);
    glViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
    // Only a begin() that replaced the matrices puts them back; otherwise what was loaded in
    // between stays.
    if (saved.setupScreen) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(saved.projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(saved.modelview);
    }
    ofSetViewYDown(saved.yDown);
}

ofTexture& ofFbo::getTexture() { return texture; }
const ofTexture& ofFbo::getTexture() const { return texture; }
float ofFbo::getWidth() const { return float(width); }
float ofFbo::getHeight() const { return float(height); }

void ofFbo::draw(float x, float y) const { draw(x, y, float(width), float(height)); }

void ofFbo::draw(float x, float y, float w, float h) const {
    if (isAllocated()) texture.draw(x, y, w, h);
}

void ofFbo::readPixels(std::vector<float>& rgba) const {
    // Four floats a pixel: 1280x720 gives 3,686,400. Unallocated, both sizes are zero and the
    // result is empty, whatever the vector held.
    rgba.assign(size_t(width) * size_t(height) * 4, 0.f);
    if (!isAllocated()) return;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
    // 4 is GL's initial value, so other reads find the alignment they expect.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, previous);
}
