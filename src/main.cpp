/*
 * Opens the window, then gives the loop an application it will delete.
 */
#include "ofApp.h"

int main() {
    ofSetupOpenGL(1280, 720, OF_WINDOW);
    ofRunApp(new ofApp());
    return 0;
}
