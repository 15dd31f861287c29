#include "ofHeadless.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

#include <epoxy/egl.h>

#include "ofGL.h"
#include "ofGLState.h"
#include "ofPlatformFailure.h"

namespace {
EGLDisplay display = EGL_NO_DISPLAY;
EGLContext context = EGL_NO_CONTEXT;

std::string eglFault(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
    return std::string("cannot render without a display: ") + step + " failed (EGL error " + code + ")";
}

// The GL loader opens the EGL library on its first call and aborts the
// process when it cannot, as on a machine without EGL. Opening it here first
// turns that into a message; the handle stays open, and the loader's own
// open of the same name finds it.
void requireEGLLibrary() {
    if (dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL)) return;
    const char* reason = dlerror();
    ofPlatformFailure(std::string("cannot render without a display: cannot load EGL (") +
                      (reason ? reason : "libEGL.so.1 not found") + "; it comes with Debian's package libegl1)");
}

bool hasExtension(EGLDisplay d, const char* name) { return epoxy_has_egl_extension(d, name); }

// Mesa offers contexts without a config; otherwise any config that can
// render desktop GL will do, since nothing is drawn to an EGL surface.
EGLConfig chooseConfig() {
    if (hasExtension(display, "EGL_KHR_no_config_context")) return EGL_NO_CONFIG_KHR;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0)
        ofPlatformFailure("cannot render without a display: the EGL driver has no configuration for desktop OpenGL");
    return config;
}
} // namespace

bool ofHasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void ofSetupHeadlessGL() {
    if (context != EGL_NO_CONTEXT) return;
    requireEGLLibrary();
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        ofPlatformFailure("cannot render without a display: EGL offers no surfaceless platform (Mesa's libegl-mesa0)");
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        ofPlatformFailure(eglFault("starting EGL on the surfaceless platform"));
    if (!hasExtension(display, "EGL_KHR_surfaceless_context"))
        ofPlatformFailure("cannot render without a display: EGL cannot make a context current without a surface");
    if (!eglBindAPI(EGL_OPENGL_API)) ofPlatformFailure(eglFault("choosing desktop OpenGL"));
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    context = eglCreateContext(display, chooseConfig(), EGL_NO_CONTEXT, version);
    if (context == EGL_NO_CONTEXT) ofPlatformFailure(eglFault("creating an OpenGL 2.1 context"));
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        ofPlatformFailure(eglFault("making the context current"));
    const std::string fault = ofGLCapabilityFault();
    if (!fault.empty()) ofPlatformFailure(fault);
    ofKeepGLDriverLoaded();
    ofSetGLContextAlive(true);
    ofApplyStyle();
}

void ofCloseHeadlessGL() {
    if (context == EGL_NO_CONTEXT) return;
    ofSetGLContextAlive(false);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    context = EGL_NO_CONTEXT;
    display = EGL_NO_DISPLAY;
}
