/*
 * Sends the source of any stage but the vertex one through the fragment translator, handing on its
 * text and fault.
 */
#include "ofShaderWeb.h"

#include "ofGL.h"
#include "ofShaderTranslate.h"

std::string ofWebStageSource(unsigned type, const std::string& source, std::string& fault) {
    if (type == GL_VERTEX_SHADER) {
        fault = "a vertex program of its own is not taken on the web side, which gives the fixed vertex stage";
        return {};
    }
    ofTranslation translation = ofTranslateFragmentProgram(source);
    fault = std::move(translation.fault);
    // A member of a local is copied on return unless moved explicitly.
    return std::move(translation.text);
}
