// GL snapshots: the fixed-function state read back with glGet* and put back,
// and the pixels of a texture's level 0.
#include <cstring>

#include "platform/platform.h"

namespace {

// Saves the fixed-function state into a plain struct and later brings the context back to it, with
// a separate pair of functions doing the same for one texture's texels. Restoring starts by
// capturing the present state into a second snapshot, then sends GL only the groups that differ
// between the two. Both directions index the same enum tables, so a slot in the struct means the
// same thing when read and when written. The functions work on the current context, and the
// multitexture pointers must have been fetched before a state snapshot is taken or restored.
// Queries that need another texture unit, binding or pixel alignment change it for a while and put
// it back.
const GLenum kHints[4] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_LINE_SMOOTH_HINT, GL_POINT_SMOOTH_HINT,
                          GL_FOG_HINT};
// Runs parallel to kCoord: index c names one coordinate in both, here as the capability to enable
// and there as the argument of the glTexGen calls.
const GLenum kGen[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
const GLenum kCoord[4] = {GL_S, GL_T, GL_R, GL_Q};
const GLenum kFaces[2] = {GL_FRONT, GL_BACK};
// The order fixes the second index of GlSnapshot::material, as kFaces fixes the first:
// material[1][2] is the back face's specular colour.
const GLenum kMaterial[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};

GLboolean enabled(GLenum cap) { return glIsEnabled(cap); }

void setEnabled(GLenum cap, GLboolean on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Only for names that yield a single value, since GL writes straight into one local. A query GL
// rejects leaves that local untouched, so the result is then 0.
GLint integer(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

GLfloat real(GLenum name) {
  GLfloat v = 0;
  glGetFloatv(name, &v);
  return v;
}

// Capped at 8 because GlSnapshot::lights has 8 entries; a driver reporting 16 lights has only its
// first 8 saved and restored.
int lightCount() {
  GLint n = integer(GL_MAX_LIGHTS);
  return n < 8 ? n : 8;
}

}  // namespace

// Overwrites the whole snapshot, so one can be reused. The active unit and the texture bindings
// are moved during the reading and are back where they were on return, which lets restoreGlState
// call this in the middle of its own work.
void captureGlState(GlSnapshot* s, const GLuint* textures, size_t count) {
  s->blend = enabled(GL_BLEND);
  s->depthTest = enabled(GL_DEPTH_TEST);
  s->alphaTest = enabled(GL_ALPHA_TEST);
  s->cullFace = enabled(GL_CULL_FACE);
  s->fog = enabled(GL_FOG);
  s->lighting = enabled(GL_LIGHTING);
  s->colorMaterial = enabled(GL_COLOR_MATERIAL);
  s->lineSmooth = enabled(GL_LINE_SMOOTH);
  s->pointSmooth = enabled(GL_POINT_SMOOTH);
  s->normalize = enabled(GL_NORMALIZE);
  s->scissorTest = enabled(GL_SCISSOR_TEST);
  s->dither = enabled(GL_DITHER);
  s->blendSrc = integer(GL_BLEND_SRC);
  s->blendDst = integer(GL_BLEND_DST);
  s->depthFunc = integer(GL_DEPTH_FUNC);
  s->alphaFunc = integer(GL_ALPHA_TEST_FUNC);
  s->alphaRef = real(GL_ALPHA_TEST_REF);
  s->cullFaceMode = integer(GL_CULL_FACE_MODE);
  s->frontFace = integer(GL_FRONT_FACE);
  s->shadeModel = integer(GL_SHADE_MODEL);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &s->depthMask);
  glGetBooleanv(GL_COLOR_WRITEMASK, s->colorMask);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s->clearColor);
  s->clearDepth = real(GL_DEPTH_CLEAR_VALUE);
  s->fogMode = integer(GL_FOG_MODE);
  glGetFloatv(GL_FOG_COLOR, s->fogColor);
  s->fogDensity = real(GL_FOG_DENSITY);
  s->fogStart = real(GL_FOG_START);
  s->fogEnd = real(GL_FOG_END);
  for (int i = 0; i < 4; ++i) s->hints[i] = integer(kHints[i]);
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, s->lightModelAmbient);
  s->lightModelTwoSide = integer(GL_LIGHT_MODEL_TWO_SIDE);
  s->lightModelLocalViewer = integer(GL_LIGHT_MODEL_LOCAL_VIEWER);
  // Cleared first so that lights past lightCount() hold zeros rather than leftovers:
  // restoreGlState and the snapshot's operator== compare all 8 entries.
  for (int i = 0; i < 8; ++i) s->lights[i] = GlLight{};
  for (int i = 0; i < lightCount(); ++i) {
    GlLight& l = s->lights[i];
    GLenum light = GLenum(GL_LIGHT0 + i);
    l.enabled = enabled(light);
    glGetLightfv(light, GL_AMBIENT, l.ambient);
    glGetLightfv(light, GL_DIFFUSE, l.diffuse);
    glGetLightfv(light, GL_SPECULAR, l.specular);
    // GL returns the position, and the spot direction below, in eye coordinates, already
    // transformed by the modelview that was current when they were set. Sending them back under
    // that modelview would transform them twice.
    glGetLightfv(light, GL_POSITION, l.position);
    glGetLightfv(light, GL_SPOT_DIRECTION, l.spotDirection);
    glGetLightfv(light, GL_SPOT_EXPONENT, &l.spotExponent);
    glGetLightfv(light, GL_SPOT_CUTOFF, &l.spotCutoff);
    glGetLightfv(light, GL_CONSTANT_ATTENUATION, &l.attenuation[0]);
    glGetLightfv(light, GL_LINEAR_ATTENUATION, &l.attenuation[1]);
    glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &l.attenuation[2]);
  }
  for (int f = 0; f < 2; ++f) {
    for (int m = 0; m < 4; ++m) glGetMaterialfv(kFaces[f], kMaterial[m], s->material[f][m]);
    glGetMaterialfv(kFaces[f], GL_SHININESS, &s->shininess[f]);
  }
  s->colorMaterialFace = integer(GL_COLOR_MATERIAL_FACE);
  s->colorMaterialParameter = integer(GL_COLOR_MATERIAL_PARAMETER);
  s->matrixMode = integer(GL_MATRIX_MODE);
  glGetFloatv(GL_PROJECTION_MATRIX, s->projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, s->modelview);
  s->activeUnit = integer(GL_ACTIVE_TEXTURE_ARB);
  s->clientActiveUnit = integer(GL_CLIENT_ACTIVE_TEXTURE_ARB);
  GLint units = integer(GL_MAX_TEXTURE_UNITS_ARB);
  // With 2 units on the driver and room for 4, units becomes 2; with 8 on the driver it becomes 4,
  // and units 4 to 7 are neither read nor restored.
  s->units = units < kGlSnapshotUnits ? units : kGlSnapshotUnits;
  // Slots past s->units stay zeroed, so two snapshots of equal state compare equal whatever the
  // structs held before.
  for (int u = 0; u < kGlSnapshotUnits; ++u) s->unit[u] = GlUnit{};
  for (int u = 0; u < s->units; ++u) {
    GlUnit& t = s->unit[u];
    // The queries below answer for the active unit, including the texture matrix and the current
    // texture coordinates, so the unit has to be selected before any of them.
    glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
    t.texture2d = enabled(GL_TEXTURE_2D);
    t.binding = integer(GL_TEXTURE_BINDING_2D);
    for (int c = 0; c < 4; ++c) {
      t.gen[c] = enabled(kGen[c]);
      glGetTexGeniv(kCoord[c], GL_TEXTURE_GEN_MODE, &t.genMode[c]);
      glGetTexGenfv(kCoord[c], GL_OBJECT_PLANE, t.objectPlane[c]);
      glGetTexGenfv(kCoord[c], GL_EYE_PLANE, t.eyePlane[c]);
    }
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &t.envMode);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, t.envColor);
    glGetFloatv(GL_TEXTURE_MATRIX, t.matrix);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, t.texCoord);
  }
  // Goes back to the caller's unit before the texture loop further down, which saves, changes and
  // restores the binding of whichever unit is active.
  glActiveTextureARB(GLenum(s->activeUnit));
  s->lineWidth = real(GL_LINE_WIDTH);
  s->pointSize = real(GL_POINT_SIZE);
  glGetIntegerv(GL_POLYGON_MODE, s->polygonMode);
  glGetFloatv(GL_CURRENT_COLOR, s->color);
  glGetFloatv(GL_CURRENT_NORMAL, s->normal);
  glGetIntegerv(GL_VIEWPORT, s->viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s->scissorBox);
  s->packAlignment = integer(GL_PACK_ALIGNMENT);
  s->unpackAlignment = integer(GL_UNPACK_ALIGNMENT);
  s->readBuffer = integer(GL_READ_BUFFER);

  s->textures.clear();
  GLint bound = integer(GL_TEXTURE_BINDING_2D);
  for (size_t i = 0; i < count; ++i) {
    // Skipping zeros can make the list shorter than count: names 5, 0, 9 give two entries, for 5
    // and 9. Later code must go by each entry's name, not by its position in the caller's array.
    if (!textures[i]) continue;
    GlTextureParams p{};
    p.name = textures[i];
    glBindTexture(GL_TEXTURE_2D, p.name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &p.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &p.wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &p.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &p.magFilter);
    s->textures.push_back(p);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// Works in an order that matters: texture parameters, then what is kept in eye coordinates, then
// the matrices, and the colour before colour material. The snapshot's textures must still exist
// under the same names, as only their parameters are set here, not their pixels.
void restoreGlState(const GlSnapshot& s) {
  // Only what differs is set: setting even an equal value can change how the
  // driver computes later frames (a matrix loaded anew is classified anew), and
  // so their last bits.
  GlSnapshot now;
  // The names come from the snapshot, which holds no zeros, so the second capture skips nothing
  // and now.textures[i] describes the same texture as s.textures[i].
  std::vector<GLuint> names;
  for (const GlTextureParams& p : s.textures) names.push_back(p.name);
  captureGlState(&now, names.data(), names.size());
  // The parameters belong to the texture object, not to the unit, so any unit could carry these
  // binds; unit 0 is used and its binding is repaired after the loop.
  glActiveTextureARB(GL_TEXTURE0_ARB);
  for (size_t i = 0; i < s.textures.size(); ++i) {
    const GlTextureParams& p = s.textures[i];
    if (i < now.textures.size() && now.textures[i] == p) continue;
    glBindTexture(GL_TEXTURE_2D, p.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p.wrapT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, p.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, p.magFilter);
  }
  // Makes the real binding agree with `now` again, which the unit loop below relies on. If the
  // snapshot and `now` both have texture 5 on unit 0 but the loop above ended on 9, the later test
  // finds 5 equal to 5 and binds nothing, so 9 would stay bound.
  glBindTexture(GL_TEXTURE_2D, GLuint(now.unit[0].binding));
  // Eye planes and light positions are taken through the modelview: they are
  // given an identity one so they come back as they were read.
  bool eyeSpace = false;
  for (int u = 0; u < s.units; ++u)
    eyeSpace = eyeSpace || std::memcmp(s.unit[u].eyePlane, now.unit[u].eyePlane, sizeof s.unit[u].eyePlane) != 0;
  // Any difference in a light counts, even in its diffuse colour alone, because the loop below
  // sends a differing light whole, position included.
  for (int i = 0; i < 8; ++i) eyeSpace = eyeSpace || !(s.lights[i] == now.lights[i]);
  if (eyeSpace) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  if (std::memcmp(now.material, s.material, sizeof s.material) != 0 ||
      std::memcmp(now.shininess, s.shininess, sizeof s.shininess) != 0) {
    // Colour material would copy the current colour into the material while
    // both are put back: it is switched on again below.
    glDisable(GL_COLOR_MATERIAL);
    // Keeps `now` true to the context after the switch-off, so the comparison near the end turns
    // colour material on again if the snapshot wants it and does nothing if it does not.
    now.colorMaterial = GL_FALSE;
    for (int f = 0; f < 2; ++f) {
      for (int m = 0; m < 4; ++m) glMaterialfv(kFaces[f], kMaterial[m], s.material[f][m]);
      glMaterialf(kFaces[f], GL_SHININESS, s.shininess[f]);
    }
  }
  if (now.colorMaterialFace != s.colorMaterialFace || now.colorMaterialParameter != s.colorMaterialParameter)
    glColorMaterial(GLenum(s.colorMaterialFace), GLenum(s.colorMaterialParameter));
  for (int i = 0; i < lightCount(); ++i) {
    const GlLight& l = s.lights[i];
    // A light that differs in one field has all its fields sent; an equal one is left alone.
    if (l == now.lights[i]) continue;
    GLenum light = GLenum(GL_LIGHT0 + i);
    setEnabled(light, l.enabled);
    glLightfv(light, GL_AMBIENT, l.ambient);
    glLightfv(light, GL_DIFFUSE, l.diffuse);
    glLightfv(light, GL_SPECULAR, l.specular);
    glLightfv(light, GL_POSITION, l.position);
    glLightfv(light, GL_SPOT_DIRECTION, l.spotDirection);
    glLightf(light, GL_SPOT_EXPONENT, l.spotExponent);
    glLightf(light, GL_SPOT_CUTOFF, l.spotCutoff);
    glLightf(light, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
    glLightf(light, GL_LINEAR_ATTENUATION, l.attenuation[1]);
    glLightf(light, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
  }
  if (std::memcmp(s.lightModelAmbient, now.lightModelAmbient, sizeof s.lightModelAmbient) != 0)
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, s.lightModelAmbient);
  if (s.lightModelTwoSide != now.lightModelTwoSide) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.lightModelTwoSide);
  if (s.lightModelLocalViewer != now.lightModelLocalViewer)
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.lightModelLocalViewer);
  for (int u = 0; u < s.units; ++u) {
    const GlUnit& t = s.unit[u];
    const GlUnit& was = now.unit[u];
    // Selected even when nothing on the unit differs, since the environment, generation and
    // texture matrix calls below act on the active unit.
    glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
    if (t.texture2d != was.texture2d) setEnabled(GL_TEXTURE_2D, t.texture2d);
    if (t.binding != was.binding) glBindTexture(GL_TEXTURE_2D, GLuint(t.binding));
    for (int c = 0; c < 4; ++c) {
      if (t.gen[c] != was.gen[c]) setEnabled(kGen[c], t.gen[c]);
      if (t.genMode[c] != was.genMode[c]) glTexGeni(kCoord[c], GL_TEXTURE_GEN_MODE, t.genMode[c]);
      if (std::memcmp(t.objectPlane[c], was.objectPlane[c], sizeof t.objectPlane[c]) != 0)
        glTexGenfv(kCoord[c], GL_OBJECT_PLANE, t.objectPlane[c]);
      // Needs the identity modelview loaded earlier: GL multiplies an eye plane by the inverse of
      // the current modelview when it is set. The modelview is therefore loaded only after this
      // loop.
      if (std::memcmp(t.eyePlane[c], was.eyePlane[c], sizeof t.eyePlane[c]) != 0)
        glTexGenfv(kCoord[c], GL_EYE_PLANE, t.eyePlane[c]);
    }
    if (t.envMode != was.envMode) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, t.envMode);
    if (std::memcmp(t.envColor, was.envColor, sizeof t.envColor) != 0)
      glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, t.envColor);
    if (std::memcmp(t.matrix, was.matrix, sizeof t.matrix) != 0) {
      // Leaves the matrix mode on the texture stack; the mode is set once for good after all the
      // matrices are loaded.
      glMatrixMode(GL_TEXTURE);
      glLoadMatrixf(t.matrix);
    }
    if (std::memcmp(t.texCoord, was.texCoord, sizeof t.texCoord) != 0) {
      // Names its unit in the call, so unlike its neighbours it does not depend on the active
      // unit.
      glMultiTexCoord4fv(GLenum(GL_TEXTURE0_ARB + u), t.texCoord);
    }
  }
  // Unconditional, because the loop above has moved the active unit. The client unit on the next
  // line is not touched here, so a comparison is enough for it.
  glActiveTextureARB(GLenum(s.activeUnit));
  if (s.clientActiveUnit != now.clientActiveUnit) glClientActiveTextureARB(GLenum(s.clientActiveUnit));
  // memcmp compares bits, so 0.0 and -0.0 count as different and the matrix is loaded again.
  if (std::memcmp(s.projection, now.projection, sizeof s.projection) != 0) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s.projection);
  }
  // eyeSpace forces the load even when the saved matrix equals the one in `now`: the context holds
  // the identity by this point, and `now` no longer describes it.
  if (eyeSpace || std::memcmp(s.modelview, now.modelview, sizeof s.modelview) != 0) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(s.modelview);
  }
  // Set without a comparison, since any of the matrix loads above may have changed the mode.
  glMatrixMode(GLenum(s.matrixMode));

  // Colour material is left out on purpose of order: it has to wait until the current colour is
  // set. Texture and light switches are handled in their own loops above.
  const struct {
    GLenum cap;
    GLboolean want, was;
  } caps[] = {{GL_BLEND, s.blend, now.blend},           {GL_DEPTH_TEST, s.depthTest, now.depthTest},
              {GL_ALPHA_TEST, s.alphaTest, now.alphaTest}, {GL_CULL_FACE, s.cullFace, now.cullFace},
              {GL_FOG, s.fog, now.fog},                 {GL_LIGHTING, s.lighting, now.lighting},
              {GL_LINE_SMOOTH, s.lineSmooth, now.lineSmooth}, {GL_POINT_SMOOTH, s.pointSmooth, now.pointSmooth},
              {GL_NORMALIZE, s.normalize, now.normalize}, {GL_SCISSOR_TEST, s.scissorTest, now.scissorTest},
              {GL_DITHER, s.dither, now.dither}};
  for (const auto& c : caps)
    if (c.want != c.was) setEnabled(c.cap, c.want);
  // GL takes both factors in one call, so a change in either sends both; the alpha function and
  // its reference value below work the same way.
  if (s.blendSrc != now.blendSrc || s.blendDst != now.blendDst) glBlendFunc(GLenum(s.blendSrc), GLenum(s.blendDst));
  if (s.depthFunc != now.depthFunc) glDepthFunc(GLenum(s.depthFunc));
  if (s.alphaFunc != now.alphaFunc || s.alphaRef != now.alphaRef) glAlphaFunc(GLenum(s.alphaFunc), s.alphaRef);
  if (s.cullFaceMode != now.cullFaceMode) glCullFace(GLenum(s.cullFaceMode));
  if (s.frontFace != now.frontFace) glFrontFace(GLenum(s.frontFace));
  if (s.shadeModel != now.shadeModel) glShadeModel(GLenum(s.shadeModel));
  if (s.depthMask != now.depthMask) glDepthMask(s.depthMask);
  if (std::memcmp(s.colorMask, now.colorMask, sizeof s.colorMask) != 0)
    glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
  if (std::memcmp(s.clearColor, now.clearColor, sizeof s.clearColor) != 0)
    glClearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
  if (s.clearDepth != now.clearDepth) glClearDepth(s.clearDepth);
  if (s.fogMode != now.fogMode) glFogi(GL_FOG_MODE, s.fogMode);
  if (std::memcmp(s.fogColor, now.fogColor, sizeof s.fogColor) != 0) glFogfv(GL_FOG_COLOR, s.fogColor);
  if (s.fogDensity != now.fogDensity) glFogf(GL_FOG_DENSITY, s.fogDensity);
  if (s.fogStart != now.fogStart) glFogf(GL_FOG_START, s.fogStart);
  if (s.fogEnd != now.fogEnd) glFogf(GL_FOG_END, s.fogEnd);
  for (int i = 0; i < 4; ++i)
    if (s.hints[i] != now.hints[i]) glHint(kHints[i], GLenum(s.hints[i]));
  if (s.lineWidth != now.lineWidth) glLineWidth(s.lineWidth);
  if (s.pointSize != now.pointSize) glPointSize(s.pointSize);
  // Front and back are compared and set apart, so a change to one face sends nothing for the
  // other.
  if (s.polygonMode[0] != now.polygonMode[0]) glPolygonMode(GL_FRONT, GLenum(s.polygonMode[0]));
  if (s.polygonMode[1] != now.polygonMode[1]) glPolygonMode(GL_BACK, GLenum(s.polygonMode[1]));
  if (std::memcmp(s.normal, now.normal, sizeof s.normal) != 0) glNormal3fv(s.normal);
  if (std::memcmp(s.color, now.color, sizeof s.color) != 0) {
    glColor4fv(s.color);
  }
  // Last: with colour material on, the material follows the colour just set.
  if (s.colorMaterial != now.colorMaterial) setEnabled(GL_COLOR_MATERIAL, s.colorMaterial);
  if (std::memcmp(s.viewport, now.viewport, sizeof s.viewport) != 0)
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  if (std::memcmp(s.scissorBox, now.scissorBox, sizeof s.scissorBox) != 0)
    glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
  if (s.packAlignment != now.packAlignment) glPixelStorei(GL_PACK_ALIGNMENT, s.packAlignment);
  if (s.unpackAlignment != now.unpackAlignment) glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
  if (s.readBuffer != now.readBuffer) glReadBuffer(GLenum(s.readBuffer));
}

// Reads through the active unit's 2D binding and puts that binding and the pack alignment back. GL
// converts the texels to RGBA bytes whatever the texture's own format. A texture with no level 0
// reports 0 x 0, which leaves rgba empty.
void captureTexturePixels(GLuint name, GlTexturePixels* pixels) {
  GLint bound = integer(GL_TEXTURE_BINDING_2D);
  GLint pack = integer(GL_PACK_ALIGNMENT);
  glBindTexture(GL_TEXTURE_2D, name);
  pixels->name = name;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &pixels->width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &pixels->height);
  // Four bytes a texel with no row padding: 256 x 128 takes 131072 bytes. The widening to size_t
  // comes before the multiplication, so the product is not computed in GLint.
  pixels->rgba.resize(size_t(pixels->width) * size_t(pixels->height) * 4);
  // Rows must be packed tightly to fit the buffer. At an alignment of 8, a row 3 texels wide would
  // take 16 bytes instead of 12, and glGetTexImage would write past the end of rgba.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels->rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, pack);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// Replaces texels inside the storage the texture already has, so level 0 must exist and be at
// least as large as the saved size; otherwise GL reports an error and changes nothing. Wrap and
// filter settings are not part of this and come back through restoreGlState.
void restoreTexturePixels(const GlTexturePixels& pixels) {
  GLint bound = integer(GL_TEXTURE_BINDING_2D);
  GLint unpack = integer(GL_UNPACK_ALIGNMENT);
  glBindTexture(GL_TEXTURE_2D, pixels.name);
  // Must match the tight rows captureTexturePixels wrote; a larger alignment could make GL skip
  // bytes between rows, shearing the image and reading beyond the vector.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels.rgba.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}
