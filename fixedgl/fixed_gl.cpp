// The fixed-function layer's state, matrices, immediate mode and display
// lists. Vertices are lit by nothing and transformed here, on the CPU, as they
// arrive (clip position, both units' texture coordinates, fog distance), so a
// batch survives matrix changes; fixed_gl_draw.cpp turns batches into GLES2 draws.
#ifdef ORVELLE_FIXED_GL
#define ORVELLE_FIXED_GL_IMPL
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <array>

#include "fixedgl/fixed_gl.h"

// Emulates the OpenGL 1.x fixed pipeline in software, with the calls working on one global `front`
// state. Calls that a display list can hold go through FGL_RECORD first, which stores a closure
// and, in compile-only mode, returns before the state is touched. fglBegin freezes the modelview
// and combined matrices, each vertex call turns the current values into one finished vertex, and
// fglEnd hands the primitive to fixedGlSubmit. Queries answer from the kept state and ask the real
// GL about names it doesn't hold.
FixedGl gGl;

namespace {

using Matrix = FixedGlMatrix;
using DisplayList = FixedGlList;
using PrimitiveSetup = FixedGlPrimitive;
using ClientArray = FixedGlClientArray;

// Matrices are column-major, as GL passes them: row r of column c sits at c * 4 + r, so a
// translation lives in entries 12 to 14.
const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives a * b, which applies b to a vertex first and a second. The product is built in a separate
// matrix because every entry needs the old values of a and b; that also lets multTop assign the
// result back over its own operand.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      r[c * 4 + row] = a[row] * b[c * 4] + a[4 + row] * b[c * 4 + 1] + a[8 + row] * b[c * 4 + 2] +
                       a[12 + row] * b[c * 4 + 3];
  return r;
}

// General 4 x 4 inverse; a singular matrix gives the identity.
Matrix invert(const Matrix& m) {
  // Each entry is a signed 3 x 3 cofactor, already stored in its transposed place, so dividing by
  // the determinant is all that remains to get the inverse.
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The determinant comes from the first column and the cofactors that go with it. For a scale by
  // 2 on x, y and z, inv[0] is 2 * 2 * 1 = 4 and det is 2 * 4 = 8, so r[0] becomes 4 / 8 = 0.5.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The test is for exactly zero, as after a scale with a zero factor; a very small determinant
  // still goes on to the division.
  if (det == 0) return kIdentity;
  Matrix r;
  for (int i = 0; i < 16; ++i) r[i] = float(inv[i] / det);
  return r;
}

// Picks the stack that the matrix calls edit. In texture mode it also depends on the active unit,
// so a reference taken from here belongs to the mode and unit that were set at that moment.
std::vector<Matrix>& currentStack() {
  switch (gGl.front.a.matrixMode) {
    case GL_PROJECTION:
      return gGl.front.projection;
    case GL_TEXTURE:
      return gGl.front.texture[gGl.front.a.activeUnit];
    default:
      return gGl.front.modelview;
  }
}

// Reading back() relies on the stacks never being empty: fixedGlResetState gives each one entry
// and fglPopMatrix refuses to remove the last.
Matrix& top() { return currentStack().back(); }

// Multiplies on the right, so the newest transform acts on vertices before the ones already on the
// stack.
void multTop(const Matrix& m) { top() = multiply(top(), m); }

// Keeps the first error until fglGetError clears it; later ones are dropped meanwhile, as GL does
// with its own flag. It returns void so that entry points can write `return setError(...)`.
void setError(GLenum e) {
  if (gGl.front.error == GL_NO_ERROR) gGl.front.error = e;
}

// Turns GL_TEXTURE0 + n into n, or -1 when the layer has no such unit. The subtraction is done in
// int so that names below GL_TEXTURE0 come out negative and are refused instead of wrapping to a
// large index.
int unitOf(GLenum unit) {
  int u = int(unit) - int(GL_TEXTURE0);
  return u >= 0 && u < kFglUnits ? u : -1;
}

// The index 0 to 3 matches the component order of texture coordinates, so it selects the generator
// and the planes for that same component.
int coordIndex(GLenum coord) {
  switch (coord) {
    case GL_S: return 0;
    case GL_T: return 1;
    case GL_R: return 2;
    case GL_Q: return 3;
    default: return -1;
  }
}

// ---- display lists ----


}  // namespace

// Records a call into the list being built; compile-only lists stop there.
#define FGL_RECORD(...) \
  if (fixedGlRecord([=] { __VA_ARGS__; })) return;

// Returns true when the caller must stop, which is only in GL_COMPILE mode; with no list open, or
// with GL_COMPILE_AND_EXECUTE, the call goes on to take effect. FGL_RECORD captures by value, so a
// pointer argument would be stored as a bare pointer: entry points that take one copy its contents
// into locals before recording. Checks placed after the macro run at replay, not while the list is
// compiled.
bool fixedGlRecord(std::function<void()> op) {
  if (!gGl.front.building) return false;
  gGl.front.building->ops.push_back(std::move(op));
  return gGl.front.buildingMode == GL_COMPILE;
}

// ---- vertex processing ----

namespace {


float dot4(const float* p, const float* v) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3]; }

// Multiplies a column-major matrix by a column vector. `out` must not be the same storage as `v`,
// because each row reads all four inputs after earlier rows have been written.
void transform(const Matrix& m, const float* v, float* out) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

// Works out once per fglBegin what processVertex would otherwise repeat for each vertex: the
// combined matrix, which coordinates are generated, and whether eye positions and normals are
// needed at all. Matrix calls made after this don't move the positions of the primitive in
// progress.
void setupPrimitive() {
  PrimitiveSetup& s = gGl.front.setup;
  s.modelview = gGl.front.modelview.back();
  s.mvp = multiply(gGl.front.projection.back(), s.modelview);
  // Fog needs the eye-space depth even when no texture generator asks for eye coordinates.
  s.needEye = gGl.front.a.fog;
  s.needNormal = false;
  for (int u = 0; u < kFglUnits; ++u) {
    const FixedGlUnit& t = gGl.front.a.unit[u];
    for (int c = 0; c < 4; ++c) {
      s.gen[u][c] = t.gen[c];
      if (!t.gen[c]) continue;
      // Sphere mapping needs both eye position and normal, eye-linear only the position, and
      // object-linear works straight from the untransformed vertex.
      if (t.genMode[c] == GL_EYE_LINEAR || t.genMode[c] == GL_SPHERE_MAP) s.needEye = true;
      if (t.genMode[c] == GL_SPHERE_MAP) s.needNormal = true;
    }
    // Marks units whose matrix differs from the identity, so the usual case skips a multiply. The
    // comparison is bitwise: a -0.0 entry counts as different, which costs a multiply but not a
    // wrong result.
    s.texMatrix[u] = std::memcmp(gGl.front.texture[u].back().data(), kIdentity.data(), sizeof(Matrix)) != 0;
  }
  if (s.needNormal) {
    // The inverse transpose's upper 3 x 3, kept in a 4 x 4.
    Matrix inv = invert(s.modelview);
    // Swapping the indices transposes the inverse. Normals need the inverse transpose because the
    // plain modelview would tilt them off the surface under an uneven scale.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) s.normalMatrix[c * 4 + r] = inv[r * 4 + c];
  }
}

// One vertex through the fixed pipeline, into `out` (kFglVertexFloats floats).
void processVertex(const float* object, float* out) {
  // Matrices and flags come from the setup made at fglBegin, while colour, normal, texture
  // coordinates and generator planes are read live, so each vertex picks up the values current
  // when it is emitted.
  const PrimitiveSetup& s = gGl.front.setup;
  transform(s.mvp, object, out);
  // When nothing needs the eye position this stays at the origin, and the fog distance written
  // below is then 0.
  float eye[4] = {0, 0, 0, 1};
  if (s.needEye) transform(s.modelview, object, eye);
  // The clamp happens here and not in fglColor4f, so a colour of 1.5 is stored and read back as
  // 1.5 but reaches the vertex as 1.
  for (int i = 0; i < 4; ++i) out[4 + i] = std::fmin(1.0f, std::fmax(0.0f, gGl.front.a.color[i]));
  float sphere[2] = {0, 0};
  if (s.needNormal) {
    float n[3];
    const float* in = gGl.front.a.normal;
    for (int r = 0; r < 3; ++r)
      n[r] = s.normalMatrix[r] * in[0] + s.normalMatrix[4 + r] * in[1] + s.normalMatrix[8 + r] * in[2];
    // Without GL_NORMALIZE the normal keeps whatever length the modelview gave it, which changes
    // the reflection below.
    if (gGl.front.a.normalize) {
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (len > 0) n[0] /= len, n[1] /= len, n[2] /= len;
    }
    // The direction from the eye to the vertex, normalized; a vertex exactly at the eye keeps a
    // zero vector so that nothing is divided by zero.
    float u[3] = {eye[0], eye[1], eye[2]};
    float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (len > 0) u[0] /= len, u[1] /= len, u[2] /= len;
    float d = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
    // Reflects the view direction about the normal, then maps it to the sphere texture. With u =
    // (0, 0, -1) and n = (0, 0, 1), d is -1, r is (0, 0, 1) and m is 2 * sqrt(4) = 4, so both
    // coordinates are 0 / 4 + 0.5 = 0.5, the middle of the image.
    float r[3] = {u[0] - 2 * n[0] * d, u[1] - 2 * n[1] * d, u[2] - 2 * n[2] * d};
    float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
    if (m > 0) sphere[0] = r[0] / m + 0.5f, sphere[1] = r[1] / m + 0.5f;
  }
  for (int unit = 0; unit < kFglUnits; ++unit) {
    const FixedGlUnit& t = gGl.front.a.unit[unit];
    float tc[4];
    for (int c = 0; c < 4; ++c) {
      // Starts from the current coordinate, so components without a generator keep what the
      // application set; S and T may be generated while R and Q are not.
      tc[c] = gGl.front.a.texCoord[unit][c];
      if (!s.gen[unit][c]) continue;
      switch (t.genMode[c]) {
        case GL_OBJECT_LINEAR: tc[c] = dot4(t.objectPlane[c], object); break;
        case GL_EYE_LINEAR: tc[c] = dot4(t.eyePlane[c], eye); break;
        case GL_SPHERE_MAP: tc[c] = c < 2 ? sphere[c] : tc[c]; break;
        default: break;
      }
    }
    // Position takes floats 0 to 3 and colour 4 to 7; each unit then has four of its own, so unit
    // 1 starts at 12. The fog distance at 16 follows the second unit.
    float* dst = out + 8 + 4 * unit;
    if (s.texMatrix[unit])
      transform(gGl.front.texture[unit].back(), tc, dst);
    else
      std::memcpy(dst, tc, sizeof tc);
  }
  // The eye looks down negative z, so the absolute value turns the depth into a distance.
  out[16] = std::fabs(eye[2]);
  out[17] = 0.0f;  // distance across a smooth line, in pixels
  out[18] = 1.0f;  // coverage limit: 1 leaves the fragment whole
}


// A vertex outside fglBegin and fglEnd is ignored without an error.
void emitVertex(float x, float y, float z) {
  if (!gGl.front.inBegin) return;
  const float object[4] = {x, y, z, 1.0f};
  size_t at = gGl.front.prim.size();
  // Grow first, then take the address: the resize may move the buffer, so a pointer taken earlier
  // could dangle.
  gGl.front.prim.resize(at + kFglVertexFloats);
  processVertex(object, &gGl.front.prim[at]);
}

}  // namespace

// ---- entry points: current values ----

void fglBegin(GLenum mode) {
  FGL_RECORD(fglBegin(mode));
  // GL_POLYGON is the highest of the primitive names, so one comparison rejects everything beyond
  // them. A refused call leaves a primitive already in progress untouched.
  if (gGl.front.inBegin || mode > GL_POLYGON) {
    setError(GL_INVALID_OPERATION);
    return;
  }
  gGl.front.inBegin = true;
  gGl.front.primMode = mode;
  gGl.front.prim.clear();
  // Must come after the matrices and generators are set and before the first vertex, since
  // processVertex trusts this setup without checking it.
  setupPrimitive();
}

void fglEnd() {
  FGL_RECORD(fglEnd());
  if (!gGl.front.inBegin) {
    setError(GL_INVALID_OPERATION);
    return;
  }
  gGl.front.inBegin = false;
  // The buffer holds whole vertices, so dividing by kFglVertexFloats gives an exact count.
  // fglBegin empties the buffer again, so the data only has to last for this primitive.
  fixedGlSubmit(gGl.front.primMode, gGl.front.prim.data(), int(gGl.front.prim.size() / kFglVertexFloats));
}

void fglVertex3f(GLfloat x, GLfloat y, GLfloat z) {
  FGL_RECORD(fglVertex3f(x, y, z));
  emitVertex(x, y, z);
}
// Forwards without recording, because the target records; recording in both would replay the
// vertex twice. The other convenience forms below do the same.
void fglVertex3fv(const GLfloat* v) { fglVertex3f(v[0], v[1], v[2]); }
void fglVertex2i(GLint x, GLint y) { fglVertex3f(float(x), float(y), 0.0f); }

void fglColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  FGL_RECORD(fglColor4f(r, g, b, a));
  gGl.front.a.color[0] = r, gGl.front.a.color[1] = g, gGl.front.a.color[2] = b, gGl.front.a.color[3] = a;
}
void fglColor3f(GLfloat r, GLfloat g, GLfloat b) { fglColor4f(r, g, b, 1.0f); }
void fglColor3fv(const GLfloat* v) { fglColor4f(v[0], v[1], v[2], 1.0f); }
void fglColor4fv(const GLfloat* v) { fglColor4f(v[0], v[1], v[2], v[3]); }

void fglMultiTexCoord4fv(GLenum unit, const GLfloat* v) {
  // Copied out before recording, since the caller's array may be gone or changed by the time the
  // list is replayed. The closure rebuilds an array from these four values.
  const float s = v[0], t = v[1], r = v[2], q = v[3];
  FGL_RECORD({ const float w[4] = {s, t, r, q}; fglMultiTexCoord4fv(unit, w); });
  int u = unitOf(unit);
  if (u < 0) return setError(GL_INVALID_ENUM);
  float* tc = gGl.front.a.texCoord[u];
  tc[0] = s, tc[1] = t, tc[2] = r, tc[3] = q;
}
void fglMultiTexCoord1fARB(GLenum unit, GLfloat s) {
  // Missing components take GL's defaults of r = 0 and q = 1, here and in the two-component form.
  const float v[4] = {s, 0, 0, 1};
  fglMultiTexCoord4fv(unit, v);
}
void fglMultiTexCoord2fARB(GLenum unit, GLfloat s, GLfloat t) {
  const float v[4] = {s, t, 0, 1};
  fglMultiTexCoord4fv(unit, v);
}
void fglTexCoord2f(GLfloat s, GLfloat t) { fglMultiTexCoord2fARB(GL_TEXTURE0, s, t); }

void fglNormal3f(GLfloat x, GLfloat y, GLfloat z) {
  FGL_RECORD(fglNormal3f(x, y, z));
  gGl.front.a.normal[0] = x, gGl.front.a.normal[1] = y, gGl.front.a.normal[2] = z;
}
void fglNormal3fv(const GLfloat* v) { fglNormal3f(v[0], v[1], v[2]); }

// Raster positions only matter to pixel drawing, which the engine never does.
void fglRasterPos4f(GLfloat, GLfloat, GLfloat, GLfloat) {}

void fglActiveTextureARB(GLenum unit) {
  FGL_RECORD(fglActiveTextureARB(unit));
  // The unit set here also steers the texture matrix, texture enables, generators and environment
  // calls that follow. A bad name leaves the old unit selected.
  int u = unitOf(unit);
  if (u < 0) return setError(GL_INVALID_ENUM);
  gGl.front.a.activeUnit = u;
}

void fglClientActiveTextureARB(GLenum unit) {
  // Client state acts at once and isn't recorded, even while a list is being built, as in GL.
  int u = unitOf(unit);
  if (u < 0) return setError(GL_INVALID_ENUM);
  gGl.front.clientActiveUnit = u;
}

// ---- matrices ----

void fglMatrixMode(GLenum mode) {
  FGL_RECORD(fglMatrixMode(mode));
  if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) return setError(GL_INVALID_ENUM);
  gGl.front.a.matrixMode = mode;
}

void fglLoadIdentity() {
  FGL_RECORD(fglLoadIdentity());
  top() = kIdentity;
}

void fglLoadMatrixf(const GLfloat* m) {
  // A std::array is captured whole by the closure, so the recorded call owns its sixteen floats
  // and doesn't depend on the caller's pointer.
  Matrix copy;
  std::memcpy(copy.data(), m, sizeof copy);
  FGL_RECORD(fglLoadMatrixf(copy.data()));
  top() = copy;
}

void fglPushMatrix() {
  FGL_RECORD(fglPushMatrix());
  auto& stack = currentStack();
  const GLenum mode = gGl.front.a.matrixMode;
  // Modelview and projection hold 32 entries and each texture stack 10. The push that would pass
  // the limit is refused and the stack stays as it was.
  const size_t depth = mode == GL_MODELVIEW ? 32 : (mode == GL_PROJECTION ? 32 : 10);
  if (stack.size() >= depth) return setError(GL_STACK_OVERFLOW);
  // The new top starts as a copy, so transforms made after the push can be undone by one pop.
  stack.push_back(stack.back());
}

void fglPopMatrix() {
  FGL_RECORD(fglPopMatrix());
  auto& stack = currentStack();
  if (stack.size() <= 1) return setError(GL_STACK_UNDERFLOW);
  stack.pop_back();
}

void fglRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  FGL_RECORD(fglRotatef(angle, x, y, z));
  const float radians = float(double(angle) * (M_PI / 180.0));
  const float s = std::sin(radians), c = std::cos(radians);
  Matrix m = kIdentity;
  // Rotations about a single axis skip the square root: only the sign of that component matters,
  // and a negative axis turns the other way. For 90 degrees about z, c is about 0 and s is 1, so
  // m[1] = 1 and m[4] = -1, which takes (1, 0, 0) to (0, 1, 0).
  if (x == 0.0f && y == 0.0f) {
    if (z == 0.0f) return;
    const float sz = z < 0 ? -s : s;
    m[0] = c, m[5] = c, m[1] = sz, m[4] = -sz;
  } else if (x == 0.0f && z == 0.0f) {
    const float sy = y < 0 ? -s : s;
    m[0] = c, m[10] = c, m[8] = sy, m[2] = -sy;
  } else if (y == 0.0f && z == 0.0f) {
    const float sx = x < 0 ? -s : s;
    m[5] = c, m[10] = c, m[6] = sx, m[9] = -sx;
  } else {
    const float mag = std::sqrt(x * x + y * y + z * z);
    // An axis this short has no usable direction, so the matrix is left alone; the all-zero axis
    // is caught earlier in the same way.
    if (mag <= 1.0e-4f) return;
    x /= mag, y /= mag, z /= mag;
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s, oneC = 1.0f - c;
    // The usual axis-angle matrix. It is only a pure rotation for a unit axis, which is why x, y
    // and z were divided by the length first.
    m[0] = oneC * xx + c, m[4] = oneC * xy - zs, m[8] = oneC * zx + ys;
    m[1] = oneC * xy + zs, m[5] = oneC * yy + c, m[9] = oneC * yz - xs;
    m[2] = oneC * zx - ys, m[6] = oneC * yz + xs, m[10] = oneC * zz + c;
  }
  multTop(m);
}

void fglTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  FGL_RECORD(fglTranslatef(x, y, z));
  Matrix& m = top();
  // Multiplying by a translation changes only the last column, so it is done in place. After a
  // scale by 2 on x, moving by 3 adds 2 * 3 = 6 to m[12], because the move is measured in the
  // already scaled axes.
  for (int r = 0; r < 4; ++r) m[12 + r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}

void fglScalef(GLfloat x, GLfloat y, GLfloat z) {
  FGL_RECORD(fglScalef(x, y, z));
  Matrix& m = top();
  // Scaling on the right multiplies the first three columns and leaves the translation column as
  // it is.
  for (int r = 0; r < 4; ++r) m[r] *= x, m[4 + r] *= y, m[8 + r] *= z;
}

void fglOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  FGL_RECORD(fglOrtho(l, r, b, t, n, f));
  // Equal bounds would divide by zero below, so they are refused before the matrix is built.
  if (l == r || b == t || n == f) return setError(GL_INVALID_VALUE);
  Matrix m = kIdentity;
  // Maps the box to -1 to 1 on each axis. With l = 0 and r = 640, m[0] is 2 / 640 = 0.003125 and
  // m[12] is -1, so x = 0 lands on -1 and x = 640 on 640 * 0.003125 - 1 = 1. The z scale is
  // negative because the eye looks down negative z.
  m[0] = float(2.0 / (r - l));
  m[5] = float(2.0 / (t - b));
  m[10] = float(-2.0 / (f - n));
  m[12] = float(-(r + l) / (r - l));
  m[13] = float(-(t + b) / (t - b));
  m[14] = float(-(f + n) / (f - n));
  multTop(m);
}

void fgluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  const double radians = fovy / 2 * M_PI / 180;
  const double deltaZ = zFar - zNear, sine = std::sin(radians);
  // Each of these would make a division below fail; the call then does nothing, sets no error and
  // records nothing.
  if (deltaZ == 0 || sine == 0 || aspect == 0) return;
  const double cotangent = std::cos(radians) / sine;
  Matrix m = {};
  m[0] = float(cotangent / aspect);
  m[5] = float(cotangent);
  // With m[11] = -1 the clip w becomes -z. For zNear = 1 and zFar = 3, m[10] is -4 / 2 = -2 and
  // m[14] is -6 / 2 = -3: z = -1 gives (2 - 3) / 1 = -1 and z = -3 gives (6 - 3) / 3 = 1.
  m[10] = float(-(zFar + zNear) / deltaZ);
  m[11] = -1.0f;
  m[14] = float(-2 * zNear * zFar / deltaZ);
  // The closure holds the finished perspective matrix but calls top() only when it runs, so a
  // replayed list multiplies onto the matrix that is current then, not the one from compile time.
  FGL_RECORD(fglLoadMatrixf(multiply(top(), m).data()));
  multTop(m);
}

void fgluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux,
                GLdouble uy, GLdouble uz) {
  FGL_RECORD(fgluLookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz));
  float f[3] = {float(cx - ex), float(cy - ey), float(cz - ez)};
  float up[3] = {float(ux), float(uy), float(uz)};
  // A zero-length vector is left as it is rather than divided by zero.
  auto normalize = [](float* v) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len != 0) v[0] /= len, v[1] /= len, v[2] /= len;
  };
  auto cross = [](const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  normalize(f);
  float s[3], u[3];
  // Side is forward x up, and the true up is side x forward, so the `up` passed in needs to be
  // neither of unit length nor at right angles to the view.
  cross(f, up, s);
  normalize(s);
  cross(s, f, u);
  Matrix m = kIdentity;
  // The three vectors form the rows of the rotation, with forward negated because the eye looks
  // down negative z. Looking from (0, 0, 5) at the origin with y up gives f = (0, 0, -1), s = (1,
  // 0, 0) and u = (0, 1, 0), so the rotation is the identity.
  m[0] = s[0], m[4] = s[1], m[8] = s[2];
  m[1] = u[0], m[5] = u[1], m[9] = u[2];
  m[2] = -f[0], m[6] = -f[1], m[10] = -f[2];
  multTop(m);
  fglTranslatef(float(-ex), float(-ey), float(-ez));
}

// ---- enables and fixed state ----

namespace {

// Returns the flag itself, so setting, fglIsEnabled and the state queries share this one table.
// Texture and generator flags belong to the active unit, the rest to the whole context; null means
// the name isn't a capability kept here.
bool* capFlag(GLenum cap) {
  FixedGlAttrib& a = gGl.front.a;
  FixedGlUnit& u = a.unit[a.activeUnit];
  switch (cap) {
    case GL_TEXTURE_2D: return &u.texture2d;
    case GL_TEXTURE_GEN_S: return &u.gen[0];
    case GL_TEXTURE_GEN_T: return &u.gen[1];
    case GL_TEXTURE_GEN_R: return &u.gen[2];
    case GL_TEXTURE_GEN_Q: return &u.gen[3];
    case GL_BLEND: return &a.blend;
    case GL_DEPTH_TEST: return &a.depthTest;
    case GL_ALPHA_TEST: return &a.alphaTest;
    case GL_CULL_FACE: return &a.cullFace;
    case GL_FOG: return &a.fog;
    case GL_LIGHTING: return &a.lighting;
    case GL_COLOR_MATERIAL: return &a.colorMaterial;
    case GL_LINE_SMOOTH: return &a.lineSmooth;
    case GL_POINT_SMOOTH: return &a.pointSmooth;
    case GL_NORMALIZE: return &a.normalize;
    case GL_SCISSOR_TEST: return &a.scissorTest;
    case GL_DITHER: return &a.dither;
    default:
      if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) return &a.lights[cap - GL_LIGHT0].enabled;
      return nullptr;
  }
}

void setCap(GLenum cap, bool on) {
  bool* flag = capFlag(cap);
  if (!flag) return setError(GL_INVALID_ENUM);
  *flag = on;
}

}  // namespace

void fglEnable(GLenum cap) {
  FGL_RECORD(fglEnable(cap));
  setCap(cap, true);
}

void fglDisable(GLenum cap) {
  FGL_RECORD(fglDisable(cap));
  setCap(cap, false);
}

GLboolean fglIsEnabled(GLenum cap) {
  bool* flag = capFlag(cap);
  if (!flag) {
    setError(GL_INVALID_ENUM);
    return GL_FALSE;
  }
  return *flag ? GL_TRUE : GL_FALSE;
}

void fglAlphaFunc(GLenum func, GLfloat ref) {
  FGL_RECORD(fglAlphaFunc(func, ref));
  // The eight comparison names run without a gap from GL_NEVER to GL_ALWAYS, so a range check
  // covers them. fglDepthFunc uses the same test.
  if (func < GL_NEVER || func > GL_ALWAYS) return setError(GL_INVALID_ENUM);
  gGl.front.a.alphaFunc = func;
  // The lower bound is applied first; since fmax returns its other argument for a NaN, a NaN
  // reference becomes 0.
  gGl.front.a.alphaRef = std::fmin(1.0f, std::fmax(0.0f, ref));
}

void fglBlendFunc(GLenum src, GLenum dst) {
  FGL_RECORD(fglBlendFunc(src, dst));
  gGl.front.a.blendSrc = src;
  gGl.front.a.blendDst = dst;
}

void fglBlendEquation(GLenum mode) {
  FGL_RECORD(fglBlendEquation(mode));
  gGl.front.a.blendEquation = mode;
}

void fglClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  FGL_RECORD(fglClearColor(r, g, b, a));
  float* c = gGl.front.a.clearColor;
  c[0] = std::fmin(1.0f, std::fmax(0.0f, r)), c[1] = std::fmin(1.0f, std::fmax(0.0f, g));
  c[2] = std::fmin(1.0f, std::fmax(0.0f, b)), c[3] = std::fmin(1.0f, std::fmax(0.0f, a));
}

void fglClearDepth(GLdouble depth) {
  FGL_RECORD(fglClearDepth(depth));
  gGl.front.a.clearDepth = float(std::fmin(1.0, std::fmax(0.0, depth)));
}

void fglColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  FGL_RECORD(fglColorMask(r, g, b, a));
  GLboolean* mask = gGl.front.a.colorMask;
  mask[0] = r, mask[1] = g, mask[2] = b, mask[3] = a;
}

void fglDepthMask(GLboolean flag) {
  FGL_RECORD(fglDepthMask(flag));
  gGl.front.a.depthMask = flag;
}

void fglDepthFunc(GLenum func) {
  FGL_RECORD(fglDepthFunc(func));
  if (func < GL_NEVER || func > GL_ALWAYS) return setError(GL_INVALID_ENUM);
  gGl.front.a.depthFunc = func;
}

void fglCullFace(GLenum mode) {
  FGL_RECORD(fglCullFace(mode));
  gGl.front.a.cullFaceMode = mode;
}

void fglFrontFace(GLenum mode) {
  FGL_RECORD(fglFrontFace(mode));
  gGl.front.a.frontFace = mode;
}

void fglShadeModel(GLenum mode) {
  FGL_RECORD(fglShadeModel(mode));
  if (mode != GL_SMOOTH && mode != GL_FLAT) return setError(GL_INVALID_ENUM);
  gGl.front.a.shadeModel = mode;
}

void fglPolygonMode(GLenum face, GLenum mode) {
  FGL_RECORD(fglPolygonMode(face, mode));
  // Index 0 is the front face and 1 the back; GL_FRONT_AND_BACK passes both tests and sets both.
  // stateValue returns them in that order.
  if (face == GL_FRONT || face == GL_FRONT_AND_BACK) gGl.front.a.polygonMode[0] = mode;
  if (face == GL_BACK || face == GL_FRONT_AND_BACK) gGl.front.a.polygonMode[1] = mode;
}

void fglLineWidth(GLfloat width) {
  FGL_RECORD(fglLineWidth(width));
  // Zero and negative widths are refused and the old width stays, so later code can count on a
  // positive one.
  if (width <= 0) return setError(GL_INVALID_VALUE);
  gGl.front.a.lineWidth = width;
}

void fglPointSize(GLfloat size) {
  FGL_RECORD(fglPointSize(size));
  if (size <= 0) return setError(GL_INVALID_VALUE);
  gGl.front.a.pointSize = size;
}

void fglHint(GLenum target, GLenum mode) {
  FGL_RECORD(fglHint(target, mode));
  // The order fixes the meaning of hints[0] to hints[3], and stateValue reads them back by the
  // same indices, so both must change together. Other targets are ignored without an error.
  const GLenum targets[4] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_LINE_SMOOTH_HINT, GL_POINT_SMOOTH_HINT,
                             GL_FOG_HINT};
  for (int i = 0; i < 4; ++i)
    if (targets[i] == target) gGl.front.a.hints[i] = mode;
}

void fglViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  FGL_RECORD(fglViewport(x, y, width, height));
  if (width < 0 || height < 0) return setError(GL_INVALID_VALUE);
  GLint* viewport = gGl.front.a.viewport;
  viewport[0] = x, viewport[1] = y, viewport[2] = width, viewport[3] = height;
}

void fglScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  FGL_RECORD(fglScissor(x, y, width, height));
  if (width < 0 || height < 0) return setError(GL_INVALID_VALUE);
  GLint* scissor = gGl.front.a.scissor;
  scissor[0] = x, scissor[1] = y, scissor[2] = width, scissor[3] = height;
}

// ---- fog ----

void fglFogf(GLenum name, GLfloat value) {
  FGL_RECORD(fglFogf(name, value));
  FixedGlAttrib& a = gGl.front.a;
  switch (name) {
    case GL_FOG_MODE: {
      // The mode comes in as a float, also from fglFogi; GL's enum values are small enough for a
      // float to hold exactly, so the cast back loses nothing.
      GLenum mode = GLenum(value);
      if (mode != GL_LINEAR && mode != GL_EXP && mode != GL_EXP2) return setError(GL_INVALID_ENUM);
      a.fogMode = mode;
      break;
    }
    case GL_FOG_DENSITY:
      // A negative density is refused and the old one stays.
      if (value < 0) return setError(GL_INVALID_VALUE);
      a.fogDensity = value;
      break;
    case GL_FOG_START: a.fogStart = value; break;
    case GL_FOG_END: a.fogEnd = value; break;
    default: setError(GL_INVALID_ENUM);
  }
}

void fglFogi(GLenum name, GLint value) { fglFogf(name, float(value)); }

void fglFogfv(GLenum name, const GLfloat* value) {
  // Other names go on to fglFogf before anything is recorded, so the call enters a list once; only
  // the first float is read for them.
  if (name != GL_FOG_COLOR) return fglFogf(name, value[0]);
  const float r = value[0], g = value[1], b = value[2], al = value[3];
  FGL_RECORD({ const float c[4] = {r, g, b, al}; fglFogfv(GL_FOG_COLOR, c); });
  float* c = gGl.front.a.fogColor;
  c[0] = std::fmin(1.0f, std::fmax(0.0f, r)), c[1] = std::fmin(1.0f, std::fmax(0.0f, g));
  c[2] = std::fmin(1.0f, std::fmax(0.0f, b)), c[3] = std::fmin(1.0f, std::fmax(0.0f, al));
}

// ---- texture coordinate generation and environment ----

void fglTexGeni(GLenum coord, GLenum name, GLint value) {
  FGL_RECORD(fglTexGeni(coord, name, value));
  int c = coordIndex(coord);
  if (c < 0 || name != GL_TEXTURE_GEN_MODE) return setError(GL_INVALID_ENUM);
  GLenum mode = GLenum(value);
  // Sphere mapping yields only two coordinates, so it is accepted for S and T and refused for R
  // and Q.
  if (mode != GL_OBJECT_LINEAR && mode != GL_EYE_LINEAR && !(mode == GL_SPHERE_MAP && c < 2))
    return setError(GL_INVALID_ENUM);
  gGl.front.a.unit[gGl.front.a.activeUnit].genMode[c] = mode;
}

void fglTexGenfv(GLenum coord, GLenum name, const GLfloat* value) {
  const float p0 = value[0], p1 = value[1], p2 = value[2], p3 = value[3];
  FGL_RECORD({ const float p[4] = {p0, p1, p2, p3}; fglTexGenfv(coord, name, p); });
  int c = coordIndex(coord);
  if (c < 0) return setError(GL_INVALID_ENUM);
  FixedGlUnit& u = gGl.front.a.unit[gGl.front.a.activeUnit];
  const float plane[4] = {p0, p1, p2, p3};
  if (name == GL_OBJECT_PLANE) {
    std::memcpy(u.objectPlane[c], plane, sizeof plane);
  } else if (name == GL_EYE_PLANE) {
    // Eye planes are kept in eye space: the plane times the inverse modelview.
    const Matrix inv = invert(gGl.front.modelview.back());
    for (int i = 0; i < 4; ++i)
      u.eyePlane[c][i] = plane[0] * inv[i * 4] + plane[1] * inv[i * 4 + 1] + plane[2] * inv[i * 4 + 2] +
                         plane[3] * inv[i * 4 + 3];
  } else {
    setError(GL_INVALID_ENUM);
  }
}

void fglGetTexGeniv(GLenum coord, GLenum name, GLint* value) {
  // Queries answer at once and are never recorded, even while a list is being built.
  int c = coordIndex(coord);
  if (c < 0 || name != GL_TEXTURE_GEN_MODE) return setError(GL_INVALID_ENUM);
  *value = GLint(gGl.front.a.unit[gGl.front.a.activeUnit].genMode[c]);
}

void fglGetTexGenfv(GLenum coord, GLenum name, GLfloat* value) {
  int c = coordIndex(coord);
  if (c < 0) return setError(GL_INVALID_ENUM);
  const FixedGlUnit& u = gGl.front.a.unit[gGl.front.a.activeUnit];
  if (name == GL_OBJECT_PLANE)
    std::memcpy(value, u.objectPlane[c], sizeof u.objectPlane[c]);
  else if (name == GL_EYE_PLANE)
    std::memcpy(value, u.eyePlane[c], sizeof u.eyePlane[c]);
  else if (name == GL_TEXTURE_GEN_MODE)
    *value = float(u.genMode[c]);
  else
    setError(GL_INVALID_ENUM);
}

void fglTexEnvi(GLenum target, GLenum name, GLint value) {
  FGL_RECORD(fglTexEnvi(target, name, value));
  if (target != GL_TEXTURE_ENV || name != GL_TEXTURE_ENV_MODE) return setError(GL_INVALID_ENUM);
  GLenum mode = GLenum(value);
  if (mode != GL_MODULATE && mode != GL_REPLACE && mode != GL_DECAL && mode != GL_ADD && mode != GL_BLEND)
    return setError(GL_INVALID_ENUM);
  gGl.front.a.unit[gGl.front.a.activeUnit].envMode = mode;
}

void fglTexEnvfv(GLenum target, GLenum name, const GLfloat* value) {
  if (name == GL_TEXTURE_ENV_MODE) return fglTexEnvi(target, name, GLint(value[0]));
  const float r = value[0], g = value[1], b = value[2], al = value[3];
  FGL_RECORD({ const float c[4] = {r, g, b, al}; fglTexEnvfv(target, name, c); });
  if (target != GL_TEXTURE_ENV || name != GL_TEXTURE_ENV_COLOR) return setError(GL_INVALID_ENUM);
  float* c = gGl.front.a.unit[gGl.front.a.activeUnit].envColor;
  c[0] = r, c[1] = g, c[2] = b, c[3] = al;
}

void fglGetTexEnviv(GLenum target, GLenum name, GLint* value) {
  if (target != GL_TEXTURE_ENV) return setError(GL_INVALID_ENUM);
  const FixedGlUnit& u = gGl.front.a.unit[gGl.front.a.activeUnit];
  if (name == GL_TEXTURE_ENV_MODE)
    *value = GLint(u.envMode);
  else if (name == GL_TEXTURE_ENV_COLOR)
    for (int i = 0; i < 4; ++i) value[i] = GLint(u.envColor[i] * 2147483647.0);
  else
    setError(GL_INVALID_ENUM);
}

void fglGetTexEnvfv(GLenum target, GLenum name, GLfloat* value) {
  if (target != GL_TEXTURE_ENV) return setError(GL_INVALID_ENUM);
  const FixedGlUnit& u = gGl.front.a.unit[gGl.front.a.activeUnit];
  if (name == GL_TEXTURE_ENV_MODE)
    *value = float(u.envMode);
  else if (name == GL_TEXTURE_ENV_COLOR)
    std::memcpy(value, u.envColor, sizeof u.envColor);
  else
    setError(GL_INVALID_ENUM);
}

// ---- lights and materials: kept and read back; the show draws unlit ----

namespace {

// Returns where the value is stored and how many floats it has, so setting and reading share one
// table. Null covers both a light outside the eight and an unknown name; callers turn it into
// GL_INVALID_ENUM.
float* lightParam(GLenum light, GLenum name, int* count) {
  if (light < GL_LIGHT0 || light >= GL_LIGHT0 + 8) return nullptr;
  FixedGlLight& l = gGl.front.a.lights[light - GL_LIGHT0];
  *count = 1;
  switch (name) {
    case GL_AMBIENT: *count = 4; return l.ambient;
    case GL_DIFFUSE: *count = 4; return l.diffuse;
    case GL_SPECULAR: *count = 4; return l.specular;
    case GL_POSITION: *count = 4; return l.position;
    case GL_SPOT_DIRECTION: *count = 3; return l.spotDirection;
    case GL_SPOT_EXPONENT: return &l.spotExponent;
    case GL_SPOT_CUTOFF: return &l.spotCutoff;
    case GL_CONSTANT_ATTENUATION: return &l.attenuation[0];
    case GL_LINEAR_ATTENUATION: return &l.attenuation[1];
    case GL_QUADRATIC_ATTENUATION: return &l.attenuation[2];
    default: return nullptr;
  }
}

// Face 0 is front and 1 is back. Callers must pass one of those two, as it is used as an index
// unchecked.
float* materialParam(int face, GLenum name, int* count) {
  *count = 4;
  switch (name) {
    case GL_AMBIENT: return gGl.front.a.material[face][0];
    case GL_DIFFUSE: return gGl.front.a.material[face][1];
    case GL_SPECULAR: return gGl.front.a.material[face][2];
    case GL_EMISSION: return gGl.front.a.material[face][3];
    case GL_SHININESS: *count = 1; return &gGl.front.a.shininess[face];
    default: return nullptr;
  }
}

}  // namespace

void fglLightfv(GLenum light, GLenum name, const GLfloat* value) {
  int count = 0;
  // The lookup comes before recording because the count says how much of the caller's array may be
  // read: reading four floats for a one-float name could run past its end. So a bad name raises
  // its error while a list is being compiled.
  float* dst = lightParam(light, name, &count);
  if (!dst) return setError(GL_INVALID_ENUM);
  std::array<float, 4> v = {};
  std::memcpy(v.data(), value, sizeof(float) * size_t(count));
  FGL_RECORD(fglLightfv(light, name, v.data()));
  if (name == GL_POSITION) {
    // Positions are stored in eye space, using the modelview of this moment; moving the camera
    // afterwards doesn't move the light unless it is set again.
    transform(gGl.front.modelview.back(), v.data(), dst);
  } else if (name == GL_SPOT_DIRECTION) {
    const Matrix& m = gGl.front.modelview.back();
    // A direction has no w, so only the upper 3 x 3 applies and translation leaves it unchanged.
    for (int r = 0; r < 3; ++r) dst[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
  } else {
    std::memcpy(dst, v.data(), sizeof(float) * size_t(count));
  }
}

void fglLightf(GLenum light, GLenum name, GLfloat value) {
  // Padded to four floats so that fglLightfv can read as many as lightParam asks for. fglMaterialf
  // does the same.
  const float v[4] = {value, 0, 0, 0};
  fglLightfv(light, name, v);
}

void fglGetLightfv(GLenum light, GLenum name, GLfloat* value) {
  int count = 0;
  float* src = lightParam(light, name, &count);
  if (!src) return setError(GL_INVALID_ENUM);
  std::memcpy(value, src, sizeof(float) * size_t(count));
}

void fglLightModeli(GLenum name, GLint value) {
  FGL_RECORD(fglLightModeli(name, value));
  if (name == GL_LIGHT_MODEL_TWO_SIDE)
    gGl.front.a.lightModelTwoSide = value;
  else if (name == GL_LIGHT_MODEL_LOCAL_VIEWER)
    gGl.front.a.lightModelLocalViewer = value;
  else
    setError(GL_INVALID_ENUM);
}

void fglLightModelfv(GLenum name, const GLfloat* value) {
  if (name != GL_LIGHT_MODEL_AMBIENT) return fglLightModeli(name, GLint(value[0]));
  const float r = value[0], g = value[1], b = value[2], al = value[3];
  FGL_RECORD({ const float c[4] = {r, g, b, al}; fglLightModelfv(name, c); });
  float* c = gGl.front.a.lightModelAmbient;
  c[0] = r, c[1] = g, c[2] = b, c[3] = al;
}

void fglMaterialfv(GLenum face, GLenum name, const GLfloat* value) {
  int count = 0;
  // Looks up the front face just to check the name and learn the count; the count is the same for
  // both faces.
  if (!materialParam(0, name, &count)) return setError(GL_INVALID_ENUM);
  std::array<float, 4> v = {};
  std::memcpy(v.data(), value, sizeof(float) * size_t(count));
  FGL_RECORD(fglMaterialfv(face, name, v.data()));
  for (int f = 0; f < 2; ++f) {
    // Each face is skipped only when the other one was named alone, so GL_FRONT_AND_BACK writes
    // both.
    if ((f == 0 && face == GL_BACK) || (f == 1 && face == GL_FRONT)) continue;
    std::memcpy(materialParam(f, name, &count), v.data(), sizeof(float) * size_t(count));
  }
}

void fglMaterialf(GLenum face, GLenum name, GLfloat value) {
  const float v[4] = {value, 0, 0, 0};
  fglMaterialfv(face, name, v);
}

void fglGetMaterialfv(GLenum face, GLenum name, GLfloat* value) {
  int count = 0;
  // GL_BACK reads the back face; other values read the front.
  float* src = materialParam(face == GL_BACK ? 1 : 0, name, &count);
  if (!src) return setError(GL_INVALID_ENUM);
  std::memcpy(value, src, sizeof(float) * size_t(count));
}

void fglColorMaterial(GLenum face, GLenum mode) {
  FGL_RECORD(fglColorMaterial(face, mode));
  gGl.front.a.colorMaterialFace = face;
  gGl.front.a.colorMaterialParameter = mode;
}

// ---- display lists ----

GLuint fglGenLists(GLsizei range) {
  if (range <= 0) return 0;
  GLuint first = gGl.front.nextList;
  // The names are given empty lists at once, so fglIsList reports them as lists and calling one
  // before it is filled does nothing.
  for (GLsizei i = 0; i < range; ++i) gGl.front.lists[first + GLuint(i)] = std::make_unique<DisplayList>();
  gGl.front.nextList += GLuint(range);
  return first;
}

void fglNewList(GLuint list, GLenum mode) {
  if (list == 0) return setError(GL_INVALID_VALUE);
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return setError(GL_INVALID_ENUM);
  if (gGl.front.building) return setError(GL_INVALID_OPERATION);
  // The list is built apart from the table and owned through this raw pointer until fglEndList
  // passes it on. A list already stored under the same name stays in place until then.
  gGl.front.building = new DisplayList;
  gGl.front.buildingName = list;
  gGl.front.buildingMode = mode;
}

void fglEndList() {
  if (!gGl.front.building) return setError(GL_INVALID_OPERATION);
  // The table takes ownership here, and an earlier list of that name is destroyed.
  gGl.front.lists[gGl.front.buildingName].reset(gGl.front.building);
  // Lists may be given names that fglGenLists never handed out. Moving the counter past them keeps
  // it from giving the same name out later: storing list 7 while nextList is 3 makes it 8.
  if (gGl.front.buildingName >= gGl.front.nextList) gGl.front.nextList = gGl.front.buildingName + 1;
  gGl.front.building = nullptr;
}

void fglCallList(GLuint list) {
  // Only the name is recorded, so a nested call runs whatever the list holds at replay time.
  FGL_RECORD(fglCallList(list));
  auto it = gGl.front.lists.find(list);
  if (it == gGl.front.lists.end() || !it->second) return;
  // The nesting limit keeps a list that calls itself from recursing forever.
  if (gGl.front.callDepth >= 64) return;
  ++gGl.front.callDepth;
  DisplayList* l = it->second.get();
  for (const auto& op : l->ops) op();
  --gGl.front.callDepth;
}

void fglDeleteLists(GLuint list, GLsizei range) {
  if (range < 0) return setError(GL_INVALID_VALUE);
  // Names with no list are skipped by erase. The counter doesn't go back, so deleted names aren't
  // handed out again before a reset.
  for (GLsizei i = 0; i < range; ++i) gGl.front.lists.erase(list + GLuint(i));
}

GLboolean fglIsList(GLuint list) {
  auto it = gGl.front.lists.find(list);
  return it != gGl.front.lists.end() ? GL_TRUE : GL_FALSE;
}

// ---- attribute stacks ----

void fglPushAttrib(GLbitfield mask) {
  FGL_RECORD(fglPushAttrib(mask));
  if (gGl.front.attribStack.size() >= 16) return setError(GL_STACK_OVERFLOW);
  // Saves the whole attribute block whatever the mask says; the mask is only consulted by
  // fglPopAttrib. Matrix stacks and client state lie outside this block and aren't saved.
  gGl.front.attribStack.push_back({mask, gGl.front.a});
}

void fglPopAttrib() {
  FGL_RECORD(fglPopAttrib());
  if (gGl.front.attribStack.empty()) return setError(GL_STACK_UNDERFLOW);
  // Copied, not referenced, because the pop on the next line destroys the entry.
  const FixedGlFront::Saved saved = gGl.front.attribStack.back();
  gGl.front.attribStack.pop_back();
  if (saved.mask == GL_CURRENT_BIT) {
    std::memcpy(gGl.front.a.color, saved.a.color, sizeof saved.a.color);
    std::memcpy(gGl.front.a.normal, saved.a.normal, sizeof saved.a.normal);
    std::memcpy(gGl.front.a.texCoord, saved.a.texCoord, sizeof saved.a.texCoord);
    return;
  }
  // Every other mask the engine pushes is all of it.
  gGl.front.a = saved.a;
}

void fglPushClientAttrib(GLbitfield) {
  gGl.front.clientStack.push_back({gGl.front.packAlignment, gGl.front.unpackAlignment, gGl.front.clientActiveUnit});
}

void fglPopClientAttrib() {
  if (gGl.front.clientStack.empty()) return setError(GL_STACK_UNDERFLOW);
  const auto& c = gGl.front.clientStack.back();
  // The order must match the one in fglPushClientAttrib: pack, unpack, client unit. `c` refers
  // into the stack, so all three are read before the entry is removed.
  gGl.front.packAlignment = c[0], gGl.front.unpackAlignment = c[1], gGl.front.clientActiveUnit = c[2];
  gGl.front.clientStack.pop_back();
}

void fglPixelStorei(GLenum name, GLint value) {
  if (value != 1 && value != 2 && value != 4 && value != 8) return setError(GL_INVALID_VALUE);
  if (name == GL_PACK_ALIGNMENT)
    gGl.front.packAlignment = value;
  else if (name == GL_UNPACK_ALIGNMENT)
    gGl.front.unpackAlignment = value;
  else
    setError(GL_INVALID_ENUM);
}

// Pixel transfer scales and maps act only on pixel drawing and uploads, which
// the engine sets to their identity before it uploads: nothing to do.
namespace {


ClientArray* clientArray(GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return &gGl.front.vertexArray;
    case GL_COLOR_ARRAY: return &gGl.front.colorArray;
    case GL_TEXTURE_COORD_ARRAY: return &gGl.front.texCoordArray;
    default: return nullptr;  // normals, fog and the rest are never drawn from
  }
}

void setPointer(ClientArray* a, GLint size, GLenum type, GLsizei stride, const void* pointer, GLsizei packed) {
  a->size = size;
  a->type = type;
  // A stride of 0 means tightly packed, as in GL. It is resolved here, so the drawing code can
  // multiply by the stride directly: three floats with stride 0 are stored as 12.
  a->stride = stride ? stride : packed;
  a->data = static_cast<const uint8_t*>(pointer);
}

}  // namespace

void fglEnableClientState(GLenum array) {
  // Arrays the layer doesn't draw from are ignored without an error.
  if (ClientArray* a = clientArray(array)) a->enabled = true;
}
void fglDisableClientState(GLenum array) {
  if (ClientArray* a = clientArray(array)) a->enabled = false;
}
void fglVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // Drawing copies the components straight into floats, so no other type is accepted. The arrays
  // themselves aren't copied here and must stay valid until they are drawn.
  if (type != GL_FLOAT || size < 2 || size > 4) return setError(GL_INVALID_ENUM);
  setPointer(&gGl.front.vertexArray, size, type, stride, pointer, GLsizei(sizeof(float)) * size);
}
void fglColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if ((type != GL_FLOAT && type != GL_UNSIGNED_BYTE) || (size != 3 && size != 4)) return setError(GL_INVALID_ENUM);
  setPointer(&gGl.front.colorArray, size, type, stride, pointer, GLsizei(type == GL_FLOAT ? sizeof(float) : 1) * size);
}
void fglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (type != GL_FLOAT || size < 1 || size > 4) return setError(GL_INVALID_ENUM);
  setPointer(&gGl.front.texCoordArray, size, type, stride, pointer, GLsizei(sizeof(float)) * size);
}

// Each index becomes an immediate-mode vertex, so the arrays take the same
// path as glBegin / glEnd; the current colour and coordinates are left as
// the last element set them, as a real pipeline leaves them undefined.
void fglDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT && type != GL_UNSIGNED_BYTE) return setError(GL_INVALID_ENUM);
  if (!gGl.front.vertexArray.enabled || count <= 0) return;
  // The draw call isn't recorded as such. When a list is being built, the calls below are recorded
  // one by one with their values, so the list no longer needs the client arrays.
  fglBegin(mode);
  for (GLsizei i = 0; i < count; ++i) {
    size_t index = type == GL_UNSIGNED_SHORT ? static_cast<const GLushort*>(indices)[i]
                   : type == GL_UNSIGNED_INT ? static_cast<const GLuint*>(indices)[i]
                                             : static_cast<const GLubyte*>(indices)[i];
    if (gGl.front.colorArray.enabled) {
      const uint8_t* c = gGl.front.colorArray.data + index * size_t(gGl.front.colorArray.stride);
      // Alpha starts at 1, so three-component colours are opaque. Bytes are scaled so that 255
      // becomes 1.0.
      float rgba[4] = {0, 0, 0, 1};
      for (int k = 0; k < gGl.front.colorArray.size; ++k) {
        if (gGl.front.colorArray.type == GL_UNSIGNED_BYTE) {
          rgba[k] = float(c[k]) / 255.0f;
        } else {
          // Copying bytes avoids assuming that the address is aligned for a float, which a
          // caller's stride and offset need not guarantee.
          std::memcpy(&rgba[k], c + sizeof(float) * size_t(k), sizeof(float));
        }
      }
      fglColor4fv(rgba);
    }
    if (gGl.front.texCoordArray.enabled) {
      float st[4] = {0, 0, 0, 1};
      std::memcpy(st, gGl.front.texCoordArray.data + index * size_t(gGl.front.texCoordArray.stride),
                  sizeof(float) * size_t(gGl.front.texCoordArray.size));
      fglMultiTexCoord4fv(GL_TEXTURE0, st);
    }
    float xyz[4] = {0, 0, 0, 1};
    const FixedGlClientArray& vertices = gGl.front.vertexArray;
    std::memcpy(xyz, vertices.data + index * size_t(vertices.stride), sizeof(float) * size_t(vertices.size));
    // Must come after the colour and coordinates, because the vertex takes the current values at
    // the moment it is emitted. With a two-component array z stays 0.
    fglVertex3f(xyz[0], xyz[1], xyz[2]);
  }
  fglEnd();
}

void fglPixelTransferf(GLenum, GLfloat) {}
void fglPixelTransferi(GLenum, GLint) {}

void fglReadBuffer(GLenum mode) { gGl.front.readBuffer = mode; }

// ---- queries ----

namespace {

// The value of a state query as floats; false when the layer does not keep it.
bool stateValue(GLenum name, float* v, int* count) {
  const FixedGlAttrib& a = gGl.front.a;
  const FixedGlUnit& u = a.unit[a.activeUnit];
  *count = 1;
  // Writes up to 16 floats for the matrices, so callers must supply that much room in `v`.
  auto copy = [&](const float* src, int n) {
    std::memcpy(v, src, sizeof(float) * size_t(n));
    *count = n;
    return true;
  };
  switch (name) {
    case GL_MATRIX_MODE: v[0] = float(a.matrixMode); return true;
    case GL_MODELVIEW_MATRIX: return copy(gGl.front.modelview.back().data(), 16);
    case GL_PROJECTION_MATRIX: return copy(gGl.front.projection.back().data(), 16);
    case GL_TEXTURE_MATRIX: return copy(gGl.front.texture[a.activeUnit].back().data(), 16);
    case GL_ACTIVE_TEXTURE: v[0] = float(GL_TEXTURE0 + a.activeUnit); return true;
    case GL_CLIENT_ACTIVE_TEXTURE: v[0] = float(GL_TEXTURE0 + gGl.front.clientActiveUnit); return true;
    case GL_MAX_TEXTURE_UNITS: v[0] = kFglUnits; return true;
    case GL_MAX_LIGHTS: v[0] = 8; return true;
    case GL_TEXTURE_BINDING_2D: v[0] = float(u.binding); return true;
    case GL_BLEND_SRC: v[0] = float(a.blendSrc); return true;
    case GL_BLEND_DST: v[0] = float(a.blendDst); return true;
    case GL_DEPTH_FUNC: v[0] = float(a.depthFunc); return true;
    case GL_ALPHA_TEST_FUNC: v[0] = float(a.alphaFunc); return true;
    case GL_ALPHA_TEST_REF: v[0] = a.alphaRef; return true;
    case GL_CULL_FACE_MODE: v[0] = float(a.cullFaceMode); return true;
    case GL_FRONT_FACE: v[0] = float(a.frontFace); return true;
    case GL_SHADE_MODEL: v[0] = float(a.shadeModel); return true;
    case GL_DEPTH_WRITEMASK: v[0] = a.depthMask; return true;
    case GL_COLOR_WRITEMASK:
      for (int i = 0; i < 4; ++i) v[i] = a.colorMask[i];
      *count = 4;
      return true;
    case GL_COLOR_CLEAR_VALUE: return copy(a.clearColor, 4);
    case GL_DEPTH_CLEAR_VALUE: v[0] = a.clearDepth; return true;
    case GL_FOG_MODE: v[0] = float(a.fogMode); return true;
    case GL_FOG_COLOR: return copy(a.fogColor, 4);
    case GL_FOG_DENSITY: v[0] = a.fogDensity; return true;
    case GL_FOG_START: v[0] = a.fogStart; return true;
    case GL_FOG_END: v[0] = a.fogEnd; return true;
    case GL_PERSPECTIVE_CORRECTION_HINT: v[0] = float(a.hints[0]); return true;
    case GL_LINE_SMOOTH_HINT: v[0] = float(a.hints[1]); return true;
    case GL_POINT_SMOOTH_HINT: v[0] = float(a.hints[2]); return true;
    case GL_FOG_HINT: v[0] = float(a.hints[3]); return true;
    case GL_LIGHT_MODEL_AMBIENT: return copy(a.lightModelAmbient, 4);
    case GL_LIGHT_MODEL_TWO_SIDE: v[0] = float(a.lightModelTwoSide); return true;
    case GL_LIGHT_MODEL_LOCAL_VIEWER: v[0] = float(a.lightModelLocalViewer); return true;
    case GL_COLOR_MATERIAL_FACE: v[0] = float(a.colorMaterialFace); return true;
    case GL_COLOR_MATERIAL_PARAMETER: v[0] = float(a.colorMaterialParameter); return true;
    case GL_LINE_WIDTH: v[0] = a.lineWidth; return true;
    case GL_POINT_SIZE: v[0] = a.pointSize; return true;
    case GL_POLYGON_MODE:
      v[0] = float(a.polygonMode[0]), v[1] = float(a.polygonMode[1]);
      *count = 2;
      return true;
    case GL_CURRENT_COLOR: return copy(a.color, 4);
    case GL_CURRENT_NORMAL: return copy(a.normal, 3);
    case GL_CURRENT_TEXTURE_COORDS: return copy(a.texCoord[a.activeUnit], 4);
    case GL_VIEWPORT:
      for (int i = 0; i < 4; ++i) v[i] = float(a.viewport[i]);
      *count = 4;
      return true;
    case GL_SCISSOR_BOX:
      for (int i = 0; i < 4; ++i) v[i] = float(a.scissor[i]);
      *count = 4;
      return true;
    case GL_PACK_ALIGNMENT: v[0] = float(gGl.front.packAlignment); return true;
    case GL_UNPACK_ALIGNMENT: v[0] = float(gGl.front.unpackAlignment); return true;
    case GL_READ_BUFFER: v[0] = float(gGl.front.readBuffer); return true;
    default: break;
  }
  // Capabilities can also be queried by value, so names not matched above are tried as enable
  // flags. If that fails too, the caller asks the real GL.
  if (bool* flag = capFlag(name)) {
    v[0] = *flag ? 1.0f : 0.0f;
    return true;
  }
  return false;
}

}  // namespace

void fglGetFloatv(GLenum name, GLfloat* value) {
  float v[16];
  int count = 0;
  if (stateValue(name, v, &count))
    std::memcpy(value, v, sizeof(float) * size_t(count));
  else
    glGetFloatv(name, value);
}

void fglGetIntegerv(GLenum name, GLint* value) {
  float v[16];
  int count = 0;
  if (!stateValue(name, v, &count)) return glGetIntegerv(name, value);
  // These four hold colours, which GL maps to the full integer range: 0.5 becomes 1073741823. The
  // other values are rounded to the nearest integer, which suits enums and sizes.
  const bool colour = name == GL_COLOR_CLEAR_VALUE || name == GL_FOG_COLOR || name == GL_CURRENT_COLOR ||
                      name == GL_LIGHT_MODEL_AMBIENT;
  for (int i = 0; i < count; ++i)
    value[i] = colour ? GLint(double(v[i]) * 2147483647.0) : GLint(std::lround(v[i]));
}

void fglGetBooleanv(GLenum name, GLboolean* value) {
  float v[16];
  int count = 0;
  if (!stateValue(name, v, &count)) return glGetBooleanv(name, value);
  for (int i = 0; i < count; ++i) value[i] = v[i] != 0.0f ? GL_TRUE : GL_FALSE;
}

const GLubyte* fglGetString(GLenum name) {
  // The layer provides two texture units with the ARB names.
  if (name == GL_EXTENSIONS) return reinterpret_cast<const GLubyte*>("GL_ARB_multitexture");
  return glGetString(name);
}

GLenum fglGetError() {
  GLenum e = gGl.front.error;
  gGl.front.error = GL_NO_ERROR;
  // The real GL is asked in any case, so its flag is read too even when the layer's own error is
  // the one returned.
  GLenum real = glGetError();
  return e != GL_NO_ERROR ? e : real;
}

void fglFinish() {
  // Collected draws must reach the real GL first, or the finish would not cover them. fglFlush
  // needs the same order.
  fixedGlFlushBatch();
  glFinish();
}

void fglFlush() {
  fixedGlFlushBatch();
  glFlush();
}

void fixedGlResetState() {
  // Has to come before the light defaults at the end, which it would otherwise overwrite.
  gGl.front.a = FixedGlAttrib{};
  gGl.front.modelview.assign(1, kIdentity);
  gGl.front.projection.assign(1, kIdentity);
  for (auto& t : gGl.front.texture) t.assign(1, kIdentity);
  gGl.front.attribStack.clear();
  gGl.front.clientStack.clear();
  gGl.front.error = GL_NO_ERROR;
  gGl.front.lists.clear();
  // Names start at 1 because 0 is what fglGenLists returns for failure and fglNewList refuses it.
  gGl.front.nextList = 1;
  // A list still under construction belongs to no table entry, so clearing the table doesn't free
  // it.
  delete gGl.front.building;
  gGl.front.building = nullptr;
  gGl.front.inBegin = false;
  // GL gives light 0 alone white diffuse and specular defaults, so it is set apart from the other
  // lights.
  for (float* v : {gGl.front.a.lights[0].diffuse, gGl.front.a.lights[0].specular})
    for (int i = 0; i < 4; ++i) v[i] = 1.0f;
}
#endif
