// Dear ImGui's GLFW and OpenGL 2 back ends, as its package ships them: as
// sources, compiled here. GL comes from the toolkit's loader, included first
// so that the back end's own GL header adds nothing.
#include "ofGL.h"

#include IMGUI_GLFW_BACKEND    // NOLINT(bugprone-suspicious-include): shipped as a source
#include IMGUI_OPENGL2_BACKEND // NOLINT(bugprone-suspicious-include)
