/*
 * Keeps fixed-function state in memory and turns each glBegin()/glEnd() batch of quads into one
 * WebGL draw. The matrix, colour and texture-coordinate calls change only variables here;
 * ofWebEnd() reads them, uploads the corners as triangles and sets the uniforms that
 * ofWebLinkProgram() looked up. The uniform setters check types against those same records, for
 * the program ofWebUseProgram() last noted. The macro has to stand before the include: it keeps
 * the header from renaming GL calls here, so that glEnable() inside ofWebEnable() reaches GL and
 * not itself.
 */
#define OF_WEB_GL_IMPLEMENTATION
#include "ofGLWeb.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ofGLState.h"
#include "ofLog.h"
#include "ofPlatformFailure.h"
#include "ofShaderTranslate.h"

namespace {
using Matrix = std::array<GLfloat, 16>; // column-major, as GL keeps them

constexpr Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The current matrix is held apart from the saved ones, so there is one to read even when nothing
// has been pushed.
struct MatrixStack {
    Matrix top = identity;
    std::vector<Matrix> below;
};
MatrixStack projection;
MatrixStack modelView;
MatrixStack* current = &modelView;

GLfloat color[4] = {1, 1, 1, 1};
bool texturing = false;
GLuint programInUse = 0;

// One vertex as glEnd() hands it to the vertex stage.
struct Vertex {
    GLfloat position[4];
    GLfloat texCoord[4];
};
// Corners since the last glBegin(), four to a quad, not yet split into triangles.
std::vector<Vertex> corners;
GLfloat texCoord[2] = {0, 0};
GLenum primitive = 0;

GLuint vertexArray = 0;
GLuint vertexBuffer = 0;
GLuint fixedProgram = 0;

// What a linked program's uniforms are, for the draw and for the setters'
// check of types.
struct ProgramUniforms {
    // -1 is GL's answer for a uniform the program does not have; ofWebEnd() skips those.
    GLint matrix = -1;
    GLint color = -1;
    GLint texture = -1;
    GLint texturing = -1;
    std::map<GLint, GLenum> types;
};
std::map<GLuint, ProgramUniforms> uniformsOf;

// Gives a times b, so b acts on a vertex first. With column-major storage the x translation m[12]
// is a[0]*b[12] + a[4]*b[13] + a[8]*b[14] + a[12]*b[15].
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            GLfloat sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            m[column * 4 + row] = sum;
        }
    return m;
}

void readUniforms(GLuint program) {
    ProgramUniforms found;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        std::string key = name;
        // GL reports an array under its first element, so "weights[0]" is looked up as "weights";
        // both name the same location.
        if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0) key.resize(key.size() - 3);
        const GLint location = glGetUniformLocation(program, key.c_str());
        found.types[location] = type;
    }
    found.matrix = glGetUniformLocation(program, ofWebMatrixUniform);
    found.color = glGetUniformLocation(program, ofWebColorUniform);
    found.texture = glGetUniformLocation(program, ofWebTextureUniform);
    found.texturing = glGetUniformLocation(program, ofWebTexturingUniform);
    uniformsOf[program] = std::move(found);
}

// A program with no record passes, which leaves the check to GL. With a record, a location it does
// not list, such as -1, is refused and the setter does nothing.
bool typeFits(GLint location, GLenum wanted) {
    const auto program = uniformsOf.find(programInUse);
    if (program == uniformsOf.end()) return true;
    const auto type = program->second.types.find(location);
    if (type == program->second.types.end()) return false;
    // glUniform1i() also sets booleans and chooses a sampler's texture unit, so an int fits all
    // three types.
    if (wanted == GL_INT) return type->second == GL_INT || type->second == GL_BOOL || type->second == GL_SAMPLER_2D;
    return type->second == wanted;
}

// The stand-in for the desktop's fixed-function stages, built once for the
// page's life. A browser that cannot build it cannot draw the piece at all.
[[noreturn]] void standInFailure(const std::string& what, const std::string& log) {
    ofPlatformFailure("This browser's WebGL 2 cannot build what stands in for fixed-function drawing: " + what +
                      (log.empty() ? "." : " (" + log + ")."));
}

GLuint compileStage(GLenum type, std::string_view text) {
    const GLuint shader = glCreateShader(type);
    const char* lines = text.data();
    // A string_view need not end in a null character, so GL is given the length.
    const GLint length = GLint(text.size());
    glShaderSource(shader, 1, &lines, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled)
        standInFailure(type == GL_VERTEX_SHADER ? "its vertex stage does not compile"
                                                : "its fragment program does not compile",
                       ofGLInfoLog(shader, false));
    return shader;
}

// One compiled stage serves every program: a shader may be attached to
// many, and the context lives as long as the page.
GLuint fixedVertexStage() {
    static const GLuint vertex = compileStage(GL_VERTEX_SHADER, ofWebFixedVertexProgram());
    return vertex;
}

GLuint makeFixedProgram() {
    const GLuint program = glCreateProgram();
    const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, ofWebFixedFragmentProgram());
    glAttachShader(program, fixedVertexStage());
    glAttachShader(program, fragment);
    // Linking through the wrapper binds the attribute locations and records the uniforms that
    // ofWebEnd() looks up for this program too.
    ofWebLinkProgram(program);
    // The attached fragment shader lives on until the program lets go of it. The vertex stage is
    // not deleted here, because other programs attach the same one.
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) standInFailure("its program does not link", ofGLInfoLog(program, true));
    return program;
}

// Runs at the first glEnd() that draws, when a context must be current; a nonzero vertexArray
// marks the work as done.
void ensureBuffers() {
    if (vertexArray) return;
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray(0);
    // The pointer calls record the buffer bound at that moment, so vertexBuffer is bound first.
    // Locations 0 and 1 are those ofWebLinkProgram() binds. A vertex is eight floats, 32 bytes,
    // with texCoord at byte 16.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, texCoord)));
    glBindVertexArray(0);
    fixedProgram = makeFixedProgram();
}

// The quads as two triangles each, 0-1-2 and 0-2-3, as the desktop's
// rasteriser splits them.
std::vector<Vertex> asTriangles() {
    std::vector<Vertex> triangles;
    // Corners short of a full quad are dropped: six corners give one quad, six vertices out.
    // Adding to q, not subtracting from the size, keeps the unsigned test right for an empty list.
    for (size_t q = 0; q + 3 < corners.size(); q += 4)
        for (size_t i : {0, 1, 2, 0, 2, 3}) triangles.push_back(corners[q + i]);
    return triangles;
}
} // namespace

// Any mode but GL_PROJECTION selects the model-view stack.
void ofWebMatrixMode(GLenum mode) { current = mode == GL_PROJECTION ? &projection : &modelView; }
void ofWebLoadIdentity() { current->top = identity; }

void ofWebLoadMatrixf(const GLfloat* m) {
    for (int i = 0; i < 16; ++i) current->top[size_t(i)] = m[i];
}

// Maps the box onto -1..1. With l = 0 and r = 64, o[0] is 2/64 and o[12] is -1, so x = 0 lands on
// -1 and x = 64 on 1. The result multiplies the current matrix, so glLoadIdentity() comes first
// where a fresh projection is wanted.
void ofWebOrtho(double l, double r, double b, double t, double n, double f) {
    Matrix o = identity;
    o[0] = GLfloat(2 / (r - l));
    o[5] = GLfloat(2 / (t - b));
    o[10] = GLfloat(-2 / (f - n));
    o[12] = GLfloat(-(r + l) / (r - l));
    o[13] = GLfloat(-(t + b) / (t - b));
    o[14] = GLfloat(-(f + n) / (f - n));
    current->top = product(current->top, o);
}

void ofWebPushMatrix() { current->below.push_back(current->top); }

void ofWebPopMatrix() {
    // A pop without a push is logged and leaves the current matrix as it was.
    if (current->below.empty()) {
        ofLog(OF_LOG_ERROR, "ofGLWeb", "glPopMatrix(): the matrix stack is empty");
        return;
    }
    current->top = current->below.back();
    current->below.pop_back();
}

void ofWebColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    color[0] = r / 255.f;
    color[1] = g / 255.f;
    color[2] = b / 255.f;
    color[3] = a / 255.f;
}

void ofWebBegin(GLenum mode) {
    primitive = mode;
    corners.clear();
}

// Kept until the next call, even across glBegin(), so it must come before the glVertex3f() it
// belongs to.
void ofWebTexCoord2f(GLfloat s, GLfloat t) {
    texCoord[0] = s;
    texCoord[1] = t;
}

void ofWebVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    corners.push_back({{x, y, z, 1}, {texCoord[0], texCoord[1], 0, 1}});
}

void ofWebEnd() {
    if (primitive != GL_QUADS) {
        ofLog(OF_LOG_ERROR, "ofGLWeb", "glEnd(): only GL_QUADS are drawn on the web side");
        return;
    }
    // Must precede the choice of program, since it is what fills in fixedProgram.
    ensureBuffers();
    const GLuint program = programInUse ? programInUse : fixedProgram;
    const ProgramUniforms& uniforms = uniformsOf[program];
    const std::vector<Vertex> triangles = asTriangles();
    if (program != programInUse) glUseProgram(program);
    // Matrices and colour are read here, not at each vertex, so one batch has one transform and
    // one colour.
    const Matrix mvp = product(projection.top, modelView.top);
    if (uniforms.matrix >= 0) glUniformMatrix4fv(uniforms.matrix, 1, GL_FALSE, mvp.data());
    if (uniforms.color >= 0) glUniform4fv(uniforms.color, 1, color);
    if (uniforms.texture >= 0) glUniform1i(uniforms.texture, 0);
    if (uniforms.texturing >= 0) glUniform1i(uniforms.texturing, texturing ? 1 : 0);
    glBindVertexArray(vertexArray);
    // The vertex array does not keep the GL_ARRAY_BUFFER binding that glBufferData() writes
    // through, so it is bound again. The attribute pointers stay valid, as the buffer object is
    // the same.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(triangles.size() * sizeof(Vertex)), triangles.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(triangles.size()));
    glBindVertexArray(0);
    // The two differ only when no program was in use, so this puts back 0.
    if (program != programInUse) glUseProgram(programInUse);
}

void ofWebEnable(GLenum cap) {
    // WebGL has no such switch, so both targets share one flag, which reaches the shader as a
    // uniform in ofWebEnd().
    if (cap == GL_TEXTURE_2D || cap == GL_TEXTURE_RECTANGLE_ARB)
        texturing = true;
    else
        glEnable(cap);
}

void ofWebDisable(GLenum cap) {
    if (cap == GL_TEXTURE_2D || cap == GL_TEXTURE_RECTANGLE_ARB)
        texturing = false;
    else
        glDisable(cap);
}

void ofWebGetFloatv(GLenum name, GLfloat* values) {
    const Matrix* m = name == GL_PROJECTION_MATRIX  ? &projection.top
                      : name == GL_MODELVIEW_MATRIX ? &modelView.top
                                                    : nullptr;
    if (!m) return glGetFloatv(name, values);
    for (int i = 0; i < 16; ++i) values[i] = (*m)[size_t(i)];
}

void ofWebAttachFixedVertexStage(GLuint program) { glAttachShader(program, fixedVertexStage()); }

void ofWebUseProgram(GLuint program) {
    programInUse = program;
    glUseProgram(program);
}

void ofWebLinkProgram(GLuint program) {
    // Attribute locations take effect at the link, so binding them afterwards would leave this one
    // unchanged.
    glBindAttribLocation(program, 0, ofWebPositionAttribute);
    glBindAttribLocation(program, 1, ofWebTexCoordAttribute);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked)
        readUniforms(program);
    else
        uniformsOf.erase(program);
}

void ofWebUniform1f(GLint location, GLfloat v) {
    if (typeFits(location, GL_FLOAT)) glUniform1f(location, v);
}

void ofWebUniform2f(GLint location, GLfloat x, GLfloat y) {
    if (typeFits(location, GL_FLOAT_VEC2)) glUniform2f(location, x, y);
}

void ofWebUniform1i(GLint location, GLint v) {
    if (typeFits(location, GL_INT)) glUniform1i(location, v);
}

void ofWebPixelFormat(int internalFormat, GLenum& format, GLenum& type) {
    switch (internalFormat) {
    case GL_RGB8:
    case GL_RGB:
        format = GL_RGB;
        type = GL_UNSIGNED_BYTE;
        break;
    case GL_RGBA8:
    case GL_RGBA:
        format = GL_RGBA;
        type = GL_UNSIGNED_BYTE;
        break;
    case GL_LUMINANCE:
        format = GL_LUMINANCE;
        type = GL_UNSIGNED_BYTE;
        break;
    // Full and half floats share an answer, so a format swapped by ofWebTextureFormat() still
    // takes 32-bit float data, which GL converts.
    case GL_RGB32F:
    case GL_RGB16F:
        format = GL_RGB;
        type = GL_FLOAT;
        break;
    default:
        format = GL_RGBA;
        type = GL_FLOAT;
        break;
    }
}

namespace {
// Read at each ofWebTextureFormat() call, so it has to be set before the textures it should affect
// are made.
bool halfFloatBuffers = false;
} // namespace

void ofWebSetHalfFloatBuffers(bool half) { halfFloatBuffers = half; }

int ofWebTextureFormat(int internalFormat) {
    if (!halfFloatBuffers) return internalFormat;
    switch (internalFormat) {
    case GL_R32F: return GL_R16F;
    case GL_RG32F: return GL_RG16F;
    case GL_RGB32F: return GL_RGB16F;
    case GL_RGBA32F: return GL_RGBA16F;
    default: return internalFormat;
    }
}
