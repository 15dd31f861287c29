// movePointer(x, y): the real pointer put over the test's window, at window
// pixels, the way a user's mouse reaches the toolkit. For tests that read
// the "mouse" uniform; link GLFW and X11.
#pragma once

#include <chrono>

#include "ofAppRunner.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

// Warps through a connection of its own, in screen coordinates, so that the
// window's connection sees an ordinary pointer motion. Other tests share the
// display: the window stays above theirs, and the warp is repeated until the
// toolkit has seen the pointer there (false after two seconds).
inline bool movePointer(int x, int y) {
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
