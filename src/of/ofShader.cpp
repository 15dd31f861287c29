/*
 * Compiles stage sources into one GL program, links it and sets its uniforms by name. Setting up a
 * stage creates the program on demand and attaches the shader; linkProgram() then makes the result
 * usable. The linked flag gates begin(), end() and the uniform lookups, which share a cache of
 * locations that lasts until the next link or unload.
 */
#include "ofShader.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "ofDataPath.h"
#include "ofGL.h"
#include "ofGLState.h"
#include "ofLog.h"
#if defined(__EMSCRIPTEN__)
#include "web/ofShaderWeb.h"
#endif

namespace {
const char* stageName(unsigned type) {
    return type == GL_VERTEX_SHADER     ? "GL_VERTEX_SHADER"
           : type == GL_FRAGMENT_SHADER ? "GL_FRAGMENT_SHADER"
                                        : "unknown";
}

// Binary mode keeps the bytes as they are. An empty file counts as read and gives empty text; text
// is untouched when the file can't be opened.
bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}
} // namespace

ofShader::~ofShader() { unload(); }

// Anything but the vertex type lands on the fragment stage, so callers must reject other types
// first.
unsigned& ofShader::stageShader(unsigned type) { return type == GL_VERTEX_SHADER ? vertexShader : fragmentShader; }

bool ofShader::setupShaderFromSource(unsigned type, std::string source) {
    if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
        ofLog(OF_LOG_ERROR, "ofShader", "setupShaderFromSource(): unknown stage " + std::to_string(type));
        return false;
    }
    if (!program) program = glCreateProgram();
    unsigned& shader = stageShader(type);
    if (shader) {
        // Detached first, because GL only marks an attached shader for deletion and would keep it
        // in the program.
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    shader = glCreateShader(type);
#if defined(__EMSCRIPTEN__)
    // The browser compiles the program as the web side translates it; what
    // the translation refuses is a compile fault of its own.
    std::string fault;
    const std::string translated = ofWebStageSource(type, source, fault);
    const char* text = translated.c_str();
#else
    const std::string fault;
    const char* text = source.c_str();
#endif
    // Starts false, so that a source refused by the web translation, which never reaches the
    // compiler, takes the same failure path as a compile error.
    GLint ok = GL_FALSE;
    if (fault.empty()) {
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    }
    if (!ok) {
        ofLog(OF_LOG_ERROR, "ofShader",
              std::string("setupShaderFromSource(): ") + stageName(type) + " failed to compile:\n" +
                  (fault.empty() ? ofGLInfoLog(shader, false) : fault));
    }
    // A stage that failed is still attached and its source kept: the text stays available from
    // getShaderSource(), and the next link fails instead of quietly going on without the stage.
    glAttachShader(program, shader);
    (type == GL_VERTEX_SHADER ? vertexSource : fragmentSource) = std::move(source);
    return ok == GL_TRUE;
}

bool ofShader::linkProgram() {
    // Linking may move uniforms to other locations, so cached ones are dropped even if this link
    // fails.
    uniformLocations.clear();
    linked = false;
    if (!program) {
        ofLog(OF_LOG_ERROR, "ofShader", "linkProgram(): no stage was set up");
        return false;
    }
#if defined(__EMSCRIPTEN__)
    // WebGL links only a program that has both stages, so one without a vertex stage of its own
    // gets the fixed one.
    if (!vertexShader) ofWebAttachFixedVertexStage(program);
#endif
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        ofLog(OF_LOG_ERROR, "ofShader", "linkProgram(): program failed to link:\n" + ofGLInfoLog(program, true));
        return false;
    }
    linked = true;
    return true;
}

// Without a living context the GL names are just forgotten, with no GL calls. Everything returns
// to its initial state, so the object can be set up again and a second unload() finds nothing to
// delete.
void ofShader::unload() {
    if (ofGLContextAlive()) {
        for (unsigned* shader : {&vertexShader, &fragmentShader}) {
            if (*shader) {
                if (program) glDetachShader(program, *shader);
                glDeleteShader(*shader);
            }
        }
        if (program) glDeleteProgram(program);
    }
    vertexShader = fragmentShader = program = 0;
    vertexSource.clear();
    fragmentSource.clear();
    uniformLocations.clear();
    linked = false;
}

bool ofShader::load(const std::string& baseName) {
    unload();
    bool any = false;
    for (unsigned type : {unsigned(GL_VERTEX_SHADER), unsigned(GL_FRAGMENT_SHADER)}) {
        const std::string path = ofToDataPath(baseName + (type == GL_VERTEX_SHADER ? ".vert" : ".frag"));
        std::string text;
        if (!readWholeFile(path, text)) {
            ofLog(OF_LOG_ERROR, "ofShader",
                  std::string("load(): could not read ") + stageName(type) + " from \"" + path + "\"");
            continue;
        }
        // The result can be ignored, since a stage that did not compile makes the link below fail.
        setupShaderFromSource(type, std::move(text));
        any = true;
    }
    // With neither file readable, linking is skipped and the shader stays unloaded. One file is
    // enough to try.
    return any && linkProgram();
}

std::string ofShader::getShaderSource(unsigned type) const {
    if (type == GL_VERTEX_SHADER) return vertexSource;
    if (type == GL_FRAGMENT_SHADER) return fragmentSource;
    return {};
}

void ofShader::begin() const {
    if (linked) glUseProgram(program);
}

void ofShader::end() const {
    // Binds no program rather than the earlier one, so begin() and end() pairs do not nest. An
    // unlinked shader leaves the current binding alone, as its begin() did.
    if (linked) glUseProgram(0);
}

int ofShader::getUniformLocation(std::string_view name) const {
    if (!linked) return -1;
    // The transparent hash lets a string_view be looked up without building a string; one is built
    // only on a miss, as GL needs the terminating null.
    auto found = uniformLocations.find(name);
    if (found != uniformLocations.end()) return found->second;
    const std::string key(name);
    const GLint location = glGetUniformLocation(program, key.c_str());
    // A location of -1 is stored too, so a name the program lacks is asked of GL just once per
    // link.
    uniformLocations.emplace(key, location);
    return location;
}

void ofShader::setUniform1f(std::string_view name, float value) const {
    const int location = getUniformLocation(name);
    // 0 is a valid location; only negative ones mean that the name is absent.
    if (location >= 0) glUniform1f(location, value);
}

void ofShader::setUniform2f(std::string_view name, float x, float y) const {
    const int location = getUniformLocation(name);
    if (location >= 0) glUniform2f(location, x, y);
}

void ofShader::setUniformTexture(std::string_view name, const ofTexture& texture, int unit) const {
    const int location = getUniformLocation(name);
    if (location < 0) return;
    texture.bind(unit);
    // The sampler takes the unit's index, not the texture's name: for unit 1 the value is 1. A
    // name the program lacks returns earlier, leaving the unit's binding untouched.
    glUniform1i(location, unit);
}
