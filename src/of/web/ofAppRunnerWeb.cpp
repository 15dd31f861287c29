// The web side of ofAppRunner: the window is the page's canvas, GL is
// WebGL 2, and the frame loop runs from the browser's animation frames.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <malloc.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "ofAppRunner.h"
#include "ofGL.h"
#include "ofGLState.h"
#include "ofGraphics.h"
#include "ofPlatformFailure.h"
#include "ofWebSeam.h"

namespace {
ofBaseApp* runningApp = nullptr;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
int windowWidth = 0;
int windowHeight = 0;
double startTimeMs = 0;
int targetFrameRate = 60;
int mouseX = 0, mouseY = 0;
bool shiftHeld = false;

// ?t=S&paused: the address, read once, and the frame that the hook holds.
struct Seam {
    double seconds = -1; // none without ?t=
    bool holds = false;
    ofWebHeldFrameHook hook;
    bool shown = false;
} seam;

// The JavaScript is not C++:
// clang-format off
EM_JS(double, ofWebReadAddressSeconds, (), {
    const t = new URLSearchParams(location.search).get('t');
    // Seconds with or without an 's' after them, as the tools take a time
    // (the piece refuses what their rule refuses, frameDriver.cpp).
    const s = t == null ? NaN : Number(t.replace(/s$/, ""));
    return Number.isFinite(s) && s >= 0 ? s : -1;
});
EM_JS(int, ofWebAddressPaused, (), { return new URLSearchParams(location.search).has('paused') ? 1 : 0; });
// The bytes of ?NAME= in UTF-8: their count (-1 without it), then a copy.
EM_JS(int, ofWebAddressLength, (const char* name), {
    const v = new URLSearchParams(location.search).get(UTF8ToString(name));
    return v == null ? -1 : lengthBytesUTF8(v);
});
EM_JS(void, ofWebAddressCopy, (const char* name, char* to, int size),
      { stringToUTF8(new URLSearchParams(location.search).get(UTF8ToString(name)), to, size); });
EM_JS(void, ofWebConsoleLine, (const char* text), { console.log(UTF8ToString(text)); });
EM_JS(void, ofWebFrameShown, (int frame), {
    if (Module.pieceFrameShown) Module.pieceFrameShown(frame);
});
EM_JS(void, ofWebSetTitle, (const char* text), { document.title = UTF8ToString(text); });
// clang-format on

void beginWindowFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, windowWidth, windowHeight);
    ofSetupWindowPixels(windowWidth, windowHeight);
}

// Keys as the desktop gives them: letters as capitals, arrows and Home by
// their codes, Escape as 27.
int keyCode(const EmscriptenKeyboardEvent& e) {
    const std::string key = e.key;
    if (key.size() == 1) return std::toupper(static_cast<unsigned char>(key[0]));
    if (key == "ArrowRight") return OF_KEY_RIGHT;
    if (key == "ArrowLeft") return OF_KEY_LEFT;
    if (key == "ArrowDown") return OF_KEY_DOWN;
    if (key == "ArrowUp") return OF_KEY_UP;
    if (key == "Home") return OF_KEY_HOME;
    if (key == "Escape") return 27;
    return 0;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void*) {
    shiftHeld = e->shiftKey;
    const int code = keyCode(*e);
    if (!runningApp || code == 0) return EM_FALSE;
    if (type == EMSCRIPTEN_EVENT_KEYDOWN)
        runningApp->keyPressed(code);
    else
        runningApp->keyReleased(code);
    return EM_FALSE;
}

// Canvas pixels, whatever size the page scales the canvas to.
EM_BOOL onMouseMove(int, const EmscriptenMouseEvent* e, void*) {
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
    if (cssWidth <= 0 || cssHeight <= 0) return EM_FALSE;
    mouseX = int(double(e->targetX) * windowWidth / cssWidth);
    mouseY = int(double(e->targetY) * windowHeight / cssHeight);
    if (runningApp) {
        runningApp->mouseX = mouseX;
        runningApp->mouseY = mouseY;
        runningApp->mouseMoved(mouseX, mouseY);
    }
    return EM_FALSE;
}

bool enableExtension(const char* name) { return emscripten_webgl_enable_extension(context, name); }

// The passes' buffers: 32-bit floats where the browser renders into them
// and filters them linearly; otherwise half floats, which WebGL 2 filters
// without an extension, where it renders those; ?buffers=half asks for half
// floats anywhere. Phones commonly render 32-bit floats but cannot filter
// them, and the blurs and the grading read between texels.
void chooseBufferFormat() {
    const std::optional<std::string> asked = ofWebAddressText("buffers");
    if (asked && *asked != "half")
        ofPlatformFailure("?buffers= takes only half, for half-float buffers: "
                          "leave it out to let the page choose");
    const bool renders32 = enableExtension("EXT_color_buffer_float");
    const bool filters32 = enableExtension("OES_texture_float_linear");
    if (!asked && renders32 && filters32) {
        ofWebConsoleLine("piece: pass buffers GL_RGBA32F (32-bit floats)");
        return;
    }
    if (!renders32 && !enableExtension("EXT_color_buffer_half_float"))
        ofPlatformFailure(
            "This piece needs WebGL 2 with rendering into floating-point buffers "
            "(EXT_color_buffer_float or EXT_color_buffer_half_float), which this browser does not offer.");
    ofWebSetHalfFloatBuffers(true);
    const std::string why = asked ? "as ?buffers=half asks"
                                  : std::string("this browser does not offer ") +
                                        (renders32 ? "OES_texture_float_linear" : "EXT_color_buffer_float");
    ofWebConsoleLine(("piece: pass buffers GL_RGBA16F (half floats: " + why + ")").c_str());
}

void readSeam() {
    seam.seconds = ofWebReadAddressSeconds();
    seam.holds = seam.seconds >= 0 && ofWebAddressPaused();
}

void frame(void* app) {
    auto* a = static_cast<ofBaseApp*>(app);
    const bool holding = seam.holds && seam.hook;
    if (holding && seam.shown) return;
    const int64_t held = holding ? seam.hook() : 0;
    if (held < 0) return; // not ready: the next frame asks again
    if (!holding) a->update();
    beginWindowFrame();
    a->draw();
    if (!holding) return;
    seam.shown = true;
    ofWebSetTitle(("frame " + std::to_string(held)).c_str());
    ofWebFrameShown(int(held));
}
} // namespace

bool ofWebSeamHolds() { return seam.holds; }

std::optional<std::string> ofWebAddressText(const char* name) {
    const int length = ofWebAddressLength(name);
    if (length < 0) return std::nullopt;
    std::string text(size_t(length) + 1, '\0');
    ofWebAddressCopy(name, text.data(), int(text.size()));
    text.resize(size_t(length));
    return text;
}

double ofWebAddressSeconds() { return seam.seconds; }

void ofWebSetHeldFrameHook(ofWebHeldFrameHook hook) { seam.hook = std::move(hook); }

int ofWebStartMS() { return seam.seconds > 0 ? int(seam.seconds * 1000) : 0; }

// The bytes the program holds on its heap (the heap itself only grows), for
// the page's tests, which judge its memory over the whole music.
extern "C" EMSCRIPTEN_KEEPALIVE double ofWebHeapInUse() { return double(mallinfo().uordblks); }

void ofSetWindowFailureHint(const std::string&) {}

void ofSetupOpenGL(int width, int height, ofWindowMode) {
    windowWidth = width;
    windowHeight = height;
    readSeam();
    emscripten_set_canvas_element_size("#canvas", width, height);
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.antialias = EM_FALSE;
    // The picture stays on the canvas after it is shown, so that the page
    // can read back the frame it holds.
    attributes.preserveDrawingBuffer = EM_TRUE;
    context = emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0) ofPlatformFailure("This piece needs WebGL 2, which this browser does not offer.");
    emscripten_webgl_make_context_current(context);
    chooseBufferFormat();
    ofSetGLContextAlive(true);

    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
    emscripten_set_mousemove_callback("#canvas", nullptr, EM_FALSE, onMouseMove);

    ofApplyStyle();
    beginWindowFrame();
    startTimeMs = emscripten_get_now();
}

int ofRunApp(ofBaseApp* app) {
    if (!context) ofPlatformFailure("ofRunApp() needs ofSetupOpenGL() first");
    runningApp = app;
    app->setup();
    // At the display's rate; the loop never returns here.
    emscripten_set_main_loop_arg(frame, app, 0, EM_TRUE);
    return 0;
}

void ofSetFrameRate(int framesPerSecond) {
    if (framesPerSecond > 0) targetFrameRate = framesPerSecond;
}

int ofGetTargetFrameRate() { return targetFrameRate; }
float ofGetElapsedTimef() { return float((emscripten_get_now() - startTimeMs) / 1000); }
int ofGetMouseX() { return mouseX; }
int ofGetMouseY() { return mouseY; }
bool ofIsGLProgrammableRenderer() { return false; }

void ofSetWindowTitle(const std::string& title) {
    if (!seam.holds) ofWebSetTitle(title.c_str());
}

void ofEndMainLoop() { emscripten_cancel_main_loop(); }

// A page has no window of its own to close: Escape never ends it.
void ofSetEscapeQuitsApp(bool) {}

bool ofGetKeyPressed(int key) { return key == OF_KEY_SHIFT && shiftHeld; }
