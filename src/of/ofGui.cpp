/*
 * Runs Dear ImGui on the main loop's window through its GLFW and OpenGL 2 back ends, beside a few
 * window and shader helpers. ofGuiSetup() comes after ofSetupOpenGL(), and widgets go between
 * ofGuiBeginFrame() and ofGuiEndFrame(). ofGuiShutdown() must run while the window and its GL
 * context still exist, since the back ends release what they hold there.
 */
#include "ofGui.h"

#include <cstdint>

#include "ofGL.h" // before GLFW, which must not pull in a GL header of its own

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl2.h"
#include "ofWindowHandle.h"

namespace {
bool running = false;
// Where the window was before it went full screen.
int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
} // namespace

bool ofGuiSetup() {
    GLFWwindow* window = ofWindowHandle();
    // A first call without a window returns false; a call once the GUI is running changes nothing
    // and returns true.
    if (!window || running) return running;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // A null name keeps ImGui from reading or writing its layout file in the current directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // The back end chains the callbacks the main loop set, so the
    // application keeps its events.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL2_Init();
    running = true;
    return true;
}

void ofGuiBeginFrame() {
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
}

void ofGuiEndFrame() {
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

void ofGuiShutdown() {
    if (!running) return;
    // In reverse order of setup: the back ends go before the ImGui context that holds their state.
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    running = false;
}

void ofGuiAddOpaqueImage(ImDrawList* list, unsigned textureId, const ImVec2& from, const ImVec2& to) {
    // The callbacks run when the list is rendered, not here, so blending is off for just this
    // image and the texture's alpha cannot let the background through.
    list->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }, nullptr);
    // The OpenGL back end takes a texture's name as its picture.
    list->AddImage(reinterpret_cast<ImTextureID>(uintptr_t(textureId)), from, to); // NOLINT(performance-no-int-to-ptr)
    list->AddCallback([](const ImDrawList*, const ImDrawCmd*) { glEnable(GL_BLEND); }, nullptr);
}

int ofGetWindowWidth() {
    int width = 0, height = 0;
    if (GLFWwindow* window = ofWindowHandle()) glfwGetWindowSize(window, &width, &height);
    return width;
}

int ofGetWindowHeight() {
    int width = 0, height = 0;
    if (GLFWwindow* window = ofWindowHandle()) glfwGetWindowSize(window, &width, &height);
    return height;
}

bool ofIsFullscreen() {
    GLFWwindow* window = ofWindowHandle();
    return window && glfwGetWindowMonitor(window) != nullptr;
}

void ofToggleFullscreen() {
    GLFWwindow* window = ofWindowHandle();
    if (!window) return;
    if (ofIsFullscreen()) {
        glfwSetWindowMonitor(window, nullptr, windowedX, windowedY, windowedWidth, windowedHeight, GLFW_DONT_CARE);
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    // Saved before the switch, as going full screen changes both position and size; the way back
    // reads these.
    glfwGetWindowPos(window, &windowedX, &windowedY);
    glfwGetWindowSize(window, &windowedWidth, &windowedHeight);
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

bool ofCompileFragmentProgram(const std::string& text, std::string& compilerText) {
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length counts the ending null, which is trimmed below. The text is kept on success too,
    // as it may hold warnings.
    compilerText.assign(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, compilerText.data());
    while (!compilerText.empty() && compilerText.back() == '\0') compilerText.pop_back();
    glDeleteShader(shader);
    return ok == GL_TRUE;
}
