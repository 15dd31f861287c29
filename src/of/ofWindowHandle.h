// ofWindowHandle: the window's GLFW handle, for the toolkit layer's own
// libraries that drive the window beside the main loop (ofGui). Nothing
// outside src/of includes this header.
#pragma once

struct GLFWwindow;

// The window ofSetupOpenGL opened; null before it and after ofRunApp ends.
GLFWwindow* ofWindowHandle();
