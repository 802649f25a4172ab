// The fixed-function GL layer: the classic OpenGL 1.x and GLU calls the engine
// makes (immediate mode, display lists, four matrix stacks, texgen on two
// units, fog, push/pop attrib, GLU matrices and mipmaps), carried out over
// OpenGL ES 2 so the same scenes draw where only GLES2 or WebGL exists.
// Built with ORVELLE_FIXED_GL, platform/gl.h includes this header instead of
// the desktop ones and each GL/GLU name the engine uses becomes the layer's
// own function. The mipmap builder is plain CPU code, usable in any build.
// Uses nothing of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef ORVELLE_FIXED_GL_IMPL
// The layer's own sources see the real GLES2 entry points, with the desktop
// enumerants they take on the engine's side (same values as the desktop headers).
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
typedef double GLdouble;
#ifndef GL_STACK_OVERFLOW
#define GL_STACK_OVERFLOW 0x0503
#endif
#ifndef GL_STACK_UNDERFLOW
#define GL_STACK_UNDERFLOW 0x0504
#endif
#ifndef GL_QUADS
#define GL_QUADS 0x0007
#endif
#ifndef GL_QUAD_STRIP
#define GL_QUAD_STRIP 0x0008
#endif
#ifndef GL_POLYGON
#define GL_POLYGON 0x0009
#endif
#ifndef GL_VERTEX_ARRAY
#define GL_VERTEX_ARRAY 0x8074
#endif
#ifndef GL_COLOR_ARRAY
#define GL_COLOR_ARRAY 0x8076
#endif
#ifndef GL_TEXTURE_COORD_ARRAY
#define GL_TEXTURE_COORD_ARRAY 0x8078
#endif
#ifndef GL_MODELVIEW
#define GL_MODELVIEW 0x1700
#endif
#ifndef GL_PROJECTION
#define GL_PROJECTION 0x1701
#endif
#ifndef GL_MODELVIEW_MATRIX
#define GL_MODELVIEW_MATRIX 0x0BA6
#endif
#ifndef GL_PROJECTION_MATRIX
#define GL_PROJECTION_MATRIX 0x0BA7
#endif
#ifndef GL_TEXTURE_MATRIX
#define GL_TEXTURE_MATRIX 0x0BA8
#endif
#ifndef GL_MATRIX_MODE
#define GL_MATRIX_MODE 0x0BA0
#endif
#ifndef GL_TEXTURE_GEN_S
#define GL_TEXTURE_GEN_S 0x0C60
#endif
#ifndef GL_TEXTURE_GEN_T
#define GL_TEXTURE_GEN_T 0x0C61
#endif
#ifndef GL_TEXTURE_GEN_R
#define GL_TEXTURE_GEN_R 0x0C62
#endif
#ifndef GL_TEXTURE_GEN_Q
#define GL_TEXTURE_GEN_Q 0x0C63
#endif
#ifndef GL_S
#define GL_S 0x2000
#endif
#ifndef GL_T
#define GL_T 0x2001
#endif
#ifndef GL_R
#define GL_R 0x2002
#endif
#ifndef GL_Q
#define GL_Q 0x2003
#endif
#ifndef GL_TEXTURE_GEN_MODE
#define GL_TEXTURE_GEN_MODE 0x2500
#endif
#ifndef GL_OBJECT_LINEAR
#define GL_OBJECT_LINEAR 0x2401
#endif
#ifndef GL_EYE_LINEAR
#define GL_EYE_LINEAR 0x2400
#endif
#ifndef GL_SPHERE_MAP
#define GL_SPHERE_MAP 0x2402
#endif
#ifndef GL_OBJECT_PLANE
#define GL_OBJECT_PLANE 0x2501
#endif
#ifndef GL_EYE_PLANE
#define GL_EYE_PLANE 0x2502
#endif
#ifndef GL_FOG
#define GL_FOG 0x0B60
#endif
#ifndef GL_FOG_MODE
#define GL_FOG_MODE 0x0B65
#endif
#ifndef GL_FOG_DENSITY
#define GL_FOG_DENSITY 0x0B62
#endif
#ifndef GL_FOG_START
#define GL_FOG_START 0x0B63
#endif
#ifndef GL_FOG_END
#define GL_FOG_END 0x0B64
#endif
#ifndef GL_FOG_COLOR
#define GL_FOG_COLOR 0x0B66
#endif
#ifndef GL_EXP
#define GL_EXP 0x0800
#endif
#ifndef GL_EXP2
#define GL_EXP2 0x0801
#endif
#ifndef GL_ALPHA_TEST
#define GL_ALPHA_TEST 0x0BC0
#endif
#ifndef GL_ALPHA_TEST_FUNC
#define GL_ALPHA_TEST_FUNC 0x0BC1
#endif
#ifndef GL_ALPHA_TEST_REF
#define GL_ALPHA_TEST_REF 0x0BC2
#endif
#ifndef GL_LIGHTING
#define GL_LIGHTING 0x0B50
#endif
#ifndef GL_COLOR_MATERIAL
#define GL_COLOR_MATERIAL 0x0B57
#endif
#ifndef GL_NORMALIZE
#define GL_NORMALIZE 0x0BA1
#endif
#ifndef GL_LINE_SMOOTH
#define GL_LINE_SMOOTH 0x0B20
#endif
#ifndef GL_POINT_SMOOTH
#define GL_POINT_SMOOTH 0x0B10
#endif
#ifndef GL_LIGHT0
#define GL_LIGHT0 0x4000
#endif
#ifndef GL_MAX_LIGHTS
#define GL_MAX_LIGHTS 0x0D31
#endif
#ifndef GL_AMBIENT
#define GL_AMBIENT 0x1200
#endif
#ifndef GL_DIFFUSE
#define GL_DIFFUSE 0x1201
#endif
#ifndef GL_SPECULAR
#define GL_SPECULAR 0x1202
#endif
#ifndef GL_EMISSION
#define GL_EMISSION 0x1600
#endif
#ifndef GL_SHININESS
#define GL_SHININESS 0x1601
#endif
#ifndef GL_AMBIENT_AND_DIFFUSE
#define GL_AMBIENT_AND_DIFFUSE 0x1602
#endif
#ifndef GL_POSITION
#define GL_POSITION 0x1203
#endif
#ifndef GL_SPOT_DIRECTION
#define GL_SPOT_DIRECTION 0x1204
#endif
#ifndef GL_SPOT_EXPONENT
#define GL_SPOT_EXPONENT 0x1205
#endif
#ifndef GL_SPOT_CUTOFF
#define GL_SPOT_CUTOFF 0x1206
#endif
#ifndef GL_CONSTANT_ATTENUATION
#define GL_CONSTANT_ATTENUATION 0x1207
#endif
#ifndef GL_LINEAR_ATTENUATION
#define GL_LINEAR_ATTENUATION 0x1208
#endif
#ifndef GL_QUADRATIC_ATTENUATION
#define GL_QUADRATIC_ATTENUATION 0x1209
#endif
#ifndef GL_TEXTURE_ENV
#define GL_TEXTURE_ENV 0x2300
#endif
#ifndef GL_TEXTURE_ENV_MODE
#define GL_TEXTURE_ENV_MODE 0x2200
#endif
#ifndef GL_TEXTURE_ENV_COLOR
#define GL_TEXTURE_ENV_COLOR 0x2201
#endif
#ifndef GL_MODULATE
#define GL_MODULATE 0x2100
#endif
#ifndef GL_DECAL
#define GL_DECAL 0x2101
#endif
#ifndef GL_ADD
#define GL_ADD 0x0104
#endif
#ifndef GL_SHADE_MODEL
#define GL_SHADE_MODEL 0x0B54
#endif
#ifndef GL_SMOOTH
#define GL_SMOOTH 0x1D01
#endif
#ifndef GL_FLAT
#define GL_FLAT 0x1D00
#endif
#ifndef GL_POLYGON_MODE
#define GL_POLYGON_MODE 0x0B40
#endif
#ifndef GL_FILL
#define GL_FILL 0x1B02
#endif
#ifndef GL_LINE
#define GL_LINE 0x1B01
#endif
#ifndef GL_POINT
#define GL_POINT 0x1B00
#endif
#ifndef GL_CURRENT_COLOR
#define GL_CURRENT_COLOR 0x0B00
#endif
#ifndef GL_CURRENT_NORMAL
#define GL_CURRENT_NORMAL 0x0B02
#endif
#ifndef GL_CURRENT_TEXTURE_COORDS
#define GL_CURRENT_TEXTURE_COORDS 0x0B03
#endif
#ifndef GL_CLIENT_ACTIVE_TEXTURE
#define GL_CLIENT_ACTIVE_TEXTURE 0x84E1
#endif
#ifndef GL_MAX_TEXTURE_UNITS
#define GL_MAX_TEXTURE_UNITS 0x84E2
#endif
#ifndef GL_BLEND_SRC
#define GL_BLEND_SRC 0x0BE1
#endif
#ifndef GL_BLEND_DST
#define GL_BLEND_DST 0x0BE0
#endif
#ifndef GL_POINT_SIZE
#define GL_POINT_SIZE 0x0B11
#endif
#ifndef GL_READ_BUFFER
#define GL_READ_BUFFER 0x0C02
#endif
#ifndef GL_PERSPECTIVE_CORRECTION_HINT
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#endif
#ifndef GL_LINE_SMOOTH_HINT
#define GL_LINE_SMOOTH_HINT 0x0C52
#endif
#ifndef GL_POINT_SMOOTH_HINT
#define GL_POINT_SMOOTH_HINT 0x0C51
#endif
#ifndef GL_FOG_HINT
#define GL_FOG_HINT 0x0C54
#endif
#ifndef GL_LIGHT_MODEL_AMBIENT
#define GL_LIGHT_MODEL_AMBIENT 0x0B53
#endif
#ifndef GL_LIGHT_MODEL_TWO_SIDE
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#endif
#ifndef GL_LIGHT_MODEL_LOCAL_VIEWER
#define GL_LIGHT_MODEL_LOCAL_VIEWER 0x0B51
#endif
#ifndef GL_COLOR_MATERIAL_FACE
#define GL_COLOR_MATERIAL_FACE 0x0B55
#endif
#ifndef GL_COLOR_MATERIAL_PARAMETER
#define GL_COLOR_MATERIAL_PARAMETER 0x0B56
#endif
#ifndef GL_TEXTURE_WIDTH
#define GL_TEXTURE_WIDTH 0x1000
#endif
#ifndef GL_TEXTURE_HEIGHT
#define GL_TEXTURE_HEIGHT 0x1001
#endif
#ifndef GL_TEXTURE_INTERNAL_FORMAT
#define GL_TEXTURE_INTERNAL_FORMAT 0x1003
#endif
#ifndef GL_CLAMP
#define GL_CLAMP 0x2900
#endif
#ifndef GL_COMPILE
#define GL_COMPILE 0x1300
#endif
#ifndef GL_COMPILE_AND_EXECUTE
#define GL_COMPILE_AND_EXECUTE 0x1301
#endif
#ifndef GL_CURRENT_BIT
#define GL_CURRENT_BIT 0x00000001
#endif
#ifndef GL_ALL_ATTRIB_BITS
#define GL_ALL_ATTRIB_BITS 0xFFFFFFFF
#endif
#ifndef GL_LIST_INDEX
#define GL_LIST_INDEX 0x0B33
#endif
#ifndef GL_LIST_MODE
#define GL_LIST_MODE 0x0B30
#endif
#ifndef GL_TEXTURE_1D
#define GL_TEXTURE_1D 0x0DE0
#endif
#ifndef GL_MAX_LIST_NESTING
#define GL_MAX_LIST_NESTING 0x0B31
#endif
#ifndef GL_INTENSITY
#define GL_INTENSITY 0x8049
#endif
#ifndef GL_ALPHA_SCALE
#define GL_ALPHA_SCALE 0x0D1C
#endif
#elif defined(ORVELLE_FIXED_GL)
// Engine code takes types and enumerants from the desktop headers; their
// prototypes are never called once the names below are routed.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#endif
// Desktop builds use the mipmap builder alone, which needs no GL.

// One mipmap level: tightly packed bytes of `components` per pixel.
struct FixedGlLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The levels gluBuild2DMipmaps uploads for a tightly packed image: sides not
// a power of two are first scaled to the nearest power (no more than maxSide),
// then each level halves the last with a rounded 2 x 2 box filter down to 1 x 1.
std::vector<FixedGlLevel> fixedGlBuildMipmaps(const uint8_t* pixels, int width, int height,
                                              int components, int maxSide);
// Area-weighted scaling of a packed image to a new size (GLU's image scaler).
std::vector<uint8_t> fixedGlScaleImage(const uint8_t* pixels, int width, int height, int components,
                                       int newWidth, int newHeight);

#if defined(ORVELLE_FIXED_GL)
// The layer's entry points, one per routed name.
void fglActiveTextureARB(GLenum unit);
void fglClientActiveTextureARB(GLenum unit);
void fglMultiTexCoord1fARB(GLenum unit, GLfloat s);
void fglMultiTexCoord2fARB(GLenum unit, GLfloat s, GLfloat t);
void fglMultiTexCoord4fv(GLenum unit, const GLfloat* v);
void fglAlphaFunc(GLenum func, GLfloat ref);
void fglBegin(GLenum mode);
void fglEnd();
void fglVertex3f(GLfloat x, GLfloat y, GLfloat z);
void fglVertex3fv(const GLfloat* v);
void fglVertex2i(GLint x, GLint y);
void fglColor3f(GLfloat r, GLfloat g, GLfloat b);
void fglColor3fv(const GLfloat* v);
void fglColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void fglColor4fv(const GLfloat* v);
void fglTexCoord2f(GLfloat s, GLfloat t);
void fglNormal3f(GLfloat x, GLfloat y, GLfloat z);
void fglNormal3fv(const GLfloat* v);
void fglRasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void fglBindTexture(GLenum target, GLuint name);
void fglGenTextures(GLsizei n, GLuint* names);
void fglDeleteTextures(GLsizei n, const GLuint* names);
void fglTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                   GLint border, GLenum format, GLenum type, const void* pixels);
void fglTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                      GLenum format, GLenum type, const void* pixels);
void fglCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                          GLsizei width, GLsizei height);
void fglTexParameteri(GLenum target, GLenum name, GLint value);
void fglGetTexParameteriv(GLenum target, GLenum name, GLint* value);
void fglGetTexLevelParameteriv(GLenum target, GLint level, GLenum name, GLint* value);
void fglGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);
void fglTexEnvi(GLenum target, GLenum name, GLint value);
void fglTexEnvfv(GLenum target, GLenum name, const GLfloat* value);
void fglGetTexEnviv(GLenum target, GLenum name, GLint* value);
void fglGetTexEnvfv(GLenum target, GLenum name, GLfloat* value);
void fglTexGeni(GLenum coord, GLenum name, GLint value);
void fglTexGenfv(GLenum coord, GLenum name, const GLfloat* value);
void fglGetTexGeniv(GLenum coord, GLenum name, GLint* value);
void fglGetTexGenfv(GLenum coord, GLenum name, GLfloat* value);
void fglBlendFunc(GLenum src, GLenum dst);
void fglBlendEquation(GLenum mode);
void fglClear(GLbitfield mask);
void fglClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void fglClearDepth(GLdouble depth);
void fglColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
void fglDepthMask(GLboolean flag);
void fglDepthFunc(GLenum func);
void fglCullFace(GLenum mode);
void fglFrontFace(GLenum mode);
void fglShadeModel(GLenum mode);
void fglPolygonMode(GLenum face, GLenum mode);
void fglLineWidth(GLfloat width);
void fglPointSize(GLfloat size);
void fglHint(GLenum target, GLenum mode);
void fglEnable(GLenum cap);
void fglDisable(GLenum cap);
GLboolean fglIsEnabled(GLenum cap);
void fglFogf(GLenum name, GLfloat value);
void fglFogi(GLenum name, GLint value);
void fglFogfv(GLenum name, const GLfloat* value);
void fglLightf(GLenum light, GLenum name, GLfloat value);
void fglLightfv(GLenum light, GLenum name, const GLfloat* value);
void fglGetLightfv(GLenum light, GLenum name, GLfloat* value);
void fglLightModeli(GLenum name, GLint value);
void fglLightModelfv(GLenum name, const GLfloat* value);
void fglMaterialf(GLenum face, GLenum name, GLfloat value);
void fglMaterialfv(GLenum face, GLenum name, const GLfloat* value);
void fglGetMaterialfv(GLenum face, GLenum name, GLfloat* value);
void fglColorMaterial(GLenum face, GLenum mode);
void fglMatrixMode(GLenum mode);
void fglLoadIdentity();
void fglLoadMatrixf(const GLfloat* m);
void fglPushMatrix();
void fglPopMatrix();
void fglRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void fglTranslatef(GLfloat x, GLfloat y, GLfloat z);
void fglScalef(GLfloat x, GLfloat y, GLfloat z);
void fglOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
void fgluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
void fgluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ);
GLint fgluBuild2DMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format,
                         GLenum type, const void* data);
void fglViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void fglScissor(GLint x, GLint y, GLsizei width, GLsizei height);
GLuint fglGenLists(GLsizei range);
void fglNewList(GLuint list, GLenum mode);
void fglEndList();
void fglCallList(GLuint list);
void fglDeleteLists(GLuint list, GLsizei range);
GLboolean fglIsList(GLuint list);
void fglPushAttrib(GLbitfield mask);
void fglPopAttrib();
void fglPushClientAttrib(GLbitfield mask);
void fglPopClientAttrib();
void fglPixelStorei(GLenum name, GLint value);
// Client arrays, as far as the overlay draws with them: vertex, colour and
// unit 0 coordinates from client memory, indexed triangles.
void fglEnableClientState(GLenum array);
void fglDisableClientState(GLenum array);
void fglVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void fglColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void fglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void fglDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void fglPixelTransferf(GLenum name, GLfloat value);
void fglPixelTransferi(GLenum name, GLint value);
void fglReadBuffer(GLenum mode);
void fglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
void fglGetBooleanv(GLenum name, GLboolean* value);
void fglGetIntegerv(GLenum name, GLint* value);
void fglGetFloatv(GLenum name, GLfloat* value);
const GLubyte* fglGetString(GLenum name);
GLenum fglGetError();
void fglFinish();
void fglFlush();

#if defined(ORVELLE_FIXED_GL_IMPL)
#include <array>
#include <functional>
#include <map>
#include <memory>
#define GLU_INVALID_ENUM 100900
#define GLU_INVALID_VALUE 100901
// ---- shared by the layer's own sources ----
constexpr int kFglUnits = 2;
// A processed vertex: clip position, colour, both units' coordinates, fog
// distance, then the distance across a smooth line and its coverage limit.
constexpr int kFglVertexFloats = 19;
using FixedGlMatrix = std::array<float, 16>;

struct FixedGlUnit {
  bool texture2d = false;
  GLuint binding = 0;
  bool gen[4] = {};
  GLenum genMode[4] = {GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR};
  float objectPlane[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  float eyePlane[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  GLenum envMode = GL_MODULATE;
  float envColor[4] = {0, 0, 0, 0};
};

struct FixedGlLight {
  bool enabled = false;
  float ambient[4] = {0, 0, 0, 1}, diffuse[4] = {0, 0, 0, 1}, specular[4] = {0, 0, 0, 1};
  float position[4] = {0, 0, 1, 0}, spotDirection[3] = {0, 0, -1};
  float spotExponent = 0, spotCutoff = 180, attenuation[3] = {1, 0, 0};
};

// Everything glPushAttrib(GL_ALL_ATTRIB_BITS) keeps.
struct FixedGlAttrib {
  float color[4] = {1, 1, 1, 1};
  float texCoord[kFglUnits][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
  float normal[3] = {0, 0, 1};
  int activeUnit = 0;
  GLenum matrixMode = GL_MODELVIEW;
  FixedGlUnit unit[kFglUnits];
  bool blend = false, depthTest = false, alphaTest = false, cullFace = false, fog = false, lighting = false,
       colorMaterial = false, lineSmooth = false, pointSmooth = false, normalize = false, scissorTest = false,
       dither = true;
  GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendEquation = GL_FUNC_ADD;
  GLenum depthFunc = GL_LESS, alphaFunc = GL_ALWAYS;
  float alphaRef = 0;
  GLenum cullFaceMode = GL_BACK, frontFace = GL_CCW, shadeModel = GL_SMOOTH;
  GLenum polygonMode[2] = {GL_FILL, GL_FILL};
  GLboolean depthMask = GL_TRUE;
  GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  float clearColor[4] = {0, 0, 0, 0};
  float clearDepth = 1;
  GLenum fogMode = GL_EXP;
  float fogColor[4] = {0, 0, 0, 0};
  float fogDensity = 1, fogStart = 0, fogEnd = 1;
  GLenum hints[4] = {GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE};
  float lineWidth = 1, pointSize = 1;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint scissor[4] = {0, 0, 0, 0};
  FixedGlLight lights[8];
  float lightModelAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  GLint lightModelTwoSide = 0, lightModelLocalViewer = 0;
  float material[2][4][4] = {{{0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
                             {{0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
  float shininess[2] = {0, 0};
  GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialParameter = GL_AMBIENT_AND_DIFFUSE;
};

// A display list: the calls recorded between glNewList and glEndList.
struct FixedGlList {
  std::vector<std::function<void()>> ops;
};
// Matrices and switches for the primitive under way, set up at glBegin.
struct FixedGlPrimitive {
  FixedGlMatrix mvp, modelview, normalMatrix;
  bool needEye = false, needNormal = false;
  bool gen[kFglUnits][4] = {};
  bool texMatrix[kFglUnits] = {};
};
// What a client array points at; only the forms the overlay uses are read.
struct FixedGlClientArray {
  bool enabled = false;
  GLint size = 0;
  GLenum type = 0;
  GLsizei stride = 0;
  const uint8_t* data = nullptr;
};

// The front end (fixed_gl.cpp): the GL state it mirrors with its stacks, and
// what it records between calls: the display lists, the primitive under way
// and the client arrays.
struct FixedGlFront {
  FixedGlAttrib a;
  std::vector<FixedGlMatrix> modelview, projection, texture[kFglUnits];
  struct Saved {
    GLbitfield mask;
    FixedGlAttrib a;
  };
  std::vector<Saved> attribStack;
  std::vector<std::array<int, 3>> clientStack;
  int clientActiveUnit = 0;
  GLint packAlignment = 4, unpackAlignment = 4;
  GLenum readBuffer = GL_BACK;
  GLenum error = GL_NO_ERROR;

  std::map<GLuint, std::unique_ptr<FixedGlList>> lists;
  GLuint nextList = 1;
  FixedGlList* building = nullptr;
  GLuint buildingName = 0;
  GLenum buildingMode = GL_COMPILE;
  int callDepth = 0;
  FixedGlPrimitive setup;   // matrices and switches for the primitive under way
  std::vector<float> prim;  // its vertices, processed
  GLenum primMode = 0;
  bool inBegin = false;
  FixedGlClientArray vertexArray, colorArray, texCoordArray;
};

// What a batch is drawn with; a primitive with another key flushes the batch.
struct FixedGlDrawKey {
  GLenum primitive = GL_TRIANGLES;
  bool smoothLine = false;
  GLuint texture[kFglUnits] = {};
  GLenum env[kFglUnits] = {};
  bool fog = false;
  GLenum fogMode = 0;
  float fogColor[4] = {}, fogStart = 0, fogEnd = 0, fogDensity = 0;
  float envColor[kFglUnits][4] = {};
  GLenum alphaFunc = GL_ALWAYS;
  float alphaRef = 0;
  bool blend = false;
  GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendEquation = GL_FUNC_ADD;
  bool depthTest = false;
  GLenum depthFunc = GL_LESS;
  GLboolean depthMask = GL_TRUE;
  GLboolean colorMask[3] = {GL_TRUE, GL_TRUE, GL_TRUE};
  bool cullFace = false;
  GLenum cullFaceMode = GL_BACK, frontFace = GL_CCW;
  GLint viewport[4] = {};
  bool scissorTest = false;
  GLint scissor[4] = {};
  float pointSize = 1;
  bool operator==(const FixedGlDrawKey&) const = default;
};
struct FixedGlTexture {
  int width = 0, height = 0;
  GLenum format = GL_RGBA;  // the GLES2 format it is stored in
};
struct FixedGlProgram {
  GLuint program = 0;
  GLint fogColor = -1, fogParams = -1, alphaRef = -1, pointSize = -1, envColor0 = -1, envColor1 = -1;
};

// The back end (fixed_gl_draw.cpp): the real GLES2 objects and what was last
// handed to them.
struct FixedGlBack {
  std::map<GLuint, FixedGlTexture> textures;
  std::map<uint32_t, FixedGlProgram> programs;
  std::vector<float> batch;
  FixedGlDrawKey batchKey;
  GLuint buffer = 0;
  GLuint bound[kFglUnits] = {};  // the texture bound on each real unit
  int realUnit = -1;             // and the real active unit
  FixedGlDrawKey applied;        // the fixed state last handed to GLES2
  bool appliedValid = false;
  GLuint currentProgram = 0;
};

// The layer's state, in one value: the front end's and the back end's apart.
struct FixedGl {
  FixedGlFront front;
  FixedGlBack back;
};
extern FixedGl gGl;

// Back to the state of a new context (fixed_gl.cpp).
void fixedGlResetState();
// Queues a finished primitive of `count` processed vertices (fixed_gl_draw.cpp).
void fixedGlSubmit(GLenum mode, const float* vertices, int count);
// Adds a call to the display list being built; true when it is only recorded.
bool fixedGlRecord(std::function<void()> op);
// Draws what is queued, before anything that reads or changes the frame.
void fixedGlFlushBatch();
#endif

// Called once the GLES2 context is current, before any other entry point.
void fixedGlInit();
// Frees the layer's GL objects while the context is still current.
void fixedGlShutdown();

#if !defined(ORVELLE_FIXED_GL_IMPL)
#define glActiveTextureARB fglActiveTextureARB
#define glClientActiveTextureARB fglClientActiveTextureARB
#define glMultiTexCoord1fARB fglMultiTexCoord1fARB
#define glMultiTexCoord2fARB fglMultiTexCoord2fARB
#define glMultiTexCoord4fv fglMultiTexCoord4fv
#define glAlphaFunc fglAlphaFunc
#define glBegin fglBegin
#define glEnd fglEnd
#define glVertex3f fglVertex3f
#define glVertex3fv fglVertex3fv
#define glVertex2i fglVertex2i
#define glColor3f fglColor3f
#define glColor3fv fglColor3fv
#define glColor4f fglColor4f
#define glColor4fv fglColor4fv
#define glTexCoord2f fglTexCoord2f
#define glNormal3f fglNormal3f
#define glNormal3fv fglNormal3fv
#define glRasterPos4f fglRasterPos4f
#define glBindTexture fglBindTexture
#define glGenTextures fglGenTextures
#define glDeleteTextures fglDeleteTextures
#define glTexImage2D fglTexImage2D
#define glTexSubImage2D fglTexSubImage2D
#define glCopyTexSubImage2D fglCopyTexSubImage2D
#define glTexParameteri fglTexParameteri
#define glGetTexParameteriv fglGetTexParameteriv
#define glGetTexLevelParameteriv fglGetTexLevelParameteriv
#define glGetTexImage fglGetTexImage
#define glTexEnvi fglTexEnvi
#define glTexEnvfv fglTexEnvfv
#define glGetTexEnviv fglGetTexEnviv
#define glGetTexEnvfv fglGetTexEnvfv
#define glTexGeni fglTexGeni
#define glTexGenfv fglTexGenfv
#define glGetTexGeniv fglGetTexGeniv
#define glGetTexGenfv fglGetTexGenfv
#define glBlendFunc fglBlendFunc
#define glBlendEquation fglBlendEquation
#define glClear fglClear
#define glClearColor fglClearColor
#define glClearDepth fglClearDepth
#define glColorMask fglColorMask
#define glDepthMask fglDepthMask
#define glDepthFunc fglDepthFunc
#define glCullFace fglCullFace
#define glFrontFace fglFrontFace
#define glShadeModel fglShadeModel
#define glPolygonMode fglPolygonMode
#define glLineWidth fglLineWidth
#define glPointSize fglPointSize
#define glHint fglHint
#define glEnable fglEnable
#define glDisable fglDisable
#define glIsEnabled fglIsEnabled
#define glFogf fglFogf
#define glFogi fglFogi
#define glFogfv fglFogfv
#define glLightf fglLightf
#define glLightfv fglLightfv
#define glGetLightfv fglGetLightfv
#define glLightModeli fglLightModeli
#define glLightModelfv fglLightModelfv
#define glMaterialf fglMaterialf
#define glMaterialfv fglMaterialfv
#define glGetMaterialfv fglGetMaterialfv
#define glColorMaterial fglColorMaterial
#define glMatrixMode fglMatrixMode
#define glLoadIdentity fglLoadIdentity
#define glLoadMatrixf fglLoadMatrixf
#define glPushMatrix fglPushMatrix
#define glPopMatrix fglPopMatrix
#define glRotatef fglRotatef
#define glTranslatef fglTranslatef
#define glScalef fglScalef
#define glOrtho fglOrtho
#define gluPerspective fgluPerspective
#define gluLookAt fgluLookAt
#define gluBuild2DMipmaps fgluBuild2DMipmaps
#define glViewport fglViewport
#define glScissor fglScissor
#define glGenLists fglGenLists
#define glNewList fglNewList
#define glEndList fglEndList
#define glCallList fglCallList
#define glDeleteLists fglDeleteLists
#define glIsList fglIsList
#define glPushAttrib fglPushAttrib
#define glPopAttrib fglPopAttrib
#define glPushClientAttrib fglPushClientAttrib
#define glPopClientAttrib fglPopClientAttrib
#define glPixelStorei fglPixelStorei
#define glEnableClientState fglEnableClientState
#define glDisableClientState fglDisableClientState
#define glVertexPointer fglVertexPointer
#define glColorPointer fglColorPointer
#define glTexCoordPointer fglTexCoordPointer
#define glDrawElements fglDrawElements
#define glPixelTransferf fglPixelTransferf
#define glPixelTransferi fglPixelTransferi
#define glReadBuffer fglReadBuffer
#define glReadPixels fglReadPixels
#define glGetBooleanv fglGetBooleanv
#define glGetIntegerv fglGetIntegerv
#define glGetFloatv fglGetFloatv
#define glGetString fglGetString
#define glGetError fglGetError
#define glFinish fglFinish
#define glFlush fglFlush
#endif
#endif
