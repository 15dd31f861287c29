// ofGLWeb: the GL of the web side, WebGL 2 through Emscripten's OpenGL ES 3
// headers, with the few calls of the desktop's fixed-function GL that the
// project uses supplied on top. ofGL.h includes it in the web build; code
// above the toolkit layer keeps writing the desktop's calls.
//
//   glMatrixMode(GL_PROJECTION); glLoadIdentity(); glOrtho(0, w, 0, h, -1, 1);
//   glColor4ub(255, 255, 255, 255);
//   glBegin(GL_QUADS); glTexCoord2f(0, 0); glVertex3f(0, 0, 0); ... glEnd();
//
// The matrices (projection and model-view, each with its stack), the
// current colour and the texturing switch are kept here. glEnd() records the
// quads as triangles into a vertex buffer and draws them with the program in
// use, given the product of the two matrices and the colour as uniforms of
// the translated program (ofShaderTranslate.h); with no program in use, with
// a program of its own that does what the fixed pipeline did for the
// project: the colour, times the bound 2D texture when texturing is on.
//
// The stand-in for the fixed-function stages (ofShaderTranslate.h has its
// texts) is built here once, checked: a browser that cannot compile or link
// it ends the program with a platform failure (ofPlatformFailure.h). A
// program given no vertex stage of its own links with the stand-in's:
//
//   if (!vertexShader) ofWebAttachFixedVertexStage(program);   // before the link
//
// A handful of ES calls are wrapped, because the desktop's enumerants reach
// them (glEnable(GL_TEXTURE_2D), glGetFloatv(GL_PROJECTION_MATRIX)), because
// the draw needs to know the program in use, or because the attribute
// locations must be bound before the link. A uniform setter whose type does
// not match the uniform does nothing, as the desktop's GL does (it sets an
// error there; WebGL would print a warning each frame).
#pragma once

#include <GLES3/gl3.h>

#define GL_QUADS 0x0007
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_RECTANGLE_ARB 0x84F5
#define GL_LUMINANCE8 GL_LUMINANCE

void ofWebMatrixMode(GLenum mode);
void ofWebLoadIdentity();
void ofWebLoadMatrixf(const GLfloat* m);
void ofWebOrtho(double left, double right, double bottom, double top, double zNear, double zFar);
void ofWebPushMatrix();
void ofWebPopMatrix();
void ofWebColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
void ofWebBegin(GLenum mode);
void ofWebTexCoord2f(GLfloat s, GLfloat t);
void ofWebVertex3f(GLfloat x, GLfloat y, GLfloat z);
void ofWebEnd();

void ofWebAttachFixedVertexStage(GLuint program);

void ofWebEnable(GLenum cap);
void ofWebDisable(GLenum cap);
void ofWebGetFloatv(GLenum name, GLfloat* values);
void ofWebUseProgram(GLuint program);
void ofWebLinkProgram(GLuint program);
void ofWebUniform1f(GLint location, GLfloat v);
void ofWebUniform2f(GLint location, GLfloat x, GLfloat y);
void ofWebUniform1i(GLint location, GLint v);

#ifndef OF_WEB_GL_IMPLEMENTATION
#define glMatrixMode ofWebMatrixMode
#define glLoadIdentity ofWebLoadIdentity
#define glLoadMatrixf ofWebLoadMatrixf
#define glOrtho ofWebOrtho
#define glPushMatrix ofWebPushMatrix
#define glPopMatrix ofWebPopMatrix
#define glColor4ub ofWebColor4ub
#define glBegin ofWebBegin
#define glTexCoord2f ofWebTexCoord2f
#define glVertex3f ofWebVertex3f
#define glEnd ofWebEnd
#define glEnable ofWebEnable
#define glDisable ofWebDisable
#define glGetFloatv ofWebGetFloatv
#define glUseProgram ofWebUseProgram
#define glLinkProgram ofWebLinkProgram
#define glUniform1f ofWebUniform1f
#define glUniform2f ofWebUniform2f
#define glUniform1i ofWebUniform1i
#endif

// The format and type that WebGL 2 takes with a texture's internal format;
// the float ones keep GL_RGBA and GL_FLOAT, as the desktop gives them.
void ofWebPixelFormat(int internalFormat, GLenum& format, GLenum& type);

// The internal format a texture of internalFormat is made with: as asked,
// but for the 32-bit float formats, which become their half-float ones once
// ofWebSetHalfFloatBuffers(true) is called (ofAppRunner does, at start, where
// the browser cannot filter 32-bit floats or the page's address asks for
// half floats).
int ofWebTextureFormat(int internalFormat);
void ofWebSetHalfFloatBuffers(bool half);
