// Moves the real pointer over the test window, the way a user's mouse
// reaches the toolkit, and reads "mouse" back from a pass.
#include <chrono>

#include "fxTestSupport.h"
#include "ofAppRunner.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

namespace {
// Warps through a connection of its own, in screen coordinates, so that the
// window's connection sees an ordinary pointer motion. Other tests share the
// display: the window stays above theirs, and the warp is repeated until the
// toolkit has seen the pointer there (false after two seconds).
bool movePointer(int x, int y) {
    GLFWwindow* window = glfwGetCurrentContext();
    glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_TRUE);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    bool seen = false;
    while (!seen && Clock::now() < deadline) {
        int windowX = 0, windowY = 0;
        glfwGetWindowPos(window, &windowX, &windowY);
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, windowX + x, windowY + y);
        XFlush(display);
        const auto retry = Clock::now() + std::chrono::milliseconds(50);
        while (!seen && Clock::now() < retry) {
            glfwWaitEventsTimeout(0.01);
            seen = ofGetMouseX() == x && ofGetMouseY() == y;
        }
    }
    XCloseDisplay(display);
    return seen;
}

class FrameworkMouse : public GLTest {};

TEST_F(FrameworkMouse, MouseIsWindowPixelsOverPassSize) {
    struct Case {
        int x, y;
        int32_t passWidth, passHeight;
    };
    // The window is 64 by 64; a pass of another size shows the units.
    const Case cases[] = {{32, 8, 64, 32}, {16, 48, 128, 64}, {63, 1, 1280, 720}};
    ProgramPass pass("uniform vec2 mouse;\nvoid main() { gl_FragColor = vec4(mouse, 0.0, 1.0); }\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pointer at " << c.x << ", " << c.y << " over a " << c.passWidth << "x"
                                        << c.passHeight << " pass");
        ASSERT_TRUE(movePointer(c.x, c.y));
        pass.allocate(c.passWidth, c.passHeight);
        pass.update();
        const Rgba expected{float(c.x) / float(c.passWidth), float(c.y) / float(c.passHeight), 0, 1};
        const Pixels pixels(pass.outputPair.buffers[1]);
        expectRgba(pixels.at(0, 0), expected, 1e-6f);
        expectRgba(pixels.at(c.passWidth - 1, c.passHeight - 1), expected, 1e-6f);
    }
}
} // namespace
