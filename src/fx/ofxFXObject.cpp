/*
 * Renders a picture by running a fragment program over a quad, passCount times per update, with
 * two output buffers that trade places so each run can read the one before. The program's text
 * decides how many input buffers exist: compileProgram counts the texture names in it and rebuilds
 * those buffers when the count or size changes. Allocation therefore ends in a compile, and new
 * texts reach the working program only after a trial link. Callers fill the inputs first, then
 * call update, then read or draw the pair's destination buffer.
 */
#include "ofxFXObject.h"

#include <charconv>
#include <string_view>

#include "ofAppRunner.h"
#include "ofGL.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {
constexpr int32_t mostInputs = 10;

// The programmable renderer's vertex stage when neither the pass nor its
// defaults give one.
constexpr std::string_view builtInVersionLine = "#version 150\n";
// Joined directly after the version line, whose newline keeps the directive on a line of its own,
// as GLSL requires.
constexpr std::string_view builtInVertexBody =
    "void main(void) { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }";
static_assert(builtInVersionLine.size() == 13 && builtInVertexBody.size() == 75);

// prefix followed by index in decimal, written into buffer so that naming a
// uniform in a frame allocates nothing.
class indexedName {
public:
    indexedName(std::string_view prefix, int32_t index) {
        const size_t n = prefix.copy(text, sizeof text);
        const auto end = std::to_chars(text + n, text + sizeof text, index).ptr;
        length = size_t(end - text);
    }
    // The view points into this object and has no terminating zero, so it is good only while the
    // object lives: use it within the call that makes it.
    operator std::string_view() const { return {text, length}; }

private:
    char text[24];
    size_t length = 0;
};

// "tex0", "tex1", ... in a row, as plain substrings; "backbuffer" alone
// asks for one input buffer.
int32_t countInputs(const std::string& fragment) {
    // The count stops at the first gap: a text with tex0, tex1 and tex3 gives 2. Names in GLSL
    // comments count too.
    int32_t count = 0;
    while (count < mostInputs && fragment.find(indexedName("tex", count)) != std::string::npos) ++count;
    if (count == 0 && fragment.find("backbuffer") != std::string::npos) count = 1;
    return count;
}

bool fitsPass(const ofFbo& buffer, int32_t width, int32_t height) {
    return buffer.getWidth() == float(width) && buffer.getHeight() == float(height);
}

bool isInputIndex(int32_t index, int32_t inputCount) { return index >= 0 && index < inputCount; }

// -1 exactly stands for the pass's own size; anything else is taken as it is.
float orPassSize(float size, int32_t passSize) { return size == -1.f ? float(passSize) : size; }
} // namespace

ofxFXObject::ofxFXObject() = default;

ofxFXObject::~ofxFXObject() {
    // The input buffers go first, then the texts, the program and the pair.
    inputBuffers.reset();
}

ofTexture& ofxFXObject::getTexture() { return outputPair.destination->getTexture(); }

const ofTexture& ofxFXObject::getTexture() const { return outputPair.destination->getTexture(); }

void ofxFXObject::allocate(int32_t newWidth, int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    outputPair.allocate(width, height, internalFormat);
    // After the pair: the input buffers that this rebuilds take the new size.
    compileProgram();
}

// The format is stored first because the two-argument allocate builds the pair from it.
void ofxFXObject::allocate(int32_t newWidth, int32_t newHeight, int32_t newInternalFormat) {
    internalFormat = newInternalFormat;
    allocate(newWidth, newHeight);
}

bool ofxFXObject::loadForRenderer(std::string fixedName, std::string programmableName) {
    const std::string& name = ofIsGLProgrammableRenderer() ? programmableName : fixedName;
    return !name.empty() && loadFromFiles(name);
}

// The files are read through a throwaway shader, so a missing file leaves the working program and
// its texts alone. The name is remembered only once setSources has accepted the texts, which is
// what reload relies on.
bool ofxFXObject::loadFromFiles(std::string baseName) {
    std::string fragment;
    std::string vertex;
    {
        ofShader scratch;
        scratch.load(baseName);
        fragment = scratch.getShaderSource(GL_FRAGMENT_SHADER);
        vertex = scratch.getShaderSource(GL_VERTEX_SHADER);
    }
    if (fragment.empty() && vertex.empty()) {
        ofLog(OF_LOG_ERROR, "Could not load shader from file " + baseName);
        return false;
    }
    if (!setSources(std::move(fragment), std::move(vertex))) return false;
    fileBaseName = std::move(baseName);
    return true;
}

// False before any load has succeeded, and also when both texts read from the files equal those in
// use, since setSources then has nothing to do.
bool ofxFXObject::reload() { return !fileBaseName.empty() && loadFromFiles(fileBaseName); }

bool ofxFXObject::setSources(std::string fragment, std::string vertex) {
    if (fragment == fragmentSource && vertex == vertexSource) return false;
    bool links = false;
    {
        // A trial link on a program of its own, so that texts that fail
        // leave the working program alone.
        ofShader scratch;
        if (!fragment.empty()) scratch.setupShaderFromSource(GL_FRAGMENT_SHADER, fragment);
        if (!vertex.empty()) scratch.setupShaderFromSource(GL_VERTEX_SHADER, vertex);
        links = scratch.linkProgram();
    }
    if (!links) return false;
    // An empty text leaves its stage as it was.
    if (!fragment.empty()) fragmentSource = std::move(fragment);
    if (!vertex.empty()) vertexSource = std::move(vertex);
    return compileProgram();
}

bool ofxFXObject::compileProgram() {
    fillDefaultSources();
    const int32_t count = countInputs(fragmentSource);
    // The size test may index buffer 0 because it is reached only when count equals inputCount and
    // is above zero. If neither differs, the input buffers keep their pictures through a
    // recompile; going from two inputs to three drops them all.
    const bool rebuild = count != inputCount || (count > 0 && !fitsPass(inputBuffers[0], width, height));
    if (rebuild) {
        inputBuffers.reset();
        // inputCount and inputBuffers change together: the array holds exactly inputCount buffers,
        // and is null at 0, so an index checked against inputCount is enough.
        inputCount = count;
        if (inputCount > 0) inputBuffers = std::make_unique<ofFbo[]>(size_t(inputCount));
        for (int32_t j = 0; j < inputCount; ++j) allocateBuffer(inputBuffers[j], width, height, internalFormat);
    }
    program.unload();
    // The fragment stage is set up even when empty; its result, like the
    // vertex stage's, shows in the link.
    program.setupShaderFromSource(GL_FRAGMENT_SHADER, fragmentSource);
    if (!vertexSource.empty()) program.setupShaderFromSource(GL_VERTEX_SHADER, vertexSource);
    return program.linkProgram();
}

void ofxFXObject::fillDefaultSources() {
    const bool programmable = ofIsGLProgrammableRenderer();
    if (fragmentSource.empty()) fragmentSource = programmable ? programmableFragmentDefault : fixedFragmentDefault;
    if (!vertexSource.empty()) return;
    if (!programmable) {
        vertexSource = fixedVertexDefault;
        return;
    }
    vertexSource = programmableVertexDefault;
    if (vertexSource.empty()) {
        vertexSource = builtInVersionLine;
        vertexSource += builtInVertexBody;
    }
}

void ofxFXObject::allocateBuffer(ofFbo& buffer, int32_t bufferWidth, int32_t bufferHeight, int32_t bufferFormat) {
    buffer.allocate(bufferWidth, bufferHeight, bufferFormat, 0);
    // GL leaves the contents of new texture storage undefined, so a buffer is cleared before
    // anything can sample it.
    clearBuffer(buffer, 0);
}

void ofxFXObject::beginProgram() {
    outputPair.destination->begin();
    program.begin();
}

void ofxFXObject::endProgram() {
    drawQuad(-1, -1);
    endProgramWithoutQuad();
}

// Closes in the reverse order of beginProgram. It swaps once, so the picture just drawn is then
// the pair's source; getTexture and draw read the destination.
void ofxFXObject::endProgramWithoutQuad() {
    program.end();
    outputPair.destination->end();
    outputPair.swap();
}

void ofxFXObject::swapBuffers() { outputPair.swap(); }

// Uniforms go to the program in use, so call this between beginProgram and the end call, or from
// setExtraUniforms. During update units 0 to inputCount are taken: with two inputs, 3 is the first
// free one.
void ofxFXObject::setTextureUniform(std::string name, ofTexture texture, int32_t unit) {
    program.setUniformTexture(name, texture, unit);
}

void ofxFXObject::drawQuad(float quadWidth, float quadHeight) {
    // Texture coordinates are the positions in pixels.
    const float w = orPassSize(quadWidth, width);
    const float h = orPassSize(quadHeight, height);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(w, 0);
    glVertex3f(w, 0, 0);
    glTexCoord2f(w, h);
    glVertex3f(w, h, 0);
    glTexCoord2f(0, h);
    glVertex3f(0, h, 0);
    glEnd();
}

void ofxFXObject::draw(int32_t x, int32_t y, float drawWidth, float drawHeight) {
    const float w = orPassSize(drawWidth, width);
    const float h = orPassSize(drawHeight, height);
    ofPushStyle();
    ofEnableBlendMode(OF_BLENDMODE_ALPHA);
    outputPair.destination->draw(float(x), float(y), w, h);
    ofPopStyle();
}

void ofxFXObject::update() {
    ofPushStyle();
    ofSetColor(255, 255, 255, 255);
    // With buffers A (destination) and B and two runs: run 0 writes A reading B or input 0, run 1
    // writes B reading A, and the swap after the loop makes B the destination again.
    for (int32_t run = 0; run < passCount; ++run) {
        // The buffer this run opened is the one it closes, whatever
        // setExtraUniforms does to the pair.
        ofFbo& target = *outputPair.destination;
        target.begin();
        ofClear(0, 0, 0, 255);
        // With blending off the program's output replaces the pixels, alpha included.
        ofEnableBlendMode(OF_BLENDMODE_DISABLED);
        program.begin();
        const bool firstRunWithInput = run == 0 && inputCount >= 1;
        // Unit 0 belongs to the backbuffer, so input i sits on unit i + 1. In run 0 input 0 is
        // bound twice, as backbuffer and as tex0.
        program.setUniformTexture(
            "backbuffer", firstRunWithInput ? inputBuffers[0].getTexture() : outputPair.source->getTexture(), 0);
        for (int32_t i = 0; i < inputCount; ++i) {
            const ofFbo& input = inputBuffers[i];
            program.setUniformTexture(indexedName("tex", i), input.getTexture(), i + 1);
            program.setUniform2f(indexedName("size", i), input.getWidth(), input.getHeight());
        }
        program.setUniform1f("time", ofGetElapsedTimef());
        program.setUniform2f("size", float(width), float(height));
        program.setUniform2f("resolution", float(width), float(height));
        program.setUniform2f("mouse", float(ofGetMouseX()) / float(width), float(ofGetMouseY()) / float(height));
        // Comes last, with the program in use, so it can override the uniforms set above.
        setExtraUniforms();
        drawQuad(-1, -1);
        program.end();
        target.end();
        outputPair.swap();
    }
    // Undoes the last run's swap, so that getTexture and draw find the final run's output in the
    // destination.
    outputPair.swap();
    ofPopStyle();
}

void ofxFXObject::setInputTexture(ofTexture& texture, int32_t index) {
    // Must come before the index check and the buffer lookup, as allocating can replace the input
    // buffers. The pass takes both of the texture's dimensions: a 640 by 360 pass given an 800 by
    // 200 texture becomes 800 by 200.
    if (texture.getWidth() > float(width) || texture.getHeight() > float(height))
        allocate(int32_t(texture.getWidth()), int32_t(texture.getHeight()));
    if (!isInputIndex(index, inputCount)) return;
    ofFbo& input = inputBuffers[index];
    input.begin();
    ofPushStyle();
    ofClear(0, 0, 0, 0);
    ofSetColor(255);
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    // Drawn at its own size, not stretched; a smaller texture leaves the rest of the buffer
    // transparent.
    texture.draw(0, 0);
    ofPopStyle();
    input.end();
}

// Pair with endInput on the same index. Both ignore a bad index, which keeps the style and matrix
// stacks balanced. Don't call allocate or setSources in between, as they can destroy the open
// buffer.
void ofxFXObject::beginInput(int32_t index) {
    if (!isInputIndex(index, inputCount)) return;
    ofPushStyle();
    ofPushMatrix();
    inputBuffers[index].begin();
    ofClear(0, 0, 0, 0);
}

void ofxFXObject::endInput(int32_t index) {
    if (!isInputIndex(index, inputCount)) return;
    inputBuffers[index].end();
    ofPopMatrix();
    ofPopStyle();
}
