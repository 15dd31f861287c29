/*
 * Hands per-frame values to a pass's shader program by uniform name. The track variant first runs
 * the frame variant, so a caller needs just one of the two.
 */
#include "passUniforms.h"

#include "ofAppRunner.h"

void setFrameUniforms(ofxFXObject& pass, float seconds) {
    const float width = float(pass.width);
    const float height = float(pass.height);
    pass.program.setUniform1f("time", seconds);
    pass.program.setUniform2f("resolution", width, height);
    // Divides window pixels by the pass's size, not the window's: over a pass 640 wide, a cursor
    // at x = 960 gives 1.5. The y value grows downward, unlike gl_FragCoord.
    pass.program.setUniform2f("mouse", float(ofGetMouseX()) / width, float(ofGetMouseY()) / height);
}

void setTrackUniforms(ofxFXObject& pass, float seconds, float s1, float s2, float s3, float s4, float s5, float s6,
                      float s7, float s8, float s9) {
    setFrameUniforms(pass, seconds);
    pass.program.setUniform1f("s1", s1);
    pass.program.setUniform1f("s2", s2);
    pass.program.setUniform1f("s3", s3);
    pass.program.setUniform1f("s4", s4);
    pass.program.setUniform1f("s5", s5);
    pass.program.setUniform1f("s6", s6);
    pass.program.setUniform1f("s7", s7);
    pass.program.setUniform1f("s8", s8);
    pass.program.setUniform1f("s9", s9);
}
