/*
 * Owns the GLFW window, its OpenGL 2.1 context and the loop that drives an ofBaseApp.
 * ofSetupOpenGL() creates the window and installs the callbacks, which reach the application
 * through the runningApp pointer that ofRunApp() sets; until then the application gets no events.
 * Each pass of the loop polls, updates, clears, draws, swaps and then sleeps to a deadline. The
 * state is file-wide, so there is one window and one application at a time, and GLFW wants this
 * work on the main thread.
 */
#include "ofAppRunner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ofGL.h" // before GLFW, which must not pull in a GL header of its own

#include <GLFW/glfw3.h>

#include "ofGLState.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofPlatformFailure.h"
#include "ofWindowHandle.h"

namespace {
using Clock = std::chrono::steady_clock;

GLFWwindow* window = nullptr;
ofBaseApp* runningApp = nullptr;
Clock::time_point startTime = Clock::now();
int targetFrameRate = 60;
Clock::duration framePeriod = std::chrono::nanoseconds(1'000'000'000 / targetFrameRate);
// Kept here because GLFW's button, scroll and enter events carry no position; those callbacks pass
// on this last one.
double mouseX = 0, mouseY = 0;
std::string lastGlfwError;
std::string windowFailureHint;

[[noreturn]] void platformFailure(const std::string& what) {
    ofPlatformFailure(windowFailureHint.empty() ? what : what + "; " + windowFailureHint);
}

// Escape is 256 to GLFW but 27 to applications; other codes pass through unchanged.
int keyCode(int glfwKey) { return glfwKey == GLFW_KEY_ESCAPE ? 27 : glfwKey; }

// keyCode() and ofGetKeyPressed() hand these codes across without a table, which works only while
// both sets of numbers agree.
static_assert(OF_KEY_RIGHT == GLFW_KEY_RIGHT && OF_KEY_LEFT == GLFW_KEY_LEFT && OF_KEY_DOWN == GLFW_KEY_DOWN &&
              OF_KEY_UP == GLFW_KEY_UP && OF_KEY_HOME == GLFW_KEY_HOME && OF_KEY_SHIFT == GLFW_KEY_LEFT_SHIFT &&
              OF_KEY_CONTROL == GLFW_KEY_LEFT_CONTROL && OF_KEY_DELETE == GLFW_KEY_DELETE &&
              OF_KEY_BACKSPACE == GLFW_KEY_BACKSPACE);

// The modifiers of the latest key event, as the event itself carries them:
// the window's own record of held keys is cleared whenever it loses the
// focus, even for a moment.
int keyModifiers = 0;
bool escapeQuits = true;

// With escapeQuits set, Escape asks the window to close and is still delivered as 27. A held key
// comes as repeated keyPressed() calls and a single keyReleased().
void onKey(GLFWwindow* w, int key, int, int action, int mods) {
    keyModifiers = mods;
    if (action == GLFW_PRESS && key == GLFW_KEY_ESCAPE && escapeQuits) glfwSetWindowShouldClose(w, GLFW_TRUE);
    if (!runningApp) return;
    if (action == GLFW_PRESS || action == GLFW_REPEAT) runningApp->keyPressed(keyCode(key));
    if (action == GLFW_RELEASE) runningApp->keyReleased(keyCode(key));
}

void onCursor(GLFWwindow* w, double x, double y) {
    mouseX = x;
    mouseY = y;
    if (!runningApp) return;
    runningApp->mouseX = int(x);
    runningApp->mouseY = int(y);
    bool dragging = false;
    // One mouseDragged() goes out per held button, so moving with two held gives two calls;
    // mouseMoved() is sent only when none is held.
    for (int b = GLFW_MOUSE_BUTTON_1; b <= GLFW_MOUSE_BUTTON_LAST; ++b)
        if (glfwGetMouseButton(w, b) == GLFW_PRESS) {
            runningApp->mouseDragged(int(x), int(y), b);
            dragging = true;
        }
    if (!dragging) runningApp->mouseMoved(int(x), int(y));
}

void onButton(GLFWwindow*, int button, int action, int) {
    if (!runningApp) return;
    runningApp->mouseX = int(mouseX);
    runningApp->mouseY = int(mouseY);
    if (action == GLFW_PRESS)
        runningApp->mousePressed(int(mouseX), int(mouseY), button);
    else
        runningApp->mouseReleased(int(mouseX), int(mouseY), button);
}

void onScroll(GLFWwindow*, double dx, double dy) {
    if (runningApp) runningApp->mouseScrolled(int(mouseX), int(mouseY), float(dx), float(dy));
}

void onEnter(GLFWwindow*, int entered) {
    if (!runningApp) return;
    if (entered)
        runningApp->mouseEntered(int(mouseX), int(mouseY));
    else
        runningApp->mouseExited(int(mouseX), int(mouseY));
}

void onResize(GLFWwindow*, int w, int h) {
    if (runningApp) runningApp->windowResized(w, h);
}

void onDrop(GLFWwindow*, int count, const char** paths) {
    if (runningApp) runningApp->dragEvent(std::vector<std::string>(paths, paths + count));
}

void checkGLCapabilities() {
    const std::string fault = ofGLCapabilityFault();
    if (!fault.empty()) platformFailure(fault);
}

// Window pixels with the origin at the top-left corner, cleared to the
// background colour.
void beginWindowFrame() {
    // The viewport takes framebuffer pixels and the projection window units, which differ on
    // scaled displays. At a scale of two, a 1280x720 window can have a 2560x1440 framebuffer, yet
    // the application still draws in 1280x720.
    int fbWidth = 0, fbHeight = 0, winWidth = 0, winHeight = 0;
    glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    glfwGetWindowSize(window, &winWidth, &winHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fbWidth, fbHeight);
    ofSetupWindowPixels(winWidth, winHeight);
}

// Sleeps to the next deadline. Deadlines are multiples of the period from
// the first frame, so sleeping late once does not shift the ones after it;
// a frame late by more than a period starts the count anew instead of
// rushing to catch up.
void waitForNextFrame(Clock::time_point& deadline) {
    deadline += framePeriod;
    const Clock::time_point now = Clock::now();
    // With a period of 10 ms and this deadline at 100: arriving at 105 sleeps no time and keeps
    // 110 as the next; arriving at 115 moves the deadline to 115, so the next is 125.
    if (now > deadline + framePeriod) {
        deadline = now;
        return;
    }
    std::this_thread::sleep_until(deadline);
}
} // namespace

void ofSetWindowFailureHint(const std::string& hint) { windowFailureHint = hint; }

GLFWwindow* ofWindowHandle() { return window; }

void ofSetupOpenGL(int width, int height, ofWindowMode mode) {
    // Installed before glfwInit(), which GLFW allows, so that the text of a failure there is
    // already captured for the message.
    glfwSetErrorCallback([](int, const char* text) { lastGlfwError = text ? text : ""; });
    if (!glfwInit()) platformFailure("needs a display to open its window (" + lastGlfwError + ")");

    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    GLFWmonitor* monitor = mode == OF_WINDOW ? nullptr : glfwGetPrimaryMonitor();
    window = glfwCreateWindow(width, height, program_invocation_short_name, monitor, nullptr);
    if (!window) platformFailure("needs OpenGL 2.1 (" + lastGlfwError + ")");
    glfwMakeContextCurrent(window);
    // Pacing is ours: a swap interval does not throttle everywhere.
    glfwSwapInterval(0);
    checkGLCapabilities();
    ofKeepGLDriverLoaded();
    ofSetGLContextAlive(true);

    // A GUI set up later chains onto these callbacks; installing them after it would replace its
    // own.
    glfwSetKeyCallback(window, onKey);
    glfwSetCursorPosCallback(window, onCursor);
    glfwSetMouseButtonCallback(window, onButton);
    glfwSetScrollCallback(window, onScroll);
    glfwSetCursorEnterCallback(window, onEnter);
    glfwSetWindowSizeCallback(window, onResize);
    glfwSetDropCallback(window, onDrop);
    // The cursor callback fires only on movement, so the starting position is fetched once here.
    glfwGetCursorPos(window, &mouseX, &mouseY);

    ofApplyStyle();
    beginWindowFrame();
    startTime = Clock::now();
}

namespace {
// With OF_CHECK_GL_ERRORS=1 in the environment, every GL error a frame
// leaves is logged with the frame's number: a debug check for long runs,
// which costs a round trip to the driver each frame.
void checkGLErrors(long frame) {
    static const bool wanted = [] {
        const char* value = std::getenv("OF_CHECK_GL_ERRORS");
        return value && std::string(value) == "1";
    }();
    if (!wanted) return;
    // GL can hold several error flags, and each call returns and clears one, so it is read until
    // none is left.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        char text[64];
        std::snprintf(text, sizeof text, "GL error 0x%04x after frame %ld", unsigned(error), frame);
        ofLog(OF_LOG_ERROR, "ofAppRunner", text);
    }
}
} // namespace

int ofRunApp(ofBaseApp* app) {
    if (!window) platformFailure("ofRunApp() needs ofSetupOpenGL() first");
    // Set before setup(), so that events GLFW delivers during it reach the application.
    runningApp = app;
    app->setup();
    // Taken after setup(), so a slow load does not count as a late first frame.
    Clock::time_point deadline = Clock::now();
    for (long frame = 0; !glfwWindowShouldClose(window); ++frame) {
        glfwPollEvents();
        if (glfwWindowShouldClose(window)) break;
        app->update();
        beginWindowFrame();
        app->draw();
        glfwSwapBuffers(window);
        checkGLErrors(frame);
        waitForNextFrame(deadline);
    }
    app->exit();
    runningApp = nullptr;
    // Deleted while the context is current and marked alive, so that destructors such as ofFbo's
    // can still free their GL objects; runningApp is cleared first so that no callback reaches a
    // deleted object.
    delete app;
    ofSetGLContextAlive(false);
    glfwDestroyWindow(window);
    window = nullptr;
    glfwTerminate();
    return 0;
}

void ofSetFrameRate(int framesPerSecond) {
    if (framesPerSecond <= 0) return;
    targetFrameRate = framesPerSecond;
    framePeriod = std::chrono::nanoseconds(1'000'000'000 / framesPerSecond);
}

int ofGetTargetFrameRate() { return targetFrameRate; }

float ofGetElapsedTimef() { return std::chrono::duration<float>(Clock::now() - startTime).count(); }
int ofGetMouseX() { return int(mouseX); }
int ofGetMouseY() { return int(mouseY); }
bool ofIsGLProgrammableRenderer() { return false; }

void ofSetWindowTitle(const std::string& title) {
    if (window) glfwSetWindowTitle(window, title.c_str());
}

void ofEndMainLoop() {
    if (window) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void ofSetEscapeQuitsApp(bool quits) { escapeQuits = quits; }

bool ofGetKeyPressed(int key) {
    if (!window) return false;
    // The modifier bit is set by the key on either side, whereas glfwGetKey() would tell about one
    // physical key.
    if (key == OF_KEY_SHIFT) return (keyModifiers & GLFW_MOD_SHIFT) != 0;
    if (key == OF_KEY_CONTROL) return (keyModifiers & GLFW_MOD_CONTROL) != 0;
    return glfwGetKey(window, key == 27 ? GLFW_KEY_ESCAPE : key) == GLFW_PRESS;
}
