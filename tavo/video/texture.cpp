// texture.cpp: named textures from matrices: the zektor class "zek_gl_texture" (a matrix
// operator of one input and no output) and its box "zek.gl.texture NAME".
//
// matrix_calc uploads the input matrix into the GL texture NAME, shared by every render
// context, which zek_gl_bindtexture then binds like a capture of that name. A matrix of
// any type with 1, 3 or 4 planes: 1 plane is grey, 3 are red, green, blue, 4 add alpha;
// char 0 to 255 and floats 0 to 1 span black to full (long goes up as char, saturating to
// 0 to 255; float64 as float32). Dimension 0 is the width, dimension 1 the height (1 when
// there is none); row 0 is the texture's first row (t = 0). The attribute slice picks the
// plane of a matrix of more dimensions (its indices in dimensions 2 and up, 0 where unset);
// mipmap 1 makes the mipmap levels after each upload and samples them.
#define GL_GLEXT_PROTOTYPES 1
#include "core/classes.h"
#include "core/console.h"
#include "core/symbols.h"
#include "video/matrix_internal.h"
#include "video/matrix_kernels.h"
#include "video/matrix_threads.h"
#include "video/render_context.h"
#include "video/render_egl.h"
#include "video/shared_gl.h"
#include "core/host.h"
#include "host/zeklib.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <new>
#include <vector>

using namespace tavo::detail;

namespace {
struct texture_rec {
  t_tavo_object ob;
  symbol *name;
  unsigned texture; // GL name, 0 until the first upload
  t_tavo_long width, height;
  t_tavo_long slice_count;
  t_tavo_long slice[ZEK_MATRIX_MAX_DIMS]; // indices in dimensions 2 and up
  t_tavo_long mipmap;
  int internal; // the GL format of the last upload, 0 before
};

class_record *texture_class;


// The bytes of the slice of m that the texture shows: NULL, reported, when slice is outside m.
const char *slice_start(texture_rec *x, matrix_rec *m) {
  const char *p = m->data;
  for (long d = 2; d < m->info.dimcount; d++) {
    long k = d - 2 < x->slice_count ? (long)x->slice[d - 2] : 0;
    if (k < 0 || k >= m->info.dim[d]) {
      console_error(format("zek.gl.texture: %s: slice %ld of dimension %ld is outside the matrix (0 to %ld)",
                           x->name->name, k, d, m->info.dim[d] - 1));
      return nullptr;
    }
    p += k * m->info.dimstride[d];
  }
  return p;
}

// Rows to upload: the matrix's own when its cells are packed in its type for GL, else a
// packed (and for long and float64, converted) copy.
struct upload_rows {
  const char *data = nullptr;
  long row_pixels = 0; // the row length GL reads, in cells
  std::vector<char> *copy = nullptr;
};

bool rows_for(const matrix_rec *m, const char *start, long width, long height, bool as_char, upload_rows *out) {
  const t_zek_matrix_info &info = m->info;
  long planes = info.planecount, size = zek_matrix_type_size(info.type);
  long cell = planes * size, stride1 = info.dimcount >= 2 ? info.dimstride[1] : width * cell;
  bool own_type = info.type == _zek_sym_char || info.type == _zek_sym_float32;
  if (own_type && (width == 1 || info.dimstride[0] == cell) && stride1 % cell == 0 && (uintptr_t)start % (uintptr_t)size == 0) {
    out->data = start;
    out->row_pixels = stride1 / cell;
    return true;
  }
  static std::vector<char> copy; // uploads run on the host's loop, one at a time
  long out_cell = planes * (as_char ? 1 : 4);
  try {
    copy.resize((size_t)(width * height * out_cell));
  } catch (const std::bad_alloc &) {
    return false;
  }
  tavo::detail::element from = info.type == _zek_sym_char      ? tavo::detail::element::u8
                               : info.type == _zek_sym_long    ? tavo::detail::element::i32
                               : info.type == _zek_sym_float32 ? tavo::detail::element::f32
                                                               : tavo::detail::element::f64;
  tavo::detail::element to = as_char ? tavo::detail::element::u8 : tavo::detail::element::f32;
  out->data = copy.data();
  out->row_pixels = width;
  out->copy = &copy;
  if ((width == 1 || info.dimstride[0] == cell) && stride1 % size == 0 && (uintptr_t)start % (uintptr_t)size == 0) {
    // Packed rows convert whole, over the matrix threads.
    char *o = copy.data();
    tavo::detail::split_rows(height, height * width * (cell + out_cell), [&](long begin, long end) {
      for (long y = begin; y < end; y++)
        tavo::detail::convert_row(from, planes, start + y * stride1, to, planes, o + y * width * out_cell, width);
    });
    return true;
  }
  alignas(8) char one[ZEK_MATRIX_MAX_PLANES * 8];
  for (long y = 0; y < height; y++) {
    const char *row = start + y * stride1;
    char *o = copy.data() + y * width * out_cell;
    for (long x = 0; x < width; x++) {
      // A value moves through an aligned cell: a view may start at any byte.
      std::memcpy(one, row + x * info.dimstride[0], (size_t)cell);
      if (from == to) std::memcpy(o + x * out_cell, one, (size_t)cell);
      else tavo::detail::convert_row(from, planes, one, to, planes, o + x * out_cell, 1);
    }
  }
  return true;
}

// The matrix's cells (the slice the attribute picks) into the texture.
bool upload(texture_rec *x, matrix_rec *m) {
  const t_zek_matrix_info &info = m->info;
  long planes = info.planecount;
  if (!zek_matrix_type_size(info.type)) {
    console_error(format("zek.gl.texture: %s: a matrix of char, long, float32 or float64 is needed, not %s",
                         x->name->name, info.type ? info.type->name : "(no type)"));
    return false;
  }
  // long shows as char does; float64 as float32.
  bool as_char = info.type == _zek_sym_char || info.type == _zek_sym_long;
  if (planes != 1 && planes != 3 && planes != 4) {
    console_error(format("zek.gl.texture: %s: a matrix of 1, 3 or 4 planes is needed, not %ld", x->name->name, planes));
    return false;
  }
  long width = info.dimcount >= 1 ? info.dim[0] : 0, height = info.dimcount >= 2 ? info.dim[1] : 1;
  if (!m->data || width < 1 || height < 1) {
    console_error(format("zek.gl.texture: %s: the matrix has no data", x->name->name));
    return false;
  }
  const char *start = slice_start(x, m);
  if (!start) return false;
  tavo::shared_gl gl;
  GLint max_size = 0;
  if (gl.ok()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (!gl.ok() || width > max_size || height > max_size) {
    console_error(format("zek.gl.texture: %s: no OpenGL for a %ld x %ld texture", x->name->name, width, height));
    return false;
  }
  upload_rows rows;
  if (!rows_for(m, start, width, height, as_char, &rows)) {
    console_error(format("zek.gl.texture: %s: out of memory for the texture's rows", x->name->name));
    return false;
  }
  GLenum pixels = planes == 1 ? GL_LUMINANCE : planes == 3 ? GL_RGB
                                                           : GL_RGBA;
  GLint internal = as_char ? (planes == 1 ? GL_LUMINANCE8 : planes == 3 ? GL_RGB8
                                                                        : GL_RGBA8)
                           : (planes == 1 ? GL_LUMINANCE32F_ARB : planes == 3 ? GL_RGB32F
                                                                              : GL_RGBA32F);
  GLint active = 0, bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (!x->texture) glGenTextures(1, &x->texture);
  glBindTexture(GL_TEXTURE_2D, x->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, x->mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)rows.row_pixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  GLenum kind = as_char ? GL_UNSIGNED_BYTE : GL_FLOAT;
  // The same size and format: the texture's storage stays, only its texels change.
  if (x->internal == internal && x->width == width && x->height == height)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)width, (GLsizei)height, pixels, kind, rows.data);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, internal, (GLsizei)width, (GLsizei)height, 0, pixels, kind, rows.data);
  if (x->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
  glActiveTexture((GLenum)active);
  GLenum err = glGetError();
  while (glGetError() != GL_NO_ERROR) {
  }
  if (err != GL_NO_ERROR) {
    console_error(format("zek.gl.texture: %s: OpenGL refused the texture (0x%x)", x->name->name, err));
    x->internal = 0;
    return false;
  }
  x->width = (t_tavo_long)width;
  x->height = (t_tavo_long)height;
  x->internal = internal;
  tavo::set_named_texture(x->name, x->texture);
  return true;
}

// Without a name (a box or zek.new given none) a texture takes a unique one, read as "name".
void *texture_new(symbol *name) {
  auto *x = (texture_rec *)alloc_instance(texture_class);
  if (!x) return nullptr;
  x->name = name && is_symbol(name) && name != _zek_sym_nothing && *name->name ? name : zek_symbol_unique();
  return x;
}

void *texture_free(texture_rec *x) {
  if (!x->texture) return nullptr;
  tavo::forget_named_texture(x->name, x->texture);
  tavo::shared_gl gl;
  if (gl.ok()) glDeleteTextures(1, &x->texture);
  x->texture = 0;
  return nullptr;
}

// matrix_calc (inputs, outputs): the first input becomes the texture; no output is written.
void *texture_calc(texture_rec *x, void *ins, void *) {
  void *first = ins ? zek_object_method(ins, "getindex", 0L) : nullptr;
  matrix_rec *m = tavo::as_matrix(first);
  if (!m) {
    console_error(format("zek.gl.texture: %s: matrix_calc needs an input matrix", x->name->name));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  return (void *)(intptr_t)(upload(x, m) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC);
}

// ---- the box ---------------------------------------------------------------------------------
struct texture_box {
  t_tavo_object ob;
  void *obex;
};

t_tavo_class *texture_box_class;

void *texture_box_new(symbol *, long ac, atom *av) {
  long plain = tavo_zek_attr_args_offset((short)ac, av);
  symbol *name = plain > 0 && av[0].type == TAVO_SYM ? av[0].value.as_sym : nullptr;
  void *x = zek_object_new(gensym("zek_gl_texture"), name);
  if (!x) return nullptr;
  auto *b = (texture_box *)tavo_zek_obex_new(texture_box_class, gensym("zek_gl_texture"));
  if (!b) {
    zek_object_free(x);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(b, x);
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void texture_box_free(texture_box *b) {
  if (void *x = tavo_zek_obex_zekob_get(b)) zek_object_free(x);
  tavo_zek_obex_free(b);
}

// zek_matrix <name>: uploads the matrix of that name.
void texture_box_matrix(texture_box *b, symbol *, long ac, atom *av) {
  symbol *name = ac > 0 ? tavo_atom_getsym(av) : nullptr;
  void *m = name ? zek_object_findregistered(name) : nullptr;
  if (m && object_classname(m) == gensym("zek_matrix_wrapper")) m = zek_object_method(m, "getmatrix");
  auto *x = (texture_rec *)tavo_zek_obex_zekob_get(b);
  matrix_rec *matrix = tavo::as_matrix(m);
  if (!matrix) {
    console_error(format("zek.gl.texture: %s is not a matrix", name ? name->name : "(nothing)"));
    return;
  }
  if (x) upload(x, matrix);
}

void setup_texture_class() {
  if (texture_class) return;
  texture_class = (class_record *)zek_class_new("zek_gl_texture", TAVO_METHOD(texture_new), TAVO_METHOD(texture_free),
                                                sizeof(texture_rec), 0);
  t_tavo_class *c = (t_tavo_class *)texture_class;
  zek_class_addmethod(c, TAVO_METHOD(texture_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addattr(c, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("name"), _zek_sym_symbol,
                                                       (long)ZEK_ATTR_SET_OPAQUE, (tavo_fn) nullptr, (tavo_fn) nullptr,
                                                       (long)offsetof(texture_rec, name)));
  zek_class_addattr(c, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym("slice"), _zek_sym_long,
                                                       (long)ZEK_MATRIX_MAX_DIMS, 0L, (tavo_fn) nullptr,
                                                       (tavo_fn) nullptr, (long)offsetof(texture_rec, slice_count),
                                                       (long)offsetof(texture_rec, slice)));
  zek_class_addattr(c, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("mipmap"), _zek_sym_long, 0L,
                                                       (tavo_fn) nullptr, (tavo_fn) nullptr,
                                                       (long)offsetof(texture_rec, mipmap)));
  static t_zek_mop mop = {1, 0};
  tavo_class_adornment_set(c, _zek_sym_zek_mop, &mop);
  zek_class_register(c);
}

void setup_texture_box() {
  setup_texture_class();
  setup(&texture_box_class, TAVO_METHOD(texture_box_new), TAVO_METHOD(texture_box_free), (short)sizeof(texture_box),
        nullptr, TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(texture_box, obex));
  tavo_zek_classex_standard_wrap(classex, (t_tavo_class *)texture_class, 0);
  addmess(TAVO_METHOD(texture_box_matrix), "zek_matrix", TAVO_VARARGS, 0);
}

// The class comes with its box, as an external's would: the first newinstance of the box
// (or a zek.new of it) sets both up.
struct offer_at_load {
  offer_at_load() { tavo::offer_builtin("zek.gl.texture", setup_texture_box); }
} offer_at_load_instance;
} // namespace
