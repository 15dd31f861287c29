// ofxFXObject: one fragment program run over a full-size quad into its own
// ping-pong pair, handed on as a texture.
//
//   class MyPass : public ofxFXObject {
//   public:
//       MyPass() { internalFormat = GL_RGBA32F; fragmentSource = "..."; }
//   };
//   MyPass pass;
//   pass.allocate(1280, 720);                // pair, input buffers, program
//   pass.beginProgram();
//   pass.setTextureUniform("tex0", other.getTexture(), 0);
//   pass.program.setUniform1f("time", t);
//   pass.endProgram();                       // quad, unbind, swap
//   pass.draw(0, 0);
//
// The program's text decides the number of input buffers: "tex0", "tex1", ...
// in a row, or one for "backbuffer" alone. A program that fails to compile is
// logged and the pass still runs every step, its uniforms ignored; texts that
// do not link in setSources() leave the working program in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ofBaseHasTexture.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "ofxSwapBuffer.h"

class ofxFXObject : public ofBaseHasTexture {
public:
    ofxFXObject();
    ~ofxFXObject() override;

    ofTexture& getTexture() override;
    const ofTexture& getTexture() const override;
    void setUseTexture(bool) override {}
    bool isUsingTexture() const override { return true; }
    virtual void allocate(int32_t width, int32_t height);
    virtual void allocate(int32_t width, int32_t height, int32_t internalFormat);
    virtual bool loadForRenderer(std::string fixedName, std::string programmableName);
    virtual bool loadFromFiles(std::string baseName);
    virtual bool reload();
    virtual bool setSources(std::string fragment, std::string vertex);
    virtual bool compileProgram();
    virtual void setInputTexture(ofTexture& texture, int32_t index);
    virtual void beginInput(int32_t index);
    virtual void endInput(int32_t index);
    virtual void update();
    virtual void setExtraUniforms() {}
    virtual void allocateBuffer(ofFbo& buffer, int32_t width, int32_t height, int32_t internalFormat);
    virtual void drawQuad(float width, float height);

    void fillDefaultSources();
    void beginProgram();
    void endProgram();
    // endProgram() but for the quad: the run renders nothing, and every
    // binding, uniform and swap is as if it had. For a caller that knows
    // nothing will read what the run would have rendered.
    void endProgramWithoutQuad();
    void draw(int32_t x = -1, int32_t y = -1, float width = -1, float height = -1);
    void setTextureUniform(std::string name, ofTexture texture, int32_t unit);
    void swapBuffers();

    int32_t passCount = 1; // runs of the program per update()
    ofxSwapBuffer outputPair;
    std::unique_ptr<ofFbo[]> inputBuffers; // exactly inputCount framebuffers, null when 0
    ofShader program;
    int32_t inputCount = 0;          // 0..10, derived from fragmentSource by compileProgram
    int32_t internalFormat = 0x1908; // GL_RGBA; every framebuffer of the pass
    int32_t width = 0;
    int32_t height = 0;
    std::string fileBaseName; // last base name loaded with success
    std::string fragmentSource;
    std::string vertexSource; // empty: no vertex stage of its own
    std::string fixedFragmentDefault;
    std::string fixedVertexDefault;
    std::string programmableVertexDefault;
    std::string programmableFragmentDefault;
};
