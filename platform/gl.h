// OpenGL, GLU and the ARB multitexture entry points as the engine uses them.
// The system header declares the ARB functions as prototypes; the engine calls
// them through pointers fetched at start-up instead, so the prototypes are
// renamed out of the way and the pointers take the names.
#pragma once
#ifdef ORVELLE_FIXED_GL
// The fixed-function layer over GLES2 takes every one of these names.
#include "fixedgl/fixed_gl.h"
#else

#define glMultiTexCoord1fARB glMultiTexCoord1fARB_proto
#define glMultiTexCoord2fARB glMultiTexCoord2fARB_proto
#define glActiveTextureARB glActiveTextureARB_proto
#define glClientActiveTextureARB glClientActiveTextureARB_proto
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#undef glMultiTexCoord1fARB
#undef glMultiTexCoord2fARB
#undef glActiveTextureARB
#undef glClientActiveTextureARB

// Kept in a namespace so the pointers never interpose libGL's own symbols.
namespace orvelle_gl {
extern PFNGLMULTITEXCOORD1FARBPROC glMultiTexCoord1fARB;
extern PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
extern PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
}  // namespace orvelle_gl
using orvelle_gl::glActiveTextureARB;
using orvelle_gl::glClientActiveTextureARB;
using orvelle_gl::glMultiTexCoord1fARB;
using orvelle_gl::glMultiTexCoord2fARB;
#endif
