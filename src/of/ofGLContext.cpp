#include <string>

#include "ofGL.h"
#include "ofGLState.h"
#include "ofGraphics.h"

#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#include <link.h>

// The web side checks WebGL 2's extensions instead, as it creates the
// context (web/ofAppRunnerWeb.cpp).
std::string ofGLCapabilityFault() {
    const int version = epoxy_gl_version();
    const bool fbo = version >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object");
    const bool floatTextures = version >= 30 || epoxy_has_gl_extension("GL_ARB_texture_float");
    if (version >= 21 && fbo && floatTextures) return "";
    const char* offered = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string("needs OpenGL 2.1 with framebuffer objects and float textures; the driver offers ") +
           (offered ? offered : "no version") + (fbo ? "" : ", no framebuffer objects") +
           (floatTextures ? "" : ", no float textures");
}
#endif

std::string ofGLInfoLog(unsigned object, bool program) {
    GLint length = 0;
    (program ? glGetProgramiv : glGetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) (program ? glGetProgramInfoLog : glGetShaderInfoLog)(object, length, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

void ofSetupWindowPixels(int width, int height, bool topRowFirst) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (topRowFirst)
        glOrtho(0, width, 0, height, -1, 1);
    else
        glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ofSetViewYDown(true);
    const ofColor bg = ofGetBackgroundColor();
    ofClear(bg.r, bg.g, bg.b, bg.a);
}

// Under the address checks only: the GL driver is a library that closing
// the display unloads, after which its own allocations that it never frees
// show as leaks of an unknown module. Kept loaded, they carry its name, which
// the leak suppressions of the tests name. Every library loaded by then is
// kept, not only the driver: the leak checker at exit walks the thread-local
// storage of libraries that were loaded at run time, and one of the window
// system's that was unloaded left it an entry it crashed on (now and then,
// depending on the layout of the binary).
void ofKeepGLDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__) && !defined(__EMSCRIPTEN__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (!name.empty()) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}
