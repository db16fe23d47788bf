/* zek_render.h: the render context's helpers for drawables: capabilities, named textures and
 * captures, point conversions, and the begin/end brackets of a drawable's standard transform.
 *
 * All of these are meant for the render pass, while the drawable's context is current.
 * Names of textures are those of captures: begincapture("t") makes (or reuses) a texture
 * "t" of the context's size and sends the drawing there until endcapture("t"); the texture
 * can then be bound with bindtexture("t", unit) in any context (contexts share textures).
 */
#ifndef ZEK_RENDER_H
#define ZEK_RENDER_H

#include "host/zeklib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The capabilities of the current context: signed 32-bit fields at offsets 0, 4, ... 264,
 * a word at 268 nobody reads, then the version at 272, 276, 280. Flags are 0 or 1. */
typedef struct zek_gl_support {
  int32_t initialized;
  int32_t color_buffer_float, color_float_pixels;
  int32_t color_red_bits, color_green_bits, color_blue_bits, color_alpha_bits, color_index_bits;
  int32_t accum_red_bits, accum_green_bits, accum_blue_bits, accum_alpha_bits;
  int32_t stencil_bits, depth_bits, aux_buffers;
  int32_t multitexture, multisample, multisample_buffers, multisample_samples;
  int32_t light_count, texture_units, texture_max_size;
  int32_t texture_3d, texture_cubemap, texture_depth, texture_shadow, texture_float;
  int32_t texture_env, texture_env_add, texture_env_combine, texture_env_crossbar, texture_env_dot3,
      texture_env_target;
  int32_t texture_border_clamp, texture_mirrored_repeat, texture_anisotropic, texture_max_anisotropy;
  int32_t texture_rect, texture_rect_target, texture_rect_uniform;
  int32_t texture_compression, texture_compression_s3tc, texture_compression_vtc;
  int32_t texture_range, client_storage;
  int32_t pixel_float16, pixel_float32, pixel_float_target;
  int32_t pbo, fbo, pbuffer, pbuffer_float, pbuffer_float_target, pbuffer_rtt, pbuffer_rtt_rect,
      pbuffer_rtt_rect_target, pbuffer_rtt_depth;
  int32_t shader_objects_glsl_arb, vertex_shader_glsl_arb, fragment_shader_glsl_arb,
      shading_language_support_glsl_arb;
  int32_t vertex_program_arb, fragment_program_arb;
  int32_t vertex_program_nv, vertex_program_nv_version, fragment_program_nv, fragment_program_nv_version;
  int32_t reserved;
  int32_t version_major, version_minor, version_release;
} t_zek_gl_support;

/* Never NULL: with no render context current, a record whose initialized is 0. */
TAVO_API t_zek_gl_support *zek_gl_get_support(void);

/* Texture units with a texture bound through zek_gl_bindtexture in the present drawable. */
TAVO_API long zek_gl_drawinfo_active_textures(t_zek_gl_drawinfo *info);
/* Binds (and enables) the texture named name on unit 0, 1, ...; unbind undoes it. */
TAVO_API t_tavo_err zek_gl_bindtexture(t_zek_gl_drawinfo *info, symbol *name, long unit);
TAVO_API t_tavo_err zek_gl_unbindtexture(t_zek_gl_drawinfo *info, symbol *name, long unit);
/* Sends the drawing into the texture name (cleared with the context's erase colour) until
 * the matching endcapture; captures nest. flags are unused (0). */
TAVO_API t_tavo_err zek_gl_begincapture(t_zek_gl_drawinfo *info, symbol *name, long flags);
TAVO_API t_tavo_err zek_gl_endcapture(t_zek_gl_drawinfo *info, symbol *name, long flags);

/* World to screen: x in pixels from the left, y in pixels from the top, z the depth from
 * 0 (near clip) to 1 (far clip), through the camera and projection of the context the
 * object draws to (any object: its drawto; otherwise the current context, else the first).
 * screentoworld is the inverse; it reads z the same way. */
TAVO_API t_tavo_err zek_gl_worldtoscreen(void *o, const float *in, float *out);
TAVO_API t_tavo_err zek_gl_screentoworld(void *o, const float *in, float *out);

/* Brackets drawing with a drawable's standard attributes (position, rotate, scale, color,
 * blend_enable, depth_enable) applied to the current GL state; ob3d is zek_ob3d_get's
 * value. n is unused (0). Every begin needs its end. */
TAVO_API t_tavo_err ob3d_draw_begin(void *ob3d, long n);
TAVO_API t_tavo_err ob3d_draw_end(void *ob3d, long n);

#ifdef __cplusplus
}
#endif

#endif
