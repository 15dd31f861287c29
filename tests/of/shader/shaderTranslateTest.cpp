// The translation of desktop fragment programs into GLSL ES 3.00
// (ofShaderTranslate.h): what each construct becomes, what is refused and
// why, and that what comes out compiles, checked by a real GLSL ES 3.00
// compiler (Mesa's, through ARB_ES3_compatibility) rather than by reading
// the text alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "ofGL.h"
#include "ofShaderTranslate.h"
#include "passRegistry.h"

namespace {
// A shader of the text, compiled; fault gets the compiler's log when it
// does not compile.
GLuint compileShader(GLenum type, std::string_view text, std::string& fault) {
    // The caller owns the shader returned, whether it compiled or not, and must delete it. A GL
    // context has to be current.
    const GLuint shader = glCreateShader(type);
    const char* lines = text.data();
    // A string_view need not end in a zero, so GL is given the length and reads no further than
    // the view.
    const GLint length = GLint(text.size());
    glShaderSource(shader, 1, &lines, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // GL cuts the log to the buffer, terminator included, so at most 4095 characters of a long log
    // survive.
    std::string log(4096, '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    // Assigning from c_str() stops at the first zero and so drops the unused rest of the buffer. A
    // program that compiles with warnings still gives an empty fault, which is what the tests
    // compare with.
    fault = ok ? "" : log.c_str();
    return shader;
}

// The compiler's verdict on an ES 3.00 fragment program: empty when it
// compiles, its log otherwise.
std::string compileFault(const std::string& text) {
    std::string fault;
    // The fault is filled before the delete runs, and the shader is attached to no program, so it
    // is freed at once.
    glDeleteShader(compileShader(GL_FRAGMENT_SHADER, text, fault));
    return fault;
}

bool compilesES3() { return epoxy_has_gl_extension("GL_ARB_ES3_compatibility"); }

// The translated program without its header, up to "#line 1".
std::string body(const std::string& translated) {
    // The header has to be cut off because it has a #version line of its own, which would trip
    // rows such as Version120 that forbid that word. Without the mark the whole text comes back,
    // header included.
    const std::string mark = "#line 1\n";
    const size_t at = translated.find(mark);
    return at == std::string::npos ? translated : translated.substr(at + mark.size());
}

// One row of the table of accepted programs. The name becomes part of the test's name, so it must
// be unique and hold only letters and digits.
struct Kept {
    const char* name;
    const char* program;
    const char* bodyHas;   // in the translated body
    // Searched for as plain text, comments included: CommentsKept therefore can't forbid
    // gl_TexCoord, which its own comment keeps.
    const char* bodyLacks; // nowhere in the translated body
};

const Kept kept[] = {
    {"Version120", "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n", "\nvoid main() { ofWebFragColor",
     "#version"},
    {"Version110", "#version 110\nvoid main() { gl_FragColor = vec4(1.0); }\n", "ofWebFragColor = vec4", "110"},
    {"NoVersion", "void main() { gl_FragColor = vec4(0.5); }\n", "ofWebFragColor = vec4(0.5)", "gl_FragColor"},
    {"Texture2D", "uniform sampler2D t;\nvoid main() { gl_FragColor = texture2D(t, vec2(0.5)); }\n",
     "texture(t, vec2(0.5))", "texture2D"},
    {"TexCoordZero", "uniform sampler2D t;\nvoid main() { gl_FragColor = texture2D(t, gl_TexCoord[0].st); }\n",
     "texture(t, ofWebTexCoord0.st)", "gl_TexCoord"},
    {"TexCoordZeroSpaced", "void main() { gl_FragColor = gl_TexCoord [ 0 ]; }\n", "= ofWebTexCoord0;", "gl_TexCoord"},
    {"Color", "void main() { gl_FragColor = gl_Color * 0.5; }\n", "ofWebColor * 0.5", "gl_Color"},
    {"Varying", "varying vec2 position;\nvoid main() { gl_FragColor = vec4(position, 0.0, 1.0); }\n",
     "in vec2 position;", "varying"},
    {"CommentsKept",
     "// texture2D gl_FragColor varying\n/* gl_TexCoord[3]\n attribute */\nvoid main() { gl_FragColor = vec4(1.0); }\n",
     "// texture2D gl_FragColor varying\n/* gl_TexCoord[3]\n attribute */\n", "ofWebColor"},
    {"Numbers", "void main() { gl_FragColor = vec4(1e-15, .5, 2.5E+3, 0.600000024); }\n",
     "vec4(1e-15, .5, 2.5E+3, 0.600000024)", "ofWeb ."},
    {"Directives", "#define SCALE 2.0\n#ifdef SCALE\nvoid main() { gl_FragColor = vec4(SCALE); }\n#endif\n",
     "#define SCALE 2.0\n#ifdef SCALE\n", "#version 1"},
    {"DefineBodies",
     "#define OUT gl_FragColor\n#define SAMPLE(t, p) texture2D(t, p) * gl_Color\nuniform sampler2D s;\n"
     "void main() { OUT = SAMPLE(s, gl_TexCoord[0].st); }\n",
     "#define OUT ofWebFragColor\n#define SAMPLE(t, p) texture(t, p) * ofWebColor\n", "gl_"},
    {"ArraysAndLoops",
     "const float c[3] = float[3](0.0, 0.5, 1.0);\nuniform float n;\n"
     "void main() { float s = 0.0; for (float i = 0.0; i < n; i += 1.0) s += c[int(i) % 3];"
     " gl_FragColor = vec4(s); }\n",
     "float[3](0.0, 0.5, 1.0)", "texture"},
    {"KeptBuiltIns",
     "void main() { gl_FragColor = vec4(gl_FragCoord.xy, gl_FrontFacing ? 1.0 : 0.0, 1.0); gl_FragDepth = 0.5; }\n",
     "gl_FragCoord.xy, gl_FrontFacing", "ofWebTexCoord0."},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Kept.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Kept& c, std::ostream* out) { *out << c.name; }

class KeptConstruct : public testing::TestWithParam<Kept> {};

// The checks go from the cheapest to the one that needs the driver: no fault, then the text, then
// a real compile.
TEST_P(KeptConstruct, BecomesGlslEs300ThatCompiles) {
    const Kept& c = GetParam();
    const ofTranslation t = ofTranslateFragmentProgram(c.program);
    ASSERT_EQ(t.fault, "");
    // rfind from position 0 can match only at the very start, so this is a "starts with" test.
    // GLSL ES 3.00 needs its #version on the first line.
    EXPECT_EQ(t.text.rfind("#version 300 es\n", 0), 0u) << t.text;
    const std::string translatedBody = body(t.text);
    EXPECT_NE(translatedBody.find(c.bodyHas), std::string::npos) << translatedBody;
    EXPECT_EQ(translatedBody.find(c.bodyLacks), std::string::npos) << translatedBody;
    // Every line of the program is still on its own line number.
    EXPECT_EQ(std::count(translatedBody.begin(), translatedBody.end(), '\n'),
              std::count(c.program, c.program + std::char_traits<char>::length(c.program), '\n'));
    // The skip comes after the text checks so that they run on every driver; a failure recorded
    // above still counts.
    if (!compilesES3()) GTEST_SKIP() << "the driver does not compile GLSL ES 3.00";
    EXPECT_EQ(compileFault(t.text), "") << t.text;
}

INSTANTIATE_TEST_SUITE_P(Table, KeptConstruct, testing::ValuesIn(kept),
                         [](const testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    const char* program;
    const char* faultHas;
};

const Refused refused[] = {
    {"Version130", "#version 130\nvoid main() {}\n", "line 1: #version 130"},
    {"Version330", "#version 330 core\nvoid main() {}\n", "#version 330core is not translated"},
    {"VersionAfterCode", "float x;\n#version 120\nvoid main() {}\n", "line 2: #version must come before"},
    {"Extension", "#version 120\n#extension GL_ARB_texture_rectangle : enable\nvoid main() {}\n",
     "line 2: #extension is not translated"},
    {"TexCoordOne", "void main() { gl_FragColor = gl_TexCoord[1]; }\n", "index 0 only"},
    {"TexCoordVariable", "uniform int i;\nvoid main() { gl_FragColor = gl_TexCoord[i]; }\n", "line 2: gl_TexCoord"},
    {"FragData", "void main() { gl_FragData[0] = vec4(1.0); }\n", "gl_FragData"},
    {"Attribute", "attribute vec4 p;\nvoid main() {}\n", "attribute"},
    {"RectangleSampler", "uniform sampler2DRect t;\nvoid main() { gl_FragColor = texture2DRect(t, vec2(0.0)); }\n",
     "sampler2DRect has no match"},
    {"NameTexture", "uniform sampler2D texture;\nvoid main() { gl_FragColor = texture2D(texture, vec2(0.0)); }\n",
     "the name texture is taken"},
    {"NameSample", "void main() { float sample = 1.0; gl_FragColor = vec4(sample); }\n", "the name sample is taken"},
    {"TranslationsOwnName", "float ofWebFragColor;\nvoid main() {}\n", "the translation's own"},
    {"DefineBodyFixedMatrix", "#define M gl_ModelViewMatrix\nvoid main() { gl_FragColor = M[0]; }\n",
     "line 1: gl_ModelViewMatrix is not given by the web side"},
    {"DefineName", "#define texture(s) s\nvoid main() {}\n", "line 1: the name texture is taken"},
    {"FixedMatrix", "void main() { gl_FragColor = gl_ModelViewMatrix[0]; }\n",
     "gl_ModelViewMatrix is not given by the web side"},
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

class RefusedConstruct : public testing::TestWithParam<Refused> {};

TEST_P(RefusedConstruct, IsACompileFaultThatSaysWhy) {
    const Refused& c = GetParam();
    const ofTranslation t = ofTranslateFragmentProgram(c.program);
    // A refused program yields no text at all, so a half-translated one can't reach a compiler.
    EXPECT_EQ(t.text, "");
    EXPECT_NE(t.fault.find(c.faultHas), std::string::npos) << t.fault;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedConstruct, testing::ValuesIn(refused),
                         [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(PassPrograms, EachOfTheSixTranslatesAndCompilesAsGlslEs300) {
    // Stops here on a wrong count, since an empty registry would pass the loop without checking
    // anything. Adding or removing a pass means changing this number.
    ASSERT_EQ(passNames().size(), 6u);
    for (const std::string& name : passNames()) {
        const std::unique_ptr<ofxFXObject> pass = makePass(name);
        ASSERT_TRUE(pass) << name;
        // The source is read straight after makePass, so a pass must have it set by then.
        const ofTranslation t = ofTranslateFragmentProgram(pass->fragmentSource);
        EXPECT_EQ(t.fault, "") << name;
        // A condition rather than a skip, so that the remaining passes are still translated on a
        // driver that can't compile them.
        if (compilesES3()) {
            EXPECT_EQ(compileFault(t.text), "") << name;
        }
    }
}

TEST(FixedVertexStage, CompilesAsGlslEs300) {
    if (!compilesES3()) GTEST_SKIP() << "the driver does not compile GLSL ES 3.00";
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    const std::string text(ofWebFixedVertexProgram());
    const char* lines = text.c_str();
    // With no lengths given GL reads up to the terminating zero, which is why the program is first
    // copied into a std::string.
    glShaderSource(shader, 1, &lines, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    glDeleteShader(shader);
    EXPECT_EQ(ok, GL_TRUE);
}

// The stand-in's two programs link, and every name the web side's GL looks
// up in them is one they declare and use.
TEST(FixedStages, LinkAndDeclareEveryNameTheWebSideLooksUp) {
    if (!compilesES3()) GTEST_SKIP() << "the driver does not compile GLSL ES 3.00";
    const GLuint program = glCreateProgram();
    // Both pairs must have the same type, or the braced list can't be deduced.
    for (const auto& [type, text] : {std::pair{GL_VERTEX_SHADER, ofWebFixedVertexProgram()},
                                     std::pair{GL_FRAGMENT_SHADER, ofWebFixedFragmentProgram()}}) {
        std::string fault;
        const GLuint shader = compileShader(type, text, fault);
        EXPECT_EQ(fault, "") << text;
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion here; it lives on until the program is
        // deleted.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // Locations exist only after a successful link, and 0 is a valid one. A name that is misspelt,
    // or declared but unused and so dropped by the linker, gives -1.
    for (const char* attribute : {ofWebPositionAttribute, ofWebTexCoordAttribute})
        EXPECT_GE(glGetAttribLocation(program, attribute), 0) << attribute;
    for (const char* uniform : {ofWebMatrixUniform, ofWebColorUniform, ofWebTextureUniform, ofWebTexturingUniform})
        EXPECT_GE(glGetUniformLocation(program, uniform), 0) << uniform;
    glDeleteProgram(program);
}
} // namespace
