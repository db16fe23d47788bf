/* zek_gl.h: OpenGL entry points the host looks up for the plug-in (OpenGL 1.1 exports only the 1.1 set). */
#ifndef ZEK_GL_H
#define ZEK_GL_H

#include "host/tavo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int zek_glenum;
typedef void (*zek_glproc)(void);

/* The extension entry table. Entries are NULL where the GL lacks the function;
 * it is filled the first time a GL context is made current. */
typedef struct zek_gl_proctable {
  void (*glActiveTexture)(zek_glenum texture);
  void (*glBlendEquation)(zek_glenum mode);
  void (*glBlendColor)(float r, float g, float b, float a);
  void (*glClientActiveTexture)(zek_glenum texture);
  void (*glMultiTexCoord4f)(zek_glenum target, float s, float t, float r, float q);
  zek_glproc reserved[27];
} t_zek_gl_proctable;

TAVO_API t_zek_gl_proctable *_zek_gl_get_proctable(void);

#ifdef __cplusplus
}
#endif

#endif
