// mesh.cpp: geometry on the GPU from float32 matrices: the zektor class "zek_gl_mesh" and its
// box "zek.gl.mesh CONTEXT".
//
// Each array of the mesh (positions, colours, normals, texture coordinates, indices) lives
// in a GL buffer, uploaded when its matrix is given (a matrixcalc, or a message naming the
// matrix) and never again until the next: a frame only draws. A matrix's cells are its
// vertices, row after row. Positions have 2 or 3 planes, colours 3 or 4, normals 3, texture
// coordinates 2, all float32; indices are a 1-plane long matrix of vertex numbers from 0.
// A matrix of another type or planes is a console error and the array keeps what it had.
// The drawing takes as many vertices as every array given has, and indices that reach
// past them draw nothing.
#define GL_GLEXT_PROTOTYPES 1
#include "core/console.h"
#include "objects/gl_objects.h"
#include "video/matrix_internal.h"
#include "video/render_context.h"
#include "host/zeklib.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace tavo::detail;
using tavo::RenderContext;

namespace {

constexpr const char *who = "zek.gl.mesh";

enum array_kind { positions,
                  colors,
                  normals,
                  texcoords,
                  indices,
                  kind_count };

struct array_rule {
  const char *name;
  long min_planes, max_planes;
};
const array_rule rules[kind_count] = {
    {"positions", 2, 3}, {"colors", 3, 4}, {"normals", 3, 3}, {"texcoords", 2, 2}, {"indices", 1, 1}};

struct gl_array {
  GLuint buffer = 0;
  long planes = 0;
  long count = 0;     // cells uploaded
  GLuint largest = 0; // of the indices
};

struct mesh_impl {
  gl_array arrays[kind_count];
  bool reported_range = false;
};

struct mesh_rec {
  t_tavo_object ob;
  void *ob3d;
  symbol *mode;         // the primitive: points, lines, triangles, ...
  float point_size;     // for points
  t_tavo_long uploads;  // buffer uploads so far (read only)
  t_tavo_long vertices; // what the next draw takes (read only)
  mesh_impl *impl;
};

t_tavo_class *mesh_class;

struct mode_name {
  const char *name;
  GLenum mode;
};
const mode_name modes[] = {{"points", GL_POINTS},
                           {"lines", GL_LINES},
                           {"line_strip", GL_LINE_STRIP},
                           {"line_loop", GL_LINE_LOOP},
                           {"triangles", GL_TRIANGLES},
                           {"triangle_strip", GL_TRIANGLE_STRIP},
                           {"triangle_fan", GL_TRIANGLE_FAN},
                           {"quads", GL_QUADS},
                           {"quad_strip", GL_QUAD_STRIP},
                           {"polygon", GL_POLYGON}};

bool mode_of(symbol *s, GLenum *out) {
  for (const mode_name &m : modes)
    if (s && std::strcmp(s->name, m.name) == 0) {
      *out = m.mode;
      return true;
    }
  return false;
}

long vertex_count(const mesh_impl &m) {
  if (!m.arrays[positions].buffer) return 0;
  long n = m.arrays[positions].count;
  for (int k = colors; k <= texcoords; k++)
    if (m.arrays[k].buffer) n = std::min(n, m.arrays[k].count);
  return n;
}

// A matrix from an atom: a matrix or a matrix proxy's object, or the name of either.
matrix_rec *matrix_of(const atom &a) {
  void *o = nullptr;
  if (a.type == TAVO_OBJ) o = a.value.as_obj;
  else if (a.type == TAVO_SYM) o = zek_object_findregistered(a.value.as_sym);
  if (o && tavo_object_is_live(o) && object_classname(o) == gensym("zek_matrix_wrapper"))
    o = zek_object_method(o, "getmatrix");
  return o ? tavo::as_matrix(o) : nullptr;
}

// Uploads one array from its matrix; false (reported) when the matrix does not fit it.
bool upload(mesh_rec *x, array_kind k, matrix_rec *m) {
  const array_rule &r = rules[k];
  const t_zek_matrix_info &info = m->info;
  symbol *want = k == indices ? _zek_sym_long : _zek_sym_float32;
  if (info.type != want) {
    console_error(format("%s: %s need a %s matrix, not %s", who, r.name, want->name,
                         info.type ? info.type->name : "(no type)"));
    return false;
  }
  if (info.planecount < r.min_planes || info.planecount > r.max_planes) {
    std::string planes = r.min_planes == r.max_planes ? std::to_string(r.min_planes)
                                                      : std::to_string(r.min_planes) + " or " + std::to_string(r.max_planes);
    console_error(format("%s: %s need %s planes, not %ld", who, r.name, planes.c_str(), info.planecount));
    return false;
  }
  long width = info.dimcount >= 1 ? info.dim[0] : 0, height = 1;
  for (long d = 1; d < info.dimcount; d++) height *= info.dim[d];
  if (!m->data || width < 1 || height < 1) {
    console_error(format("%s: the %s matrix has no data", who, r.name));
    return false;
  }
  // Rows are padded; the buffer holds the cells packed.
  size_t cell = size_t(info.planecount) * 4, row = size_t(width) * cell;
  std::vector<char> packed(row * size_t(height));
  bool contiguous = info.dimcount <= 2 && (height == 1 || info.dimstride[1] == long(row));
  if (contiguous) {
    std::memcpy(packed.data(), m->data, packed.size());
  } else {
    size_t at = 0;
    tavo::for_each_index(info, [&](const long *index) {
      std::memcpy(packed.data() + at, tavo::cell_ptr(m, index), cell);
      at += cell;
    });
  }
  GLuint largest = 0;
  if (k == indices) {
    for (size_t i = 0; i < packed.size(); i += 4) {
      int32_t v;
      std::memcpy(&v, packed.data() + i, 4);
      if (v < 0) {
        console_error(format("%s: index %d is below 0", who, v));
        return false;
      }
      largest = std::max(largest, GLuint(v));
    }
  }
  tavo::shared_gl gl;
  if (!gl.ok()) {
    console_error(format("%s: no OpenGL for the %s", who, r.name));
    return false;
  }
  gl_array &a = x->impl->arrays[k];
  GLenum target = k == indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  GLint bound = 0;
  glGetIntegerv(k == indices ? GL_ELEMENT_ARRAY_BUFFER_BINDING : GL_ARRAY_BUFFER_BINDING, &bound);
  if (!a.buffer) glGenBuffers(1, &a.buffer);
  glBindBuffer(target, a.buffer);
  glBufferData(target, GLsizeiptr(packed.size()), packed.data(), GL_STATIC_DRAW);
  glBindBuffer(target, GLuint(bound));
  a.planes = info.planecount;
  a.count = width * height;
  a.largest = largest;
  x->impl->reported_range = false;
  x->uploads = x->uploads + 1;
  x->vertices = vertex_count(*x->impl);
  return true;
}

void release(mesh_rec *x) {
  tavo::shared_gl gl;
  for (gl_array &a : x->impl->arrays) {
    if (a.buffer && gl.ok()) glDeleteBuffers(1, &a.buffer);
    a = gl_array{};
  }
}

void *mesh_new(symbol *dest) {
  auto *x = (mesh_rec *)zek_object_alloc(mesh_class);
  if (!x) return nullptr;
  x->impl = new (std::nothrow) mesh_impl;
  if (!x->impl) {
    zek_object_free(x);
    return nullptr;
  }
  x->mode = gensym("points");
  x->point_size = 1;
  zek_ob3d_new(x, dest && *dest->name ? dest : _zek_sym_nothing);
  return x;
}

void mesh_free(mesh_rec *x) {
  if (!x->impl) return;
  release(x);
  delete x->impl;
  x->impl = nullptr;
  zek_ob3d_free(x);
}

// Draws the arrays in the current context (its state saved and restored around).
void draw_mesh(mesh_rec *x) {
  mesh_impl *m = x->impl;
  GLenum mode = GL_POINTS;
  long n = m ? vertex_count(*m) : 0;
  if (!n || !mode_of(x->mode, &mode)) return;
  const gl_array &idx = m->arrays[indices];
  if (idx.buffer && idx.largest >= GLuint(n)) {
    if (!m->reported_range)
      console_error(format("%s: index %u reaches past the %ld vertices", who, idx.largest, n));
    m->reported_range = true;
    return;
  }
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glPushAttrib(GL_POINT_BIT);
  glPointSize(x->point_size > 0 ? x->point_size : 1);
  struct pointer {
    array_kind kind;
    GLenum state;
  } pointers[] = {{positions, GL_VERTEX_ARRAY}, {colors, GL_COLOR_ARRAY}, {normals, GL_NORMAL_ARRAY}, {texcoords, GL_TEXTURE_COORD_ARRAY}};
  for (const pointer &p : pointers) {
    const gl_array &a = m->arrays[p.kind];
    if (!a.buffer) continue;
    glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
    glEnableClientState(p.state);
    switch (p.kind) {
    case positions: glVertexPointer(GLint(a.planes), GL_FLOAT, 0, nullptr); break;
    case colors: glColorPointer(GLint(a.planes), GL_FLOAT, 0, nullptr); break;
    case normals: glNormalPointer(GL_FLOAT, 0, nullptr); break;
    default: glTexCoordPointer(GLint(a.planes), GL_FLOAT, 0, nullptr); break;
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (idx.buffer) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, idx.buffer);
    glDrawElements(mode, GLsizei(idx.count), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(mode, 0, GLsizei(n));
  }
  glPopAttrib();
  glPopClientAttrib();
}

void mesh_ob3d_draw(mesh_rec *x) { draw_mesh(x); }

// draw: the mesh now, inside a script's draw.
void mesh_draw_message(mesh_rec *x, symbol *, long, atom *) {
  if (!tavo::drawing_context()) {
    console_error(format("%s: draw works while a context draws", who));
    return;
  }
  draw_mesh(x);
}

// positions NAME (or a matrix proxy), colors ..., normals ..., texcoords ..., indices ...
void mesh_array_message(mesh_rec *x, symbol *s, long ac, atom *av) {
  for (int k = 0; k < kind_count; k++) {
    if (!s || std::strcmp(s->name, rules[k].name) != 0) continue;
    matrix_rec *m = ac > 0 ? matrix_of(av[0]) : nullptr;
    if (!m) {
      console_error(format("%s: %s needs a matrix", who, rules[k].name));
      return;
    }
    upload(x, array_kind(k), m);
    return;
  }
}

// matrix_calc (inputs, outputs): positions, then colours, normals, texture coordinates and
// indices, as many as given; no output is written.
void *mesh_calc(mesh_rec *x, void *ins, void *) {
  long n = ins && tavo_object_is_live(ins) && object_classname(ins) == gensym("zek_linklist")
               ? (long)(intptr_t)zek_object_method(ins, "getsize")
               : -1;
  if (n < 1) {
    console_error(format("%s: matrixcalc needs the positions' matrix first", who));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  bool ok = true;
  for (long k = 0; k < n && k < kind_count; k++) {
    matrix_rec *m = tavo::as_matrix(zek_object_method(ins, "getindex", k));
    if (!m) {
      console_error(format("%s: input %ld is not a matrix", who, k + 1));
      ok = false;
      continue;
    }
    ok = upload(x, array_kind(k), m) && ok;
  }
  return (void *)(intptr_t)(ok ? TAVO_ERR_NONE : TAVO_ERR_GENERIC);
}

t_tavo_err mode_set(mesh_rec *x, void *, long ac, atom *av) {
  GLenum mode;
  if (ac < 1 || av->type != TAVO_SYM || !mode_of(av->value.as_sym, &mode)) {
    console_error(format("%s: mode is one of points, lines, line_strip, line_loop, triangles, triangle_strip, "
                         "triangle_fan, quads, quad_strip, polygon",
                         who));
    return TAVO_ERR_GENERIC;
  }
  x->mode = av->value.as_sym;
  return TAVO_ERR_NONE;
}

t_tavo_err read_only(mesh_rec *, void *, long, atom *) {
  console_error(format("%s: uploads and vertices are read-only", who));
  return TAVO_ERR_GENERIC;
}

void setup_mesh_class() {
  if (mesh_class) return;
  mesh_class = zek_class_new("zek_gl_mesh", TAVO_METHOD(mesh_new), TAVO_METHOD(mesh_free), (long)sizeof(mesh_rec), 0);
  t_tavo_class *c = mesh_class;
  zek_ob3d_setup(c, (long)offsetof(mesh_rec, ob3d), ZEK_OB3D_FLAGS_NONE);
  zek_class_addmethod(c, TAVO_METHOD(mesh_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(mesh_ob3d_draw), "ob3d_draw", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(mesh_draw_message), "draw", TAVO_VARARGS, 0);
  for (const array_rule &r : rules) zek_class_addmethod(c, TAVO_METHOD(mesh_array_message), r.name, TAVO_VARARGS, 0);
  tavo::add_offset_attr(c, "mode", _zek_sym_symbol, TAVO_METHOD(mode_set), offsetof(mesh_rec, mode));
  tavo::add_offset_attr(c, "point_size", _zek_sym_float32, nullptr, offsetof(mesh_rec, point_size));
  tavo::add_offset_attr(c, "uploads", _zek_sym_long, TAVO_METHOD(read_only), offsetof(mesh_rec, uploads));
  tavo::add_offset_attr(c, "vertices", _zek_sym_long, TAVO_METHOD(read_only), offsetof(mesh_rec, vertices));
  static t_zek_mop mop = {kind_count, 0};
  tavo_class_adornment_set(c, _zek_sym_zek_mop, &mop);
  zek_class_register(c);
}

struct offer_at_load {
  offer_at_load() { tavo::offer_gl_object("zek.gl.mesh", "zek_gl_mesh", setup_mesh_class); }
} offer_at_load_instance;

} // namespace
