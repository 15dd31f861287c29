/*
 * Runs an allocated pass once with its uniforms set, and moves pictures between memory and the GPU
 * as 32-bit RGBA floats. All of it needs a current GL context. runPassOnce fills missing inputs
 * with a black texture and returns a reference into the pass, so the pass must outlive its use.
 */
#include "passRun.h"

#include <algorithm>
#include <string>

#include "ofGL.h"
#include "passRegistry.h"
#include "passUniforms.h"

namespace {
constexpr int boundInputs = 2; // "tex0" and "tex1"

const ofTexture* givenInput(const std::vector<const ofTexture*>& inputs, int i) {
    return i < int(inputs.size()) ? inputs[size_t(i)] : nullptr;
}

// As a missing input is seen.
ofTexture opaqueBlackTexture(int width, int height) {
    ofFloatImage black{width, height, std::vector<float>(size_t(width) * size_t(height) * 4, 0.f)};
    for (size_t i = 3; i < black.rgba.size(); i += 4) black.rgba[i] = 1.f;
    return floatTexture(black);
}
} // namespace

ofTexture floatTexture(const ofFloatImage& image) {
    ofTexture texture;
    texture.allocate(image.width, image.height, GL_RGBA32F);
    texture.loadData(image.rgba.data(), image.width, image.height, GL_RGBA);
    return texture;
}

ofFloatImage readImage(const ofFbo& fbo) {
    ofFloatImage image;
    image.width = int(fbo.getWidth());
    image.height = int(fbo.getHeight());
    fbo.readPixels(image.rgba);
    return image;
}

const ofFbo& runPassOnce(ofxFXObject& pass, const std::vector<const ofTexture*>& inputs, const PassValues& values) {
    const int wanted = std::min(pass.inputCount, boundInputs);
    // Declared outside the loops because it must live until endProgram; one texture serves all the
    // missing inputs and is made only when there is one.
    ofTexture black;
    for (int i = 0; i < wanted; ++i)
        if (!givenInput(inputs, i) && !black.isAllocated()) black = opaqueBlackTexture(pass.width, pass.height);

    // Bound before the run, so the reference stays with the buffer that was the destination then,
    // wherever the pair points later.
    const ofFbo& rendered = *pass.outputPair.destination;
    pass.beginProgram();
    for (int i = 0; i < wanted; ++i) {
        const ofTexture* input = givenInput(inputs, i);
        pass.setTextureUniform("tex" + std::to_string(i), input ? *input : black, i);
    }
    const std::array<float, trackCount>& s = values.tracks;
    if (readsTracks(pass))
        setTrackUniforms(pass, values.time, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    else
        setFrameUniforms(pass, values.time);
    if (values.mouse) pass.program.setUniform2f("mouse", (*values.mouse)[0], (*values.mouse)[1]);
    pass.endProgram();
    return rendered;
}
