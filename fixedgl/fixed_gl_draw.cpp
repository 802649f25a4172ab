// The fixed-function layer's GLES2 side: batches of processed vertices drawn
// with a shader generated for each combination of texture, fog, alpha-test
// and smooth-line state, textures and their uploads, clears and read-backs.
// The frame's alpha stays 1 everywhere (its writes are masked off) so copies
// of the frame into RGBA textures read as opaque, as from an RGB frame.
#ifdef ORVELLE_FIXED_GL
#define ORVELLE_FIXED_GL_IMPL
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "fixedgl/fixed_gl.h"

namespace {

using DrawKey = FixedGlDrawKey;
using TextureInfo = FixedGlTexture;
using Program = FixedGlProgram;

// Mirrors the GL's active unit and per-unit bindings so that redundant calls are skipped. The unit
// is made active even when the texture is already bound there, because callers such as
// bindActiveForEdit follow with calls that act on the active unit. A texture bound by any other
// route would leave the mirror stale and a needed bind skipped.
void bindReal(int unit, GLuint name) {
  if (gGl.back.realUnit != unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gGl.back.realUnit = unit;
  }
  if (gGl.back.bound[unit] != name) {
    glBindTexture(GL_TEXTURE_2D, name);
    gGl.back.bound[unit] = name;
  }
}

// The texture a unit samples, or 0 when the unit is off or has nothing complete.
GLuint unitTexture(int u) {
  const FixedGlUnit& t = gGl.front.a.unit[u];
  if (!t.texture2d || t.binding == 0) return 0;
  // Uses find, not operator[], so that asking about a name adds no entry. The width stays 0 until
  // level 0 has been uploaded, and that is the test for having an image.
  auto it = gGl.back.textures.find(t.binding);
  return it != gGl.back.textures.end() && it->second.width > 0 ? t.binding : 0;
}

// Snapshots the front state into the key that decides whether a draw can join the pending batch.
// Fields that cannot affect the result, such as the fog values with fog off, keep their defaults,
// so changing them does not split a batch.
DrawKey currentKey(GLenum primitive, bool smoothLine) {
  const FixedGlAttrib& a = gGl.front.a;
  DrawKey k;
  k.primitive = primitive;
  k.smoothLine = smoothLine;
  for (int u = 0; u < kFglUnits; ++u) {
    k.texture[u] = unitTexture(u);
    // A unit that samples nothing gets environment 0, which programFor takes as "emit no texture
    // code for this unit".
    k.env[u] = k.texture[u] ? a.unit[u].envMode : 0;
    if (k.env[u] == GL_BLEND) std::memcpy(k.envColor[u], a.unit[u].envColor, sizeof k.envColor[u]);
  }
  k.fog = a.fog;
  if (a.fog) {
    k.fogMode = a.fogMode;
    std::memcpy(k.fogColor, a.fogColor, sizeof k.fogColor);
    k.fogStart = a.fogStart, k.fogEnd = a.fogEnd, k.fogDensity = a.fogDensity;
  }
  // With the test off, alphaFunc and alphaRef keep the defaults of DrawKey, so a changed but idle
  // reference value does not force a flush.
  if (a.alphaTest) k.alphaFunc = a.alphaFunc, k.alphaRef = a.alphaRef;
  k.blend = a.blend;
  k.blendSrc = a.blendSrc, k.blendDst = a.blendDst, k.blendEquation = a.blendEquation;
  k.depthTest = a.depthTest;
  k.depthFunc = a.depthFunc;
  k.depthMask = a.depthMask;
  for (int i = 0; i < 3; ++i) k.colorMask[i] = a.colorMask[i];
  k.cullFace = a.cullFace;
  k.cullFaceMode = a.cullFaceMode, k.frontFace = a.frontFace;
  std::memcpy(k.viewport, a.viewport, sizeof k.viewport);
  k.scissorTest = a.scissorTest;
  std::memcpy(k.scissor, a.scissor, sizeof k.scissor);
  k.pointSize = a.pointSize;
  return k;
}

// Hands the key's fixed state to GLES2, only what changed.
void applyFixed(const DrawKey& k) {
  const DrawKey& was = gGl.back.applied;
  // Until a first key has been applied, the remembered one says nothing about the real GL state,
  // so each setting is sent regardless of the comparison.
  const bool all = !gGl.back.appliedValid;
  auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
  if (all || k.blend != was.blend) toggle(GL_BLEND, k.blend);
  if (all || k.blendSrc != was.blendSrc || k.blendDst != was.blendDst) glBlendFunc(k.blendSrc, k.blendDst);
  if (all || k.blendEquation != was.blendEquation) glBlendEquation(k.blendEquation);
  if (all || k.depthTest != was.depthTest) toggle(GL_DEPTH_TEST, k.depthTest);
  if (all || k.depthFunc != was.depthFunc) glDepthFunc(k.depthFunc);
  if (all || k.depthMask != was.depthMask) glDepthMask(k.depthMask);
  if (all || std::memcmp(k.colorMask, was.colorMask, sizeof k.colorMask) != 0)
    glColorMask(k.colorMask[0], k.colorMask[1], k.colorMask[2], GL_FALSE);
  if (all || k.cullFace != was.cullFace) toggle(GL_CULL_FACE, k.cullFace);
  if (all || k.cullFaceMode != was.cullFaceMode) glCullFace(k.cullFaceMode);
  if (all || k.frontFace != was.frontFace) glFrontFace(k.frontFace);
  if (all || std::memcmp(k.viewport, was.viewport, sizeof k.viewport) != 0)
    glViewport(k.viewport[0], k.viewport[1], k.viewport[2], k.viewport[3]);
  if (all || k.scissorTest != was.scissorTest) toggle(GL_SCISSOR_TEST, k.scissorTest);
  if (all || std::memcmp(k.scissor, was.scissor, sizeof k.scissor) != 0)
    glScissor(k.scissor[0], k.scissor[1], k.scissor[2], k.scissor[3]);
  // The whole key is remembered, though only the fixed-state fields are compared above. Any code
  // that changes one of these GL settings directly must put it back or clear appliedValid, or a
  // later difference goes unnoticed.
  gGl.back.applied = k;
  gGl.back.appliedValid = true;
}

GLuint compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "orvelle: fixed GL shader does not compile: %s\n%s\n", log, text);
  }
  return shader;
}

// Gives the GLSL that combines the running colour c with the texel t; GL_MODULATE falls to the
// default, a plain product. GL_BLEND needs the unit number because each unit has its own constant
// colour uniform.
const char* envCode(GLenum env, int unit) {
  switch (env) {
    case GL_REPLACE: return "c = t;\n";
    case GL_DECAL: return "c.rgb = mix(c.rgb, t.rgb, t.a);\n";
    case GL_ADD: return "c.rgb = c.rgb + t.rgb; c.a *= t.a;\n";
    case GL_BLEND:
      return unit == 0 ? "c.rgb = mix(c.rgb, uEnvColor0.rgb, t.rgb); c.a *= t.a;\n"
                       : "c.rgb = mix(c.rgb, uEnvColor1.rgb, t.rgb); c.a *= t.a;\n";
    default: return "c *= t;\n";
  }
}

// Gives the condition under which a fragment passes; programFor negates it around a discard.
// GL_NEVER therefore becomes "if (!(false)) discard", which drops every fragment.
const char* compareCode(GLenum func) {
  switch (func) {
    case GL_NEVER: return "false";
    case GL_LESS: return "c.a < uAlphaRef";
    case GL_EQUAL: return "c.a == uAlphaRef";
    case GL_LEQUAL: return "c.a <= uAlphaRef";
    case GL_GREATER: return "c.a > uAlphaRef";
    case GL_NOTEQUAL: return "c.a != uAlphaRef";
    case GL_GEQUAL: return "c.a >= uAlphaRef";
    default: return "true";
  }
}

// Squeezes the environment into 0 to 5 so that it fits the three bits programFor gives each unit.
// A new mode needs its own number here as well as its code in envCode, or it would share a cached
// program with GL_BLEND.
uint32_t envIndex(GLenum env) {
  switch (env) {
    case 0: return 0;
    case GL_MODULATE: return 1;
    case GL_REPLACE: return 2;
    case GL_DECAL: return 3;
    case GL_ADD: return 4;
    default: return 5;
  }
}

// Finds or builds the shader for a key. Only what changes the shader text goes into the id;
// colours, fog distances and the alpha reference are uniforms, so keys that differ in those alone
// share one program.
const Program& programFor(const DrawKey& k) {
  const uint32_t fog = !k.fog ? 0 : k.fogMode == GL_LINEAR ? 1 : k.fogMode == GL_EXP ? 2 : 3;
  // Bits 0-2 and 3-5 hold the two environments, 6-7 the fog kind, 8-10 the alpha function, 11
  // smooth lines and 12 points. For example, GL_MODULATE on unit 0, unit 1 off, linear fog,
  // GL_ALWAYS and triangles give 1 + 64 + 7 * 256 = 1857. Anything new that alters the generated
  // text must get bits here too, or a wrong cached program is returned.
  const uint32_t id = envIndex(k.env[0]) | envIndex(k.env[1]) << 3 | fog << 6 |
                      uint32_t(k.alphaFunc - GL_NEVER) << 8 | uint32_t(k.smoothLine) << 11 |
                      uint32_t(k.primitive == GL_POINTS) << 12;
  auto found = gGl.back.programs.find(id);
  if (found != gGl.back.programs.end()) return found->second;

  std::string vs =
      "attribute vec4 aPos; attribute vec4 aColor; attribute vec4 aTc0; attribute vec4 aTc1;\n"
      "attribute vec3 aExtra; uniform float uPointSize;\n"
      "varying vec4 vColor; varying vec4 vTc0; varying vec4 vTc1; varying vec3 vExtra;\n"
      "void main() { gl_Position = aPos; vColor = aColor; vTc0 = aTc0; vTc1 = aTc1; vExtra = aExtra;\n";
  if (k.primitive == GL_POINTS) vs += "gl_PointSize = uPointSize;\n";
  vs += "}\n";
  std::string fs =
      "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n"
      "varying vec4 vColor; varying vec4 vTc0; varying vec4 vTc1; varying vec3 vExtra;\n"
      "uniform sampler2D uTex0; uniform sampler2D uTex1; uniform vec4 uFogColor; uniform vec3 uFog;\n"
      "uniform float uAlphaRef; uniform vec4 uEnvColor0; uniform vec4 uEnvColor1;\n"
      "void main() { vec4 c = vColor; vec4 t;\n";
  // The projective lookup divides by the fourth texture coordinate, so projected coordinates work
  // per fragment. Unit 0 comes first because unit 1 combines with its result.
  if (k.env[0]) fs += std::string("t = texture2DProj(uTex0, vTc0);\n") + envCode(k.env[0], 0);
  if (k.env[1]) fs += std::string("t = texture2DProj(uTex1, vTc1);\n") + envCode(k.env[1], 1);
  // The fog factor f is the share of the fragment's own colour that remains. With a linear start
  // of 10 and end of 50, a distance of 20 gives (50 - 20) / 40 = 0.75, so a quarter of the fog
  // colour is mixed in. Alpha is left alone.
  if (fog) fs += "float z = vExtra.x;\n";
  if (fog == 1) fs += "float f = (uFog.y - z) / (uFog.y - uFog.x);\n";
  if (fog == 2) fs += "float f = exp(-uFog.z * z);\n";
  if (fog == 3) fs += "float d = uFog.z * z; float f = exp(-d * d);\n";
  if (fog) fs += "c.rgb = mix(uFogColor.rgb, c.rgb, clamp(f, 0.0, 1.0));\n";
  // Coverage is the reach minus the distance from the line's centre, both in pixels, as
  // appendWideLine stores them. It scales alpha before the alpha test below, so the test sees the
  // faded edge, and it shows only if blending uses source alpha.
  if (k.smoothLine) fs += "c.a *= clamp(vExtra.z - abs(vExtra.y), 0.0, 1.0);\n";
  if (k.alphaFunc != GL_ALWAYS) fs += std::string("if (!(") + compareCode(k.alphaFunc) + ")) discard;\n";
  fs += "gl_FragColor = c; }\n";

  Program p;
  p.program = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p.program, v);
  glAttachShader(p.program, f);
  const char* attributes[5] = {"aPos", "aColor", "aTc0", "aTc1", "aExtra"};
  // Locations must be set before linking to take effect. Giving each program the same 0 to 4 lets
  // fixedGlInit enable the arrays once and drawBatch set its pointers without asking the program.
  for (GLuint i = 0; i < 5; ++i) glBindAttribLocation(p.program, i, attributes[i]);
  glLinkProgram(p.program);
  // The shaders are only flagged for deletion while attached, so they live as long as the program
  // and go with it.
  glDeleteShader(v);
  glDeleteShader(f);
  // glUniform1i acts on the program in use, hence this call before the samplers are set.
  // currentProgram is not updated here; drawBatch sees that the new name differs and records it.
  glUseProgram(p.program);
  glUniform1i(glGetUniformLocation(p.program, "uTex0"), 0);
  glUniform1i(glGetUniformLocation(p.program, "uTex1"), 1);
  // A uniform that this variant does not use has location -1, and the GL ignores values sent
  // there.
  p.fogColor = glGetUniformLocation(p.program, "uFogColor");
  p.fogParams = glGetUniformLocation(p.program, "uFog");
  p.alphaRef = glGetUniformLocation(p.program, "uAlphaRef");
  p.pointSize = glGetUniformLocation(p.program, "uPointSize");
  p.envColor0 = glGetUniformLocation(p.program, "uEnvColor0");
  p.envColor1 = glGetUniformLocation(p.program, "uEnvColor1");
  return gGl.back.programs[id] = p;
}


// Draws the pending vertices with the state they were submitted under, taken from batchKey and not
// from the front state, which may have moved on since. Whatever changes a texture or reads or
// clears the frame calls this first, to keep the caller's order.
void drawBatch() {
  if (gGl.back.batch.empty()) return;
  const DrawKey& k = gGl.back.batchKey;
  applyFixed(k);
  const Program& p = programFor(k);
  if (gGl.back.currentProgram != p.program) {
    glUseProgram(p.program);
    gGl.back.currentProgram = p.program;
  }
  // Uniform values belong to the program, and keys with different values can share one, so the
  // ones this variant uses are sent with each batch.
  if (k.fog) {
    glUniform4fv(p.fogColor, 1, k.fogColor);
    glUniform3f(p.fogParams, k.fogStart, k.fogEnd, k.fogDensity);
  }
  if (k.alphaFunc != GL_ALWAYS) glUniform1f(p.alphaRef, k.alphaRef);
  if (k.primitive == GL_POINTS) glUniform1f(p.pointSize, k.pointSize);
  if (k.env[0] == GL_BLEND) glUniform4fv(p.envColor0, 1, k.envColor[0]);
  if (k.env[1] == GL_BLEND) glUniform4fv(p.envColor1, 1, k.envColor[1]);
  for (int u = 0; u < kFglUnits; ++u)
    if (k.texture[u]) bindReal(u, k.texture[u]);
  glBindBuffer(GL_ARRAY_BUFFER, gGl.back.buffer);
  const std::vector<float>& batch = gGl.back.batch;
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.size() * sizeof(float)), batch.data(), GL_STREAM_DRAW);
  const GLsizei stride = kFglVertexFloats * sizeof(float);
  // The vertex layout in floats: position 0-3, colour 4-7, texture coordinates 8-11 and 12-15,
  // then the extras 16-18: fog distance, signed distance from a line's centre, and line reach.
  // These sizes must add up to kFglVertexFloats and match the indices used in appendWideLine.
  const int sizes[5] = {4, 4, 4, 4, 3};
  size_t offset = 0;
  for (GLuint i = 0; i < 5; ++i) {
    glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offset * sizeof(float)));
    offset += size_t(sizes[i]);
  }
  glDrawArrays(k.primitive, 0, GLsizei(gGl.back.batch.size() / kFglVertexFloats));
  // Emptying the batch makes a repeated flush a no-op. batchKey stays, so further vertices with
  // the same state can go on being collected under it.
  gGl.back.batch.clear();
}

void append(const float* v) { gGl.back.batch.insert(gGl.back.batch.end(), v, v + kFglVertexFloats); }

// Interpolates every attribute of two processed vertices.
void lerpVertex(const float* a, const float* b, float t, float* out) {
  // Each element is read before it is written, so out may be the same array as a; appendWideLine
  // relies on that.
  for (int i = 0; i < kFglVertexFloats; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

// A line as two triangles in window space, width and (when smooth) coverage
// ramps of its own, clipped to the near plane first so it can be projected.
void appendWideLine(const float* a0, const float* b0, bool smooth) {
  float a[kFglVertexFloats], b[kFglVertexFloats];
  std::memcpy(a, a0, sizeof a);
  std::memcpy(b, b0, sizeof b);
  // z + w is negative behind the near plane. With da = -1 and db = 3, t = -1 / -4 = 0.25 moves a
  // exactly onto the plane. At most one end is moved, since a line with both ends behind has
  // already been dropped.
  const float da = a[2] + a[3], db = b[2] + b[3];
  if (da < 0 && db < 0) return;
  if (da < 0) lerpVertex(a, b, da / (da - db), a);
  if (db < 0) lerpVertex(b, a, db / (db - da), b);
  // The projection below divides by w, so an end whose w is not positive after clipping cannot be
  // used.
  if (a[3] <= 0 || b[3] <= 0) return;
  const GLint* vp = gGl.front.a.viewport;
  // Window pixels without the viewport's origin, which would cancel out in the difference between
  // the two ends.
  const float ax = a[0] / a[3] * 0.5f * float(vp[2]), ay = a[1] / a[3] * 0.5f * float(vp[3]);
  const float bx = b[0] / b[3] * 0.5f * float(vp[2]), by = b[1] / b[3] * 0.5f * float(vp[3]);
  const float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
  if (len == 0 || vp[2] == 0 || vp[3] == 0) return;
  const float half = 0.5f * gGl.front.a.lineWidth;
  // A smooth line reaches half a pixel past its edge to make room for the fade. At width 3 the
  // reach is 2: coverage is 1 at the centre, 0.5 at 1.5 pixels and 0 at 2. A plain line reaches at
  // least half a pixel, so it never gets thinner than one pixel.
  const float reach = smooth ? half + 0.5f : std::fmax(half, 0.5f);
  const float nx = -dy / len * reach, ny = dx / len * reach;
  float corner[4][kFglVertexFloats];
  const float* ends[4] = {a, a, b, b};
  const float sides[4] = {1, -1, -1, 1};
  for (int i = 0; i < 4; ++i) {
    float* c = corner[i];
    std::memcpy(c, ends[i], sizeof a);
    // Turns a pixel offset into clip space: 2 / width converts pixels to normalised coordinates,
    // and the factor w cancels the later perspective divide. With a viewport 800 wide, w = 5 and
    // an offset of 2 pixels, 0.025 is added; the divide leaves 0.005, which is 2 pixels again.
    c[0] += sides[i] * nx * 2.0f / float(vp[2]) * c[3];
    c[1] += sides[i] * ny * 2.0f / float(vp[3]) * c[3];
    c[17] = sides[i] * reach;
    c[18] = smooth ? reach : 2.0f * reach;
  }
  // The corners run round the outline, both at a and then both at b, so these two triangles share
  // the diagonal from 0 to 2.
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) append(corner[i]);
}

}  // namespace

void fixedGlFlushBatch() { drawBatch(); }

// Breaks every mode into separate points, lines or triangles, so that successive calls with equal
// state can be joined in one batch and drawn by one glDrawArrays. Leftover vertices that do not
// complete a primitive are dropped, and an unknown mode adds nothing.
void fixedGlSubmit(GLenum mode, const float* v, int count) {
  const int n = kFglVertexFloats;
  auto at = [&](int i) { return v + size_t(i) * size_t(n); };
  const bool lines = mode == GL_LINES || mode == GL_LINE_STRIP || mode == GL_LINE_LOOP;
  // Only plain lines of width 1 go out as GL_LINES; any other width or smoothing is built from
  // triangles, so the result does not depend on the line widths the driver supports.
  const bool wide = lines && (gGl.front.a.lineSmooth || gGl.front.a.lineWidth != 1.0f);
  GLenum primitive = mode == GL_POINTS ? GL_POINTS : (lines && !wide ? GL_LINES : GL_TRIANGLES);
  DrawKey key = currentKey(primitive, wide && gGl.front.a.lineSmooth);
  // The old batch must be drawn before its key is replaced, as drawBatch takes all its state from
  // batchKey.
  if (!(key == gGl.back.batchKey)) {
    drawBatch();
    gGl.back.batchKey = key;
  }
  auto segment = [&](int i, int j) {
    if (wide) {
      appendWideLine(at(i), at(j), gGl.front.a.lineSmooth);
    } else {
      append(at(i));
      append(at(j));
    }
  };
  auto quad = [&](int a, int b, int c, int d) {
    // Splits along the diagonal from b to d; both triangles keep the winding of the quad, so face
    // culling treats them alike.
    for (int i : {a, b, d, b, c, d}) append(at(i));
  };
  switch (mode) {
    case GL_POINTS:
      for (int i = 0; i < count; ++i) append(at(i));
      break;
    case GL_LINES:
      for (int i = 0; i + 1 < count; i += 2) segment(i, i + 1);
      break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
      for (int i = 0; i + 1 < count; ++i) segment(i, i + 1);
      // The closing segment is added only from three vertices up; with two it would repeat the
      // first segment backwards.
      if (mode == GL_LINE_LOOP && count > 2) segment(count - 1, 0);
      break;
    case GL_TRIANGLES:
      for (int i = 0; i + 2 < count; i += 3)
        for (int k = 0; k < 3; ++k) append(at(i + k));
      break;
    case GL_TRIANGLE_STRIP:
      for (int i = 0; i + 2 < count; ++i) {
        // Every second triangle of a strip has its first two vertices swapped to keep the winding
        // constant: i = 0 gives 0, 1, 2 and i = 1 gives 2, 1, 3.
        const int a = i % 2 ? i + 1 : i, b = i % 2 ? i : i + 1;
        append(at(a)), append(at(b)), append(at(i + 2));
      }
      break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      for (int i = 1; i + 1 < count; ++i) append(at(0)), append(at(i)), append(at(i + 1));
      break;
    case GL_QUADS:
      for (int i = 0; i + 3 < count; i += 4) quad(i, i + 1, i + 2, i + 3);
      break;
    case GL_QUAD_STRIP:
      // A strip stores its vertices in pairs, so the last two are swapped to go round the outline:
      // 0, 1, 3, 2 for the first quad.
      for (int i = 0; i + 3 < count; i += 2) quad(i, i + 1, i + 3, i + 2);
      break;
    default:
      break;
  }
}

// ---- textures ----

namespace {

// Accepts the old numeric formats 1 to 4 besides the named ones. The result 0 means unsupported,
// and the entry points use it to reject a format before any pixels are touched.
int componentsOf(GLenum format) {
  switch (format) {
    case GL_RGBA: case 4: return 4;
    case GL_RGB: case 3: return 3;
    case GL_LUMINANCE_ALPHA: case 2: return 2;
    case GL_LUMINANCE: case GL_ALPHA: case GL_INTENSITY: case 1: return 1;
    default: return 0;
  }
}

// The GLES2 format for a desktop internal format; the source format decides
// between luminance and RGB when the texture has three components.
GLenum storedFormat(GLint internal, GLenum source) {
  switch (internal) {
    case 4: case GL_RGBA: case 0x8058 /* GL_RGBA8 */: return GL_RGBA;
    case 3: case GL_RGB: case 0x8051 /* GL_RGB8 */: return source == GL_LUMINANCE ? GL_LUMINANCE : GL_RGB;
    case 2: case GL_LUMINANCE_ALPHA: return GL_LUMINANCE_ALPHA;
    case GL_ALPHA: return GL_ALPHA;
    default: return GL_LUMINANCE;
  }
}

// One pixel of `from` components as `to` components.
void convertPixel(const uint8_t* src, int from, uint8_t* dst, int to) {
  // Goes through RGBA: grey is spread over the three colours and a missing alpha becomes 255. Two
  // components (80, 200) turn into 80, 80, 80, 200. Going down to one or two components takes red
  // as the grey, with no weighting of the colours.
  uint8_t rgba[4];
  if (from >= 3) {
    rgba[0] = src[0], rgba[1] = src[1], rgba[2] = src[2], rgba[3] = from == 4 ? src[3] : 255;
  } else {
    rgba[0] = rgba[1] = rgba[2] = src[0];
    rgba[3] = from == 2 ? src[1] : 255;
  }
  if (to >= 3) {
    std::memcpy(dst, rgba, size_t(to));
  } else {
    dst[0] = rgba[0];
    if (to == 2) dst[1] = rgba[3];
  }
}

// Unpacks rows laid out with `alignment` into tightly packed pixels of `to` components.
std::vector<uint8_t> repack(const void* pixels, int width, int height, int from, int to, int alignment) {
  std::vector<uint8_t> out(size_t(width) * size_t(height) * size_t(to));
  const size_t rowBytes = size_t(width) * size_t(from);
  // Rounds the row up to the alignment: three RGB pixels are 9 bytes, and with alignment 4 the
  // next row starts at (9 + 3) / 4 * 4 = 12.
  const size_t stride = (rowBytes + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
  const uint8_t* src = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      convertPixel(src + size_t(y) * stride + size_t(x) * size_t(from), from,
                   &out[(size_t(y) * size_t(width) + size_t(x)) * size_t(to)], to);
  return out;
}

// Pending vertices must still sample the texture as it was, so they are drawn before an edit. The
// bind is needed because fglBindTexture only notes the name; the real binding waits until a draw
// or an edit needs it.
void bindActiveForEdit() {
  drawBatch();
  bindReal(gGl.front.a.activeUnit, gGl.front.a.unit[gGl.front.a.activeUnit].binding);
}

void upload(GLint level, GLenum format, int width, int height, const uint8_t* pixels) {
  // Rows coming from repack have no padding, so the default alignment of 4 would misread widths
  // whose row size is not a multiple of 4. GLES2 wants the internal format equal to the pixel
  // format, hence one value for both and the conversion beforehand.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, level, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

void fglGenTextures(GLsizei n, GLuint* names) { glGenTextures(n, names); }

void fglDeleteTextures(GLsizei n, const GLuint* names) {
  // The batch may still use these textures, so it is drawn while they exist.
  drawBatch();
  for (GLsizei i = 0; i < n; ++i) {
    gGl.back.textures.erase(names[i]);
    for (int u = 0; u < kFglUnits; ++u) {
      if (gGl.front.a.unit[u].binding == names[i]) gGl.front.a.unit[u].binding = 0;
      // Deleting a bound texture makes the GL fall back to texture 0 on that unit, and the mirror
      // has to follow. A name can be handed out again, and a stale entry would then make bindReal
      // skip the bind.
      if (gGl.back.bound[u] == names[i]) gGl.back.bound[u] = 0;
    }
  }
  glDeleteTextures(n, names);
}

void fglBindTexture(GLenum target, GLuint name) {
  // When fixedGlRecord returns true the call has been taken over and must not act now. The lambda
  // copies its arguments, so it can run after this function has returned.
  if (fixedGlRecord([=] { fglBindTexture(target, name); })) return;
  if (target != GL_TEXTURE_2D) return;
  if (gGl.front.a.unit[gGl.front.a.activeUnit].binding == name) return;
  // No flush is needed: the batch's key holds the texture names it was built with, and the next
  // submit with a different one draws it.
  gGl.front.a.unit[gGl.front.a.activeUnit].binding = name;
  gGl.back.textures.try_emplace(name);
}

void fglTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                   GLenum format, GLenum type, const void* pixels) {
  if (target != GL_TEXTURE_2D || border != 0 || type != GL_UNSIGNED_BYTE || componentsOf(format) == 0) {
    gGl.front.error = GL_INVALID_ENUM;
    return;
  }
  bindActiveForEdit();
  const GLenum stored = storedFormat(internalFormat, format);
  // Null pixels reserve storage without filling it, so there is nothing to convert.
  if (pixels) {
    std::vector<uint8_t> data =
        repack(pixels, width, height, componentsOf(format), componentsOf(stored), gGl.front.unpackAlignment);
    upload(level, stored, width, height, data.data());
  } else {
    upload(level, stored, width, height, nullptr);
  }
  // Only level 0 sets the recorded size. unitTexture relies on it to see that there is an image,
  // and the level queries derive the smaller sizes from it.
  if (level == 0) gGl.back.textures[gGl.front.a.unit[gGl.front.a.activeUnit].binding] = {width, height, stored};
}

void fglTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                      GLenum type, const void* pixels) {
  if (target != GL_TEXTURE_2D || type != GL_UNSIGNED_BYTE || componentsOf(format) == 0) {
    gGl.front.error = GL_INVALID_ENUM;
    return;
  }
  bindActiveForEdit();
  // The new pixels have to be converted to the format the texture was stored with, whatever format
  // the caller passes, because GLES2 does not convert on upload.
  const GLenum stored = gGl.back.textures[gGl.front.a.unit[gGl.front.a.activeUnit].binding].format;
  std::vector<uint8_t> data =
      repack(pixels, width, height, componentsOf(format), componentsOf(stored), gGl.front.unpackAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, stored, GL_UNSIGNED_BYTE, data.data());
}

void fglCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                          GLsizei width, GLsizei height) {
  // The flush inside also matters for the source: the copy reads the frame, which must already
  // show everything submitted so far.
  bindActiveForEdit();
  glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

void fglTexParameteri(GLenum target, GLenum name, GLint value) {
  if (fixedGlRecord([=] { fglTexParameteri(target, name, value); })) return;
  // Filtering and wrapping belong to the texture object, so pending vertices are drawn with the
  // old setting first.
  bindActiveForEdit();
  // GLES2 has no border colour to clamp to: the edge is the nearest there is.
  if (value == GL_CLAMP) value = GL_CLAMP_TO_EDGE;
  glTexParameteri(target, name, value);
}

void fglGetTexParameteriv(GLenum target, GLenum name, GLint* value) {
  bindActiveForEdit();
  glGetTexParameteriv(target, name, value);
}

void fglGetTexLevelParameteriv(GLenum, GLint level, GLenum name, GLint* value) {
  const TextureInfo& t = gGl.back.textures[gGl.front.a.unit[gGl.front.a.activeUnit].binding];
  // Caps the shift at 31, as shifting an int by 32 or more is undefined. A texture 256 wide
  // reports 32 at level 3, and 1 at level 9, where the shift gives 0 and max lifts it.
  const int shift = level < 0 || level > 30 ? 31 : level;
  if (name == GL_TEXTURE_WIDTH)
    *value = t.width ? std::max(1, t.width >> shift) : 0;
  else if (name == GL_TEXTURE_HEIGHT)
    *value = t.height ? std::max(1, t.height >> shift) : 0;
  else if (name == GL_TEXTURE_INTERNAL_FORMAT)
    *value = GLint(t.format);
  else
    gGl.front.error = GL_INVALID_ENUM;
}

void fglGetTexImage(GLenum, GLint level, GLenum format, GLenum type, void* pixels) {
  const GLuint name = gGl.front.a.unit[gGl.front.a.activeUnit].binding;
  const TextureInfo& t = gGl.back.textures[name];
  if (t.width == 0 || type != GL_UNSIGNED_BYTE || componentsOf(format) == 0) return;
  drawBatch();
  const int w = std::max(1, t.width >> level), h = std::max(1, t.height >> level);
  // GLES2 reads textures through a framebuffer they are attached to.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, level);
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // RGBA bytes are the combination GLES2 guarantees for reading, so the pixels are fetched that
  // way and converted to the caller's format afterwards.
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  // Luminance textures read back as grey RGB; keep their alpha whole.
  if (t.format != GL_RGBA)
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  const int to = componentsOf(format);
  const size_t rowBytes = size_t(w) * size_t(to);
  // The caller's rows follow its own pack alignment, not the one used for the read above; padding
  // bytes at the ends of rows are left untouched.
  const size_t stride = (rowBytes + size_t(gGl.front.packAlignment) - 1) / size_t(gGl.front.packAlignment) *
                        size_t(gGl.front.packAlignment);
  uint8_t* dst = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      convertPixel(&rgba[(size_t(y) * size_t(w) + size_t(x)) * 4], 4, dst + size_t(y) * stride + size_t(x) * size_t(to),
                   to);
}

GLint fgluBuild2DMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format, GLenum type,
                         const void* data) {
  const int from = componentsOf(format);
  if (target != GL_TEXTURE_2D || type != GL_UNSIGNED_BYTE || from == 0 || componentsOf(GLenum(components)) == 0)
    return GLU_INVALID_ENUM;
  if (width < 1 || height < 1 || !data) return GLU_INVALID_VALUE;
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  // Removes the row padding but keeps the component count, so the levels are built from the source
  // components and only converted to the stored format at upload.
  std::vector<uint8_t> packed = repack(data, width, height, from, from, gGl.front.unpackAlignment);
  std::vector<FixedGlLevel> levels = fixedGlBuildMipmaps(packed.data(), width, height, from, maxSide);
  bindActiveForEdit();
  const GLenum stored = storedFormat(components, format);
  for (size_t i = 0; i < levels.size(); ++i) {
    const FixedGlLevel& l = levels[i];
    std::vector<uint8_t> out = repack(l.pixels.data(), l.width, l.height, from, componentsOf(stored), 1);
    upload(GLint(i), stored, l.width, l.height, out.data());
  }
  // Records the size of the level actually uploaded, not the width and height passed in. This
  // needs fixedGlBuildMipmaps to return at least one level.
  gGl.back.textures[gGl.front.a.unit[gGl.front.a.activeUnit].binding] = {levels[0].width, levels[0].height, stored};
  return 0;
}

// ---- the frame ----

void fglClear(GLbitfield mask) {
  if (fixedGlRecord([=] { fglClear(mask); })) return;
  drawBatch();
  // Clears obey the scissor, colour mask and depth mask, so the current front state has to reach
  // the GL first. The primitive and smoothLine are just carried over, as applyFixed does not use
  // them.
  DrawKey k = currentKey(gGl.back.batchKey.primitive, gGl.back.batchKey.smoothLine);
  applyFixed(k);
  if (mask & GL_COLOR_BUFFER_BIT) {
    const float* c = gGl.front.a.clearColor;
    glClearColor(c[0], c[1], c[2], 1.0f);
    // Opens the alpha mask for this clear alone, so that alpha is really written as 1. It is
    // closed again after glClear, which also keeps the GL in step with the key applyFixed
    // remembered.
    glColorMask(k.colorMask[0], k.colorMask[1], k.colorMask[2], GL_TRUE);
  }
  if (mask & GL_DEPTH_BUFFER_BIT) glClearDepthf(gGl.front.a.clearDepth);
  glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  if (mask & GL_COLOR_BUFFER_BIT) glColorMask(k.colorMask[0], k.colorMask[1], k.colorMask[2], GL_FALSE);
}

void fglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  const int to = componentsOf(format);
  if (type != GL_UNSIGNED_BYTE || to == 0 || width < 0 || height < 0) {
    gGl.front.error = GL_INVALID_ENUM;
    return;
  }
  // Submitted vertices may not have reached the frame yet; without this the caller would read an
  // older picture.
  drawBatch();
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const size_t rowBytes = size_t(width) * size_t(to);
  const size_t alignment = size_t(gGl.front.packAlignment);
  // Rows in the caller's buffer start at multiples of its pack alignment: five RGB pixels take 15
  // bytes, and with alignment 4 the next row begins at 16.
  const size_t stride = (rowBytes + alignment - 1) / alignment * alignment;
  uint8_t* dst = static_cast<uint8_t*>(pixels);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      convertPixel(&rgba[(size_t(row) * size_t(width) + size_t(col)) * 4], 4,
                   dst + size_t(row) * stride + size_t(col) * size_t(to), to);
}

// Needs a current GL context. Anything still in the batch is discarded, not drawn, and the mirrors
// are reset so that the first draw sends its full state.
void fixedGlInit() {
  fixedGlResetState();
  gGl.back.textures.clear();
  gGl.back.textures[0] = {};
  gGl.back.programs.clear();
  gGl.back.batch.clear();
  gGl.back.batchKey = DrawKey{};
  gGl.back.appliedValid = false;
  gGl.back.currentProgram = 0;
  // No unit has number -1, so the first bindReal is sure to select its unit.
  gGl.back.realUnit = -1;
  for (GLuint& b : gGl.back.bound) b = 0;
  // Takes the viewport and scissor box from the context, so the first key carries the real sizes.
  glGetIntegerv(GL_VIEWPORT, gGl.front.a.viewport);
  glGetIntegerv(GL_SCISSOR_BOX, gGl.front.a.scissor);
  glGenBuffers(1, &gGl.back.buffer);
  // Enabled once for good, since each program uses the same five attribute locations.
  for (GLuint i = 0; i < 5; ++i) glEnableVertexAttribArray(i);
  // The show's frame has no alpha: it stays 1 from here on.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void fixedGlShutdown() {
  // Comes first because the last batch still needs the programs and the buffer released below.
  drawBatch();
  for (auto& [id, p] : gGl.back.programs) glDeleteProgram(p.program);
  gGl.back.programs.clear();
  if (gGl.back.buffer) glDeleteBuffers(1, &gGl.back.buffer);
  gGl.back.buffer = 0;
}
#endif
