// image.cpp: pictures from image files into matrices and back: the zektor class "zek_image"
// and its box "zek.image".
//
// read FILE decodes a PNG, JPEG, WebP, TIFF or BMP file found along the search path; each
// matrix_calc output then takes the picture (4 planes of char, red, green, blue, alpha, row 0
// at the bottom; or the output's own type and 1/3/4 planes). An input to matrix_calc becomes
// the picture; write FILE [MATRIX] saves it (or the matrix named) as PNG or JPEG.
#include "objects/gl_objects.h"
#include "objects/matrix_object.h"
#include "objects/picture.h"

#include "core/host.h"

#include <cstring>
#include <string>

using namespace tavo::detail;
using tavo::objects::picture;

namespace {

struct image_rec {
  t_tavo_object ob;
  symbol *file;              // the file of the picture held, as it was found
  t_tavo_long width, height; // the picture's size, 0 before one is held
  t_tavo_long dim_count;
  t_tavo_long dim[2]; // the size pictures are scaled to as they load; 0 0 keeps theirs
  picture *pic;       // nullptr before a picture is held
  picture *spare;     // what the next read decodes into, swapped with pic when it succeeds
};

t_tavo_class *image_class;

void *image_new(symbol *, long, atom *) {
  auto *x = (image_rec *)zek_object_alloc(image_class);
  if (!x) return nullptr;
  x->file = _zek_sym_nothing;
  x->dim_count = 2;
  return x;
}

void image_free(image_rec *x) {
  delete x->pic;
  delete x->spare;
  x->pic = x->spare = nullptr;
}

void hold(image_rec *x, picture &&p) {
  if (!x->pic) x->pic = new picture;
  *x->pic = std::move(p);
  x->width = x->pic->width;
  x->height = x->pic->height;
}

// read FILE: the picture held is replaced only by one read whole.
t_tavo_err image_read(image_rec *x, symbol *, long ac, atom *av) {
  symbol *name = ac > 0 && av ? tavo_atom_getsym(av) : nullptr;
  if (!name || !*name->name) {
    console_error("zek.image: read needs a file name");
    return TAVO_ERR_GENERIC;
  }
  std::string path, why;
  if (!tavo::objects::find_file(name->name, &path)) {
    console_error(format("zek.image: %s: no such file along the search path", name->name));
    return TAVO_ERR_GENERIC;
  }
  if (!x->spare) x->spare = new picture;
  int w = x->dim[0] > 0 && x->dim[1] > 0 ? (int)x->dim[0] : 0, h = w ? (int)x->dim[1] : 0;
  if (!tavo::objects::read_picture(path, w, h, x->spare, &why)) {
    console_error(format("zek.image: %s: %s", name->name, why.c_str()));
    return TAVO_ERR_GENERIC;
  }
  if (!x->pic) x->pic = new picture;
  std::swap(x->pic, x->spare);
  x->width = x->pic->width;
  x->height = x->pic->height;
  x->file = gensym(path.c_str());
  return TAVO_ERR_NONE;
}

// write FILE [MATRIX]: the picture held, or the matrix of that name.
t_tavo_err image_write(image_rec *x, symbol *, long ac, atom *av) {
  symbol *name = ac > 0 && av ? tavo_atom_getsym(av) : nullptr;
  if (!name || !*name->name) {
    console_error("zek.image: write needs a file name");
    return TAVO_ERR_GENERIC;
  }
  picture from_matrix;
  const picture *p = x->pic;
  if (ac > 1) {
    matrix_rec *m = tavo::objects::matrix_of_atom(av + 1, "zek.image");
    if (!m || !tavo::objects::matrix_to_picture(m, &from_matrix, "zek.image")) return TAVO_ERR_GENERIC;
    p = &from_matrix;
  }
  if (!p) {
    console_error(format("zek.image: nothing to write to %s: no picture was read or given", name->name));
    return TAVO_ERR_GENERIC;
  }
  std::string why;
  if (!tavo::objects::write_picture(name->name, *p, &why)) {
    console_error(format("zek.image: cannot write %s: %s", name->name, why.c_str()));
    return TAVO_ERR_GENERIC;
  }
  return TAVO_ERR_NONE;
}

// matrix_calc (inputs, outputs): an input becomes the picture; every output takes it.
void *image_calc(image_rec *x, void *ins, void *outs) {
  std::vector<matrix_rec *> in, out;
  if (!tavo::objects::matrices_of(ins, &in, "zek.image", "input") ||
      !tavo::objects::matrices_of(outs, &out, "zek.image", "output"))
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!in.empty()) {
    picture p;
    if (!tavo::objects::matrix_to_picture(in[0], &p, "zek.image")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
    hold(x, std::move(p));
  }
  if (out.empty()) return (void *)(intptr_t)TAVO_ERR_NONE;
  if (!x->pic) {
    console_error("zek.image: no picture yet: read a file first");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  for (matrix_rec *m : out)
    if (!tavo::objects::picture_to_matrix(*x->pic, m, "zek.image")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void setup_image_class() {
  if (image_class) return;
  image_class =
      zek_class_new("zek_image", TAVO_METHOD(image_new), TAVO_METHOD(image_free), (long)sizeof(image_rec), TAVO_VARARGS, 0);
  zek_class_addmethod(image_class, TAVO_METHOD(image_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addmethod(image_class, TAVO_METHOD(image_read), "read", TAVO_VARARGS, 0);
  zek_class_addmethod(image_class, TAVO_METHOD(image_write), "write", TAVO_VARARGS, 0);
  tavo::add_offset_attr(image_class, "file", _zek_sym_symbol, nullptr, offsetof(image_rec, file), ZEK_ATTR_SET_OPAQUE);
  tavo::add_offset_attr(image_class, "width", _zek_sym_long, nullptr, offsetof(image_rec, width), ZEK_ATTR_SET_OPAQUE);
  tavo::add_offset_attr(image_class, "height", _zek_sym_long, nullptr, offsetof(image_rec, height), ZEK_ATTR_SET_OPAQUE);
  zek_class_addattr(image_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym("dim"),
                                                                 _zek_sym_long, 2L, 0L, nullptr, nullptr,
                                                                 (long)offsetof(image_rec, dim_count),
                                                                 (long)offsetof(image_rec, dim)));
  tavo::objects::set_matrix_ports(image_class, 1, 1);
  zek_class_register(image_class);
}

// ---- the box: read FILE, write FILE, bang and zek_matrix NAME --------------------------------
struct image_box {
  t_tavo_object ob;
  void *obex;
  tavo::objects::matrix_box_parts parts;
};

t_tavo_class *image_box_class;

void *image_box_new(symbol *, long ac, atom *av) {
  auto *b = (image_box *)tavo_zek_obex_new(image_box_class, gensym("zek_image"));
  if (!b) return nullptr;
  void *x = zek_object_new(gensym("zek_image"));
  if (!x || !tavo::objects::matrix_box_start(b, &b->parts, x, "zek.image")) {
    if (x) zek_object_free(x);
    freeobject(b);
    return nullptr;
  }
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void image_box_free(image_box *b) { tavo::objects::matrix_box_end(b, &b->parts); }

// bang: the picture into the box's matrix, and the matrix out.
void image_box_bang(image_box *b) { tavo::objects::matrix_box_calc(b, &b->parts, nullptr); }

// read FILE: reads, then sends the picture on.
void image_box_read(image_box *b, symbol *s, long ac, atom *av) {
  if (image_read((image_rec *)tavo_zek_obex_zekob_get(b), s, ac, av) == TAVO_ERR_NONE) image_box_bang(b);
}

// zek_matrix NAME: the matrix becomes the picture, which goes on in the box's matrix.
void image_box_matrix(image_box *b, symbol *, long ac, atom *av) {
  matrix_rec *m = ac > 0 ? tavo::objects::matrix_of_atom(av, "zek.image") : nullptr;
  if (m) tavo::objects::matrix_box_calc(b, &b->parts, m);
}

void setup_image_box() {
  setup_image_class();
  setup(&image_box_class, TAVO_METHOD(image_box_new), TAVO_METHOD(image_box_free), (short)sizeof(image_box), nullptr,
        TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(image_box, obex));
  tavo_zek_classex_standard_wrap(classex, image_class, 0);
  addmess(TAVO_METHOD(image_box_bang), "bang", 0);
  addmess(TAVO_METHOD(image_box_read), "read", TAVO_VARARGS, 0);
  addmess(TAVO_METHOD(image_box_matrix), "zek_matrix", TAVO_VARARGS, 0);
}

struct offer_at_load {
  offer_at_load() { tavo::offer_builtin("zek.image", setup_image_box); }
} offer_at_load_instance;

} // namespace
