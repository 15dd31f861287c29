// ofShaderTranslate: a desktop fragment program (GLSL 1.10/1.20, as the
// passes write them) rewritten as GLSL ES 3.00 for WebGL 2.
//
//   ofTranslation t = ofTranslateFragmentProgram(text);
//   if (!t.fault.empty()) ...;      // a compile fault, in words
//   glShaderSource(..., t.text);    // what the browser compiles
//
// The translation is word by word, outside comments; lines keep their
// numbers, so the browser's compile messages point at the pass's own lines.
//   #version 110 / 120 (or none)    -> #version 300 es, with highp float and
//                                      int (the desktop's float is 32-bit)
//   texture2D(                      -> texture(
//   gl_FragColor                    -> ofWebFragColor, declared "out vec4"
//   gl_TexCoord[0]                  -> ofWebTexCoord0, declared "in vec4":
//                                      what the desktop's fixed vertex stage
//                                      gives, the quad's texture coordinates
//   gl_Color                        -> ofWebColor, declared "in vec4": the
//                                      current colour, as the fixed stage
//                                      passes it
//   varying                         -> in
// Refused, each with its reason (no translation that only might be right):
//   another #version; #extension; gl_TexCoord with any index but a literal
//   0; gl_FragData; attribute; the rectangle and 1D/3D/shadow samplers of
//   the desktop; a name of the program's own that GLSL ES 3.00 takes for
//   itself (texture, sample, ...) or that the translation uses (ofWeb...).
// The vertex stage is not translated: the web side supplies the fixed one
// (ofWebFixedVertexProgram), and a pass's own vertex program is refused.
// The web side's GL (web/ofGLWeb.h) compiles and links these once.
#pragma once

#include <string>
#include <string_view>

struct ofTranslation {
    std::string text;  // the GLSL ES 3.00 program; empty on a fault
    std::string fault; // empty when translated
};

ofTranslation ofTranslateFragmentProgram(std::string_view source);

// The desktop's fixed-function stages as the web side stands in for them,
// named by the constants below. The vertex program: position through the
// projection and model-view matrices, the texture coordinates and the
// colour passed on; every program links with it. The fragment program, for
// draws without a program of their own: the colour, times the bound 2D
// texture while texturing is on, as the fixed pipeline did for the
// project.
std::string_view ofWebFixedVertexProgram();
std::string_view ofWebFixedFragmentProgram();
constexpr const char* ofWebPositionAttribute = "ofWebVertex";
constexpr const char* ofWebTexCoordAttribute = "ofWebTexCoord";
constexpr const char* ofWebMatrixUniform = "ofWebModelViewProjection";
constexpr const char* ofWebColorUniform = "ofWebCurrentColor";
constexpr const char* ofWebTextureUniform = "ofWebTexture";
constexpr const char* ofWebTexturingUniform = "ofWebTexturing";
