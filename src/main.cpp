/*
 * Opens the piece's window and runs ofApp until it closes.
 */
#include "ofApp.h"

int main() {
    ofSetupOpenGL(pieceWidth, pieceHeight, OF_WINDOW);
    ofRunApp(new ofApp());
    return 0;
}
