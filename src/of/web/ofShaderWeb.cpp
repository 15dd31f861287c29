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
    return std::move(translation.text);
}

void ofWebAttachFixedVertexStage(unsigned program) {
    // One compiled stage serves every program: a shader may be attached to
    // many, and the context lives as long as the page.
    static const GLuint vertex = [] {
        const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        const std::string text(ofWebFixedVertexProgram());
        const char* lines = text.c_str();
        glShaderSource(shader, 1, &lines, nullptr);
        glCompileShader(shader);
        return shader;
    }();
    glAttachShader(program, vertex);
}
