// ofBaseApp: what the main loop calls.
//
//   class MyApp : public ofBaseApp {
//       void setup() override;   // once, with the GL context current
//       void update() override;  // every frame, then the window is cleared
//       void draw() override;    // every frame, window pixels, origin top-left
//   };
//
// Every callback does nothing by default, except that the mouse callbacks'
// positions are recorded in mouseX and mouseY.
#pragma once

#include <string>
#include <vector>

class ofBaseApp {
public:
    virtual ~ofBaseApp() = default;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int, int) {}
    // key is the GLFW key code, except Escape, which is 27.
    virtual void keyPressed(int) {}
    virtual void keyReleased(int) {}
    virtual void mouseMoved(int, int) {}
    virtual void mouseDragged(int, int, int) {}
    virtual void mousePressed(int, int, int) {}
    virtual void mouseReleased(int, int, int) {}
    virtual void mouseScrolled(int, int, float, float) {}
    virtual void mouseEntered(int, int) {}
    virtual void mouseExited(int, int) {}
    virtual void dragEvent(const std::vector<std::string>&) {}

    // The last position the mouse callbacks received.
    int mouseX = 0;
    int mouseY = 0;
};
