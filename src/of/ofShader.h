// ofShader: a GLSL program built from stage sources.
//
//   ofShader shader;
//   shader.setupShaderFromSource(GL_FRAGMENT_SHADER, text);
//   if (!shader.linkProgram()) ...;       // compiler and linker text logged
//   shader.begin();
//   shader.setUniform1f("time", t);        // undeclared names: ignored
//   shader.setUniformTexture("tex0", texture, 0);
//   shader.end();
//
// Every uniform of a program that is not linked is ignored, so callers never
// check. Uniform locations are looked up once per linked program and name.
// Setters act on the program that is bound, so call them between begin() and
// end().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ofTexture.h"

class ofShader {
public:
    ofShader() = default;
    ~ofShader();
    ofShader(const ofShader&) = delete;
    ofShader& operator=(const ofShader&) = delete;

    // type is GL_FRAGMENT_SHADER (0x8B30) or GL_VERTEX_SHADER (0x8B31); a
    // second call for the same stage replaces it. True when it compiled.
    bool setupShaderFromSource(unsigned type, std::string source);
    bool linkProgram();
    // Deletes the program and its stages, and forgets their sources.
    void unload();
    // Reads baseName + ".vert" and baseName + ".frag" from the data folder;
    // a missing file is logged and that stage left out. True when linked.
    bool load(const std::string& baseName);

    // The text given for a stage, empty when it has none.
    std::string getShaderSource(unsigned type) const;
    bool isLoaded() const { return linked; }
    unsigned getProgram() const { return program; }

    void begin() const;
    void end() const;
    void setUniform1f(std::string_view name, float value) const;
    void setUniform2f(std::string_view name, float x, float y) const;
    // Binds the texture on that unit and points the sampler at it.
    void setUniformTexture(std::string_view name, const ofTexture& texture, int unit) const;
    // -1 for a name the program does not use, and when it is not linked.
    int getUniformLocation(std::string_view name) const;

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    unsigned& stageShader(unsigned type);

    unsigned program = 0;
    unsigned vertexShader = 0;
    unsigned fragmentShader = 0;
    std::string vertexSource;
    std::string fragmentSource;
    bool linked = false;
    // Filled on first use of each name; cleared whenever the program relinks.
    mutable std::unordered_map<std::string, int, NameHash, std::equal_to<>> uniformLocations;
};
