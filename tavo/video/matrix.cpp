// matrix.cpp: the host's matrices (zek_matrix), their wrapper (zek_matrix_wrapper) and the
// views that refer to another matrix's data. Matrix lists are in linklist.cpp.
#include "video/matrix_internal.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

using namespace tavo::detail;

namespace {

// Keeps blocks of cells, each cell a run of planes, along with views that show part of another
// matrix's block. A new shape goes through check_shape and layout, and resize then swaps in a
// cleared block and records it in links(). A view is shaped by reshape_view first and given its
// pointer by matrix_data second, which accepts only addresses inside a recorded block. Blocks are
// given up through release_data, which empties the views first. The wrapper forwards to a matrix
// it owns, and a static object at the end registers the classes at load.
t_tavo_class *matrix_class;
t_tavo_class *wrapper_class;
t_tavo_class *cell_class;

struct wrapper_rec {
  t_tavo_object ob;
  // Owned: wrapper_new makes it and wrapper_free frees it. It is null while construction has
  // failed halfway, so wrapper_free checks it.
  matrix_rec *matrix;
};

// The result of "getcell" for more than one plane: its value is the planes.
struct cell_rec {
  t_tavo_object ob;
  // Only the first count entries of planes are filled. The array sits inside the record, so the
  // class needs no free method.
  long count;
  atom planes[ZEK_MATRIX_MAX_PLANES];
};

// ---- who refers to whose data ---------------------------------------------
struct view_links {
  // Ordered by address, which lets owner_of find the block around a pointer with one search.
  std::map<const char *, matrix_rec *> blocks;          // data start -> owning matrix
  // An owner without views has no entry: unlink_view removes a set once it is empty. Each pair
  // here must also stand in source, and matrix_data enters both.
  std::map<matrix_rec *, std::set<matrix_rec *>> views; // owner -> views into its data
  std::map<matrix_rec *, matrix_rec *> source;          // view -> owner
};

view_links &links() {
  // Built on first use and never deleted, so a matrix freed while the process shuts down still
  // finds the maps intact.
  static auto *l = new view_links;
  return *l;
}

void unlink_view(matrix_rec *view) {
  view_links &l = links();
  auto it = l.source.find(view);
  // A matrix that is no view, or a view without data, has no entry and nothing happens. The view's
  // own data pointer is left for the caller to reset.
  if (it == l.source.end()) return;
  auto v = l.views.find(it->second);
  if (v != l.views.end()) {
    v->second.erase(view);
    if (v->second.empty()) l.views.erase(v);
  }
  l.source.erase(it);
}

// Every view into m's data forgets it: no data, and dims of 0 so that it reads as empty.
void drop_views_of(matrix_rec *m) {
  view_links &l = links();
  auto v = l.views.find(m);
  if (v == l.views.end()) return;
  // The set is moved out before its map entry is erased; looping over it in place would walk freed
  // memory.
  std::set<matrix_rec *> views = std::move(v->second);
  l.views.erase(v);
  for (matrix_rec *view : views) {
    l.source.erase(view);
    view->data = nullptr;
    view->info.size = 0;
    // The flags stay, so it is still a view and can be used again. It needs setinfo_ex before
    // data: with dims of 0 its extent is 0, and a pointer given now would show no cells.
    for (long i = 0; i < view->info.dimcount; i++) view->info.dim[i] = 0;
  }
}

// Frees what m owns, after telling its views.
void release_data(matrix_rec *m) {
  // Views are emptied while the block still exists, so none is left pointing into freed memory. m
  // may itself be a view, and unlink_view then takes it off its owner's list.
  drop_views_of(m);
  unlink_view(m);
  // This test reads the flags m has now, so callers must release before they store a new info.
  // Only an owner's block is freed; a view's pointer belongs to another matrix.
  if (m->data && !(m->info.flags & ZEK_MATRIX_DATA_REFERENCE)) {
    links().blocks.erase(m->data);
    std::free(m->data);
  }
  // Type, dims and strides are kept, so a matrix can have a shape and no data; code that touches
  // cells has to test data and not the dims.
  m->data = nullptr;
  m->info.size = 0;
}

// The matrix whose own data holds [p, p + bytes), or NULL.
matrix_rec *owner_of(const char *p, long bytes) {
  view_links &l = links();
  // upper_bound gives the first block that starts after p, so the one before it is the only
  // candidate. With blocks at 1000 (400 bytes) and 2000, p = 1100 leads to 2000, steps back to
  // 1000 and has 300 bytes of room.
  auto it = l.blocks.upper_bound(p);
  if (it == l.blocks.begin()) return nullptr;
  --it;
  matrix_rec *owner = it->second;
  const char *end = it->first + owner->info.size;
  // Comparing bytes with the room left avoids forming p + bytes, which could overflow. A pointer
  // just past the end is refused even for 0 bytes.
  if (p < it->first || p >= end || bytes > end - p) return nullptr;
  return owner;
}

// ---- descriptions ------------------------------------------------------------
bool checked_mul(long a, long b, long *out) {
  if (a < 0 || b < 0) return false;
  // Dividing the limit tests the product without computing it, so nothing overflows, and a true
  // result also means that the product is within ZEK_MATRIX_MAX_BYTES.
  if (a != 0 && b > ZEK_MATRIX_MAX_BYTES / a) return false;
  *out = a * b;
  return true;
}

// Fills in packed cells, padded rows and the total size; false when it is too big.
bool layout(t_zek_matrix_info *info) {
  // Needs a shape that passed check_shape, since dimcount - 1 is used as an index below. Three by
  // two cells of 4 bytes give strides of 4 and then 12 rounded up to the row alignment; were that
  // 16, the size would be 32.
  long cell = info->planecount * zek_matrix_type_size(info->type);
  long stride = cell;
  for (long i = 0; i < ZEK_MATRIX_MAX_DIMS; i++) {
    // Unused dimensions count as 1, so they leave the running product as it is.
    if (i >= info->dimcount) info->dim[i] = 1;
    info->dimstride[i] = stride;
    long next;
    if (!checked_mul(stride, info->dim[i], &next)) return false;
    // Only rows that are followed by another dimension are padded; a matrix of one dimension stays
    // tightly packed.
    if (i == 0 && info->dimcount > 1) next = (next + ZEK_MATRIX_ROW_ALIGN - 1) / ZEK_MATRIX_ROW_ALIGN * ZEK_MATRIX_ROW_ALIGN;
    // The rounding may have passed the limit that checked_mul had just confirmed.
    if (next > ZEK_MATRIX_MAX_BYTES) return false;
    stride = next;
  }
  // Cannot overflow: the loop has already checked this same product.
  info->size = info->dimstride[info->dimcount - 1] * info->dim[info->dimcount - 1];
  return true;
}

// Bytes from a view's data pointer to the end of its last cell.
long extent_of(const t_zek_matrix_info &info) {
  long cell = info.planecount * zek_matrix_type_size(info.type);
  // Counts steps to the last cell and not whole rows, so padding after the last row is not asked
  // for. Three by two cells of 4 bytes with strides 4 and 16 need 4 + 2*4 + 1*16 = 28 bytes, where
  // layout would reserve 32.
  long end = cell;
  for (long i = 0; i < info.dimcount; i++) {
    // An empty view needs 0 bytes, while -1 below stands for too big or a negative stride.
    if (info.dim[i] <= 0) return 0;
    long step;
    if (!checked_mul(info.dim[i] - 1, info.dimstride[i], &step) || end > ZEK_MATRIX_MAX_BYTES - step) return -1;
    end += step;
  }
  return end;
}

bool check_shape(const t_zek_matrix_info *info, long min_dim, const char *what) {
  // zek_matrix_type_size gives 0 for null and for unknown types, so the message has to cope with a
  // type that has no name.
  if (!zek_matrix_type_size(info->type)) {
    console_error(format("%s: unknown matrix type %s", what, info->type && info->type->name ? info->type->name : "(none)"));
    return false;
  }
  if (info->planecount < 1 || info->planecount > ZEK_MATRIX_MAX_PLANES) {
    console_error(format("%s: planecount %ld is not 1 to %d", what, info->planecount, ZEK_MATRIX_MAX_PLANES));
    return false;
  }
  // Must precede the loop, which indexes dim up to dimcount.
  if (info->dimcount < 1 || info->dimcount > ZEK_MATRIX_MAX_DIMS) {
    console_error(format("%s: %ld dimensions, not 1 to %d", what, info->dimcount, ZEK_MATRIX_MAX_DIMS));
    return false;
  }
  for (long i = 0; i < info->dimcount; i++) {
    if (info->dim[i] < min_dim) {
      console_error(format("%s: size %ld of dimension %ld is below %ld", what, info->dim[i], i, min_dim));
      return false;
    }
  }
  return true;
}

void report_too_big(const char *what) {
  console_error(format("%s: a matrix of that size is too big to allocate (more than %ld bytes)", what,
                       (long)ZEK_MATRIX_MAX_BYTES));
}

// New data, cleared. A large block starts on a 2 MB boundary and asks for huge pages: a
// frame-sized matrix then takes a handful of TLB entries instead of thousands, which the row
// loops, bound by memory, feel. Either kind goes back with std::free.
char *new_data(long size) {
  constexpr size_t huge = 2u << 20;
  // A size of 0 still asks for one byte, so a null result can only mean that memory ran out.
  size_t bytes = (size_t)(size > 0 ? size : 1);
  // Below 4 MB calloc does the job. A 1024 x 768 matrix of four char planes is about 3 MB and
  // stays here; 1920 x 1080 is about 8 MB and goes on.
  if (bytes < 2 * huge) return (char *)std::calloc(1, bytes);
  void *p = nullptr;
  if (posix_memalign(&p, huge, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Comes before the memset, whose writes are what first touch the pages. It is only advice, so
  // its result is ignored.
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  std::memset(p, 0, bytes);
  return (char *)p;
}

// An owned matrix takes a new shape: new data, cleared; its views let go of the old.
t_tavo_err resize(matrix_rec *m, const t_zek_matrix_info *want, const char *what) {
  if (!check_shape(want, 1, what)) return TAVO_ERR_GENERIC;
  t_zek_matrix_info info = *want;
  // Whatever the matrix was before, it owns its data from here on.
  info.flags = 0;
  if (!layout(&info)) {
    report_too_big(what);
    return TAVO_ERR_NO_MEMORY;
  }
  // The new block is in hand before the old one goes, so a failure leaves shape, data and views as
  // they were; for a moment both blocks take up memory. Even an unchanged shape gets a new block,
  // which makes pointers from an earlier getdata stale.
  char *data = new_data(info.size);
  if (!data) {
    console_error(format("%s: out of memory for %ld bytes", what, info.size));
    return TAVO_ERR_NO_MEMORY;
  }
  // Has to run before m->info is replaced: a view turning into an owner would otherwise lose its
  // reference flag first, and its owner's memory would be freed.
  release_data(m);
  m->info = info;
  m->data = data;
  links().blocks[data] = m;
  return TAVO_ERR_NONE;
}

// A view takes the shape it is given and no data.
t_tavo_err reshape_view(matrix_rec *m, const t_zek_matrix_info *want) {
  if (!check_shape(want, 0, "zek_matrix setinfo_ex")) return TAVO_ERR_GENERIC;
  t_zek_matrix_info info = *want;
  long cell = info.planecount * zek_matrix_type_size(info.type);
  // A first stride of 0 asks for packed strides; any other value means that the caller supplies
  // them all.
  bool given = info.dimstride[0] != 0;
  if (given) {
    for (long i = 0; i < info.dimcount; i++) {
      // Only the first stride must cover a cell. With 4-byte cells 3 is refused and 8 shows every
      // second cell, while a later stride may even be 0, which repeats the same row.
      if (info.dimstride[i] < (i == 0 ? cell : 0)) {
        console_error("zek_matrix setinfo_ex: a stride is smaller than the cells it steps over");
        return TAVO_ERR_GENERIC;
      }
    }
    for (long i = info.dimcount; i < ZEK_MATRIX_MAX_DIMS; i++) {
      info.dim[i] = 1;
      info.dimstride[i] = 0;
    }
  } else {
    // Packs a copy in which sizes of 0 count as 1, since a 0 would make the later strides 0 too.
    // Only the strides are taken back, so an empty view keeps its zero dims.
    t_zek_matrix_info packed = info;
    for (long i = 0; i < packed.dimcount; i++)
      if (packed.dim[i] < 1) packed.dim[i] = 1;
    if (!layout(&packed)) {
      console_error("zek_matrix setinfo_ex: too big");
      return TAVO_ERR_GENERIC;
    }
    std::memcpy(info.dimstride, packed.dimstride, sizeof info.dimstride);
    for (long i = info.dimcount; i < ZEK_MATRIX_MAX_DIMS; i++) info.dim[i] = 1;
  }
  long extent = extent_of(info);
  if (extent < 0) {
    console_error("zek_matrix setinfo_ex: too big");
    return TAVO_ERR_GENERIC;
  }
  // Runs while the old flags are still in place, so an owner that becomes a view has its block
  // freed and not leaked. Data is null afterwards until matrix_data sets it.
  release_data(m);
  info.flags = ZEK_MATRIX_DATA_REFERENCE;
  info.size = extent;
  m->info = info;
  return TAVO_ERR_NONE;
}

// ---- cells -------------------------------------------------------------------
void write_element(char *p, symbol *type, const atom *a) {
  if (type == _zek_sym_char) {
    *p = (char)(unsigned char)(tavo_atom_getlong(a) & 0xff);
  } else if (type == _zek_sym_long) {
    t_tavo_long v = tavo_atom_getlong(a);
    // Copied bytewise because a view's pointer need not be aligned for the type.
    std::memcpy(p, &v, sizeof v);
  } else if (type == _zek_sym_float32) {
    float v = tavo_atom_getfloat(a);
    std::memcpy(p, &v, sizeof v);
  } else {
    // A whole number goes straight to double, because a 32-bit float on the way would turn
    // 16777217 into 16777216. This branch is float64, the one type left of those check_shape
    // admits.
    double v = a->type == TAVO_LONG ? (double)a->value.as_long : (double)tavo_atom_getfloat(a);
    std::memcpy(p, &v, sizeof v);
  }
}

void read_element(const char *p, symbol *type, atom *a) {
  if (type == _zek_sym_char) {
    // The cast to unsigned makes a stored 200 read as 200 and not as -56 where char is signed.
    tavo_atom_setlong(a, (unsigned char)*p);
  } else if (type == _zek_sym_long) {
    t_tavo_long v;
    std::memcpy(&v, p, sizeof v);
    tavo_atom_setlong(a, v);
  } else if (type == _zek_sym_float32) {
    float v;
    std::memcpy(&v, p, sizeof v);
    tavo_atom_setfloat(a, v);
  } else {
    double v;
    std::memcpy(&v, p, sizeof v);
    tavo_atom_setfloat(a, v);
  }
}

// A whole-number atom in [0, limit): its value, else -1.
long index_atom(const atom *a, long limit) {
  double v;
  if (a->type == TAVO_LONG) v = a->value.as_long;
  else if (a->type == TAVO_FLOAT) v = a->value.as_float;
  else return -1;
  // 2.0 is accepted and 2.5 is not. NaN differs from everything, its own floor included, so the
  // first test refuses it.
  if (v != std::floor(v) || v < 0 || v >= (double)limit) return -1;
  return (long)v;
}

// The cell the first dimcount atoms name, or NULL (reported).
char *cell_at(matrix_rec *m, long ac, const atom *av, const char *what) {
  if (!m->data) {
    console_error(format("%s: the matrix has no data", what));
    return nullptr;
  }
  // Surplus atoms are fine, as setcell passes its values after the coordinates.
  if (ac < m->info.dimcount) {
    console_error(format("%s: %ld coordinates for a matrix of %ld dimensions", what, ac, m->info.dimcount));
    return nullptr;
  }
  char *p = m->data;
  for (long i = 0; i < m->info.dimcount; i++) {
    long k = index_atom(&av[i], m->info.dim[i]);
    if (k < 0) {
      console_error(format("%s: coordinate %ld is outside the matrix", what, i));
      return nullptr;
    }
    // With strides 4 and 16, coordinates 2 and 1 land 2*4 + 1*16 = 24 bytes in.
    p += k * m->info.dimstride[i];
  }
  return p;
}

// Calls fn for every cell of m (through its strides, so a view touches only its region).
template <class F> void for_each_cell(matrix_rec *m, F fn) {
  // Needed because freedata leaves the dims standing, so they alone would still name cells.
  if (!m->data) return;
  tavo::for_each_index(m->info, [&](const long *index) { fn(tavo::cell_ptr(m, index)); });
}

// ---- zek_matrix's methods -----------------------------------------------------
void *matrix_new(void *info_word) {
  auto *m = (matrix_rec *)zek_object_alloc(matrix_class);
  if (!m) return nullptr;
  t_zek_matrix_info info;
  if (info_word) std::memcpy(&info, info_word, sizeof info);
  else zek_matrix_info_default(&info);
  // The requested flags choose between a view, which starts without data, and an owner with
  // cleared data. The failing call has already printed the reason.
  t_tavo_err err = (info.flags & ZEK_MATRIX_DATA_REFERENCE) ? reshape_view(m, &info) : resize(m, &info, "zek_matrix");
  if (err != TAVO_ERR_NONE) {
    zek_object_free(m);
    return nullptr;
  }
  return m;
}

void matrix_free(matrix_rec *m) { release_data(m); }

void *matrix_getinfo(matrix_rec *m, t_zek_matrix_info *out) {
  if (!out) return (void *)(intptr_t)TAVO_ERR_INVALID_PTR;
  *out = m->info;
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void *matrix_setinfo(matrix_rec *m, const t_zek_matrix_info *in) {
  if (!in) return (void *)(intptr_t)TAVO_ERR_INVALID_PTR;
  if (m->info.flags & ZEK_MATRIX_DATA_REFERENCE) {
    console_error("zek_matrix setinfo: a view takes its shape from setinfo_ex");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  return (void *)(intptr_t)resize(m, in, "zek_matrix setinfo");
}

void *matrix_setinfo_ex(matrix_rec *m, const t_zek_matrix_info *in) {
  if (!in) return (void *)(intptr_t)TAVO_ERR_INVALID_PTR;
  // The flag in the request decides, not what m is now, so this call can turn an owner into a view
  // and a view into an owner.
  if (in->flags & ZEK_MATRIX_DATA_REFERENCE) return (void *)(intptr_t)reshape_view(m, in);
  return (void *)(intptr_t)resize(m, in, "zek_matrix setinfo_ex");
}

void *matrix_getdata(matrix_rec *m) { return m->data; }

void *matrix_data(matrix_rec *m, char *p) {
  if (!(m->info.flags & ZEK_MATRIX_DATA_REFERENCE)) {
    console_error("zek_matrix data: only a view (flags 4) is given data");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  // The old link goes first, so a refused pointer leaves the view without data and not on its
  // former block.
  unlink_view(m);
  m->data = nullptr;
  if (!p) return (void *)(intptr_t)TAVO_ERR_NONE;
  long extent = extent_of(m->info);
  // The search runs over owned blocks, so a pointer taken from another view still resolves to the
  // matrix that owns the memory, and views never chain.
  matrix_rec *owner = extent >= 0 ? owner_of(p, extent) : nullptr;
  if (!owner || owner == m) {
    console_error("zek_matrix data: the pointer is not inside a matrix with room for the view");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  m->data = p;
  links().views[owner].insert(m);
  links().source[m] = owner;
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void *matrix_freedata(matrix_rec *m) {
  release_data(m);
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void *matrix_lock(matrix_rec *m, long state) {
  // Returns the previous state so that a caller can put it back afterwards. The methods here do
  // not test it.
  long old = m->lock;
  m->lock = state;
  return (void *)(intptr_t)old;
}

void *matrix_register(matrix_rec *m, symbol *name) { return zek_object_register(m, name); }

void *matrix_is_matrix(matrix_rec *) { return (void *)(intptr_t)1; }
void *matrix_getmatrix(matrix_rec *m) { return m; }

void *matrix_clear(matrix_rec *m) {
  // Clears cell by cell, so row padding is left alone, as are the owner's cells outside a view.
  long bytes = m->info.planecount * zek_matrix_type_size(m->info.type);
  for_each_cell(m, [bytes](char *p) { std::memset(p, 0, (size_t)bytes); });
  return nullptr;
}

void matrix_clear_typed(matrix_rec *m, symbol *, long, atom *) { matrix_clear(m); }

void matrix_setcell(matrix_rec *m, symbol *, long ac, atom *av) {
  char *p = cell_at(m, ac, av, "zek_matrix setcell");
  if (!p) return;
  long size = zek_matrix_type_size(m->info.type);
  // Atoms past the coordinates are plane values. For two dimensions and four planes, 5 3 255 128
  // sets planes 0 and 1 of cell (5, 3) and leaves planes 2 and 3 unchanged.
  long n = ac - m->info.dimcount;
  if (n > m->info.planecount) n = m->info.planecount;
  for (long k = 0; k < n; k++) write_element(p + k * size, m->info.type, &av[m->info.dimcount + k]);
}

void matrix_setall(matrix_rec *m, symbol *, long ac, atom *av) {
  if (ac <= 0 || !av) {
    console_error("zek_matrix setall: no values");
    return;
  }
  long size = zek_matrix_type_size(m->info.type);
  long planes = m->info.planecount;
  symbol *type = m->info.type;
  // A single value goes to every plane. Otherwise value k goes to plane k: two values on four
  // planes leave the last two as they were, and values beyond the plane count are ignored.
  for_each_cell(m, [&](char *p) {
    for (long k = 0; k < planes; k++)
      if (ac == 1 || k < ac) write_element(p + k * size, type, ac == 1 ? av : &av[k]);
  });
}

t_tavo_err matrix_getcell(matrix_rec *m, symbol *, long ac, atom *av, atom *rv) {
  char *p = cell_at(m, ac, av, "zek_matrix getcell");
  if (!p) return TAVO_ERR_GENERIC;
  long size = zek_matrix_type_size(m->info.type);
  // A single plane comes back as a plain atom; several need an object to carry them.
  if (m->info.planecount == 1) {
    read_element(p, m->info.type, rv);
    return TAVO_ERR_NONE;
  }
  auto *c = (cell_rec *)zek_object_alloc(cell_class);
  if (!c) return TAVO_ERR_NO_MEMORY;
  c->count = m->info.planecount;
  for (long k = 0; k < c->count; k++) read_element(p + k * size, m->info.type, &c->planes[k]);
  // The new object is handed over through rv; nothing here keeps track of it or frees it.
  atom_setobj(rv, c);
  return TAVO_ERR_NONE;
}

t_tavo_err cell_getvalueof(cell_rec *c, long *ac, atom **av) {
  *ac = 0;
  *av = (atom *)getbytes(sizeof(atom) * (size_t)c->count);
  if (!*av) return TAVO_ERR_NO_MEMORY;
  // The receiver gets its own buffer from getbytes, so it does not depend on the cell object
  // staying alive.
  std::memcpy(*av, c->planes, sizeof(atom) * (size_t)c->count);
  *ac = c->count;
  return TAVO_ERR_NONE;
}

// ---- attributes of matrices and wrappers -------------------------------------
matrix_rec *target_of(void *o) {
  // Liveness is tested before the class is read. Wrappers resolve to their matrix, which lets one
  // set of getters and setters serve both classes.
  if (!o || !tavo_object_is_live(o)) return nullptr;
  if (tavo_object_class(o) == wrapper_class) return ((wrapper_rec *)o)->matrix;
  if (tavo_object_class(o) == matrix_class) return (matrix_rec *)o;
  return nullptr;
}

// Room for n atoms by the getter protocol: the caller's buffer, or a new one it frees.
bool getter_atoms(long *ac, atom **av, long n) {
  // *ac ends as the number of atoms to write: three dims with room for two give two, and with room
  // for eight give three.
  if (*ac <= 0 || !*av) {
    *av = (atom *)getbytes(sizeof(atom) * (size_t)(n > 0 ? n : 1));
    if (!*av) return false;
    *ac = n;
  } else if (n < *ac) {
    *ac = n;
  }
  return true;
}

t_tavo_err name_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  matrix_rec *m = target_of(o);
  symbol *name = nullptr;
  // A matrix without a registered name still yields a symbol, where the other getters return an
  // error if there is no matrix.
  if (!m || zek_object_findregisteredbyptr(&name, m) != TAVO_ERR_NONE || !name) name = gensym("");
  if (!getter_atoms(ac, av, 1)) return TAVO_ERR_NO_MEMORY;
  tavo_atom_setsym(*av, name);
  return TAVO_ERR_NONE;
}

t_tavo_err type_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  matrix_rec *m = target_of(o);
  if (!m || !getter_atoms(ac, av, 1)) return TAVO_ERR_GENERIC;
  tavo_atom_setsym(*av, m->info.type);
  return TAVO_ERR_NONE;
}

t_tavo_err planecount_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  matrix_rec *m = target_of(o);
  if (!m || !getter_atoms(ac, av, 1)) return TAVO_ERR_GENERIC;
  tavo_atom_setlong(*av, (t_tavo_long)m->info.planecount);
  return TAVO_ERR_NONE;
}

t_tavo_err dim_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  matrix_rec *m = target_of(o);
  if (!m || !getter_atoms(ac, av, m->info.dimcount)) return TAVO_ERR_GENERIC;
  for (long i = 0; i < *ac; i++) tavo_atom_setlong(*av + i, (t_tavo_long)m->info.dim[i]);
  return TAVO_ERR_NONE;
}

// The setters resize: a new type, plane count or size, data cleared.
t_tavo_err reshape_from(void *o, const t_zek_matrix_info &info) {
  matrix_rec *m = target_of(o);
  if (!m) return TAVO_ERR_GENERIC;
  // Views are stopped here because resize would make an owner of one.
  if (m->info.flags & ZEK_MATRIX_DATA_REFERENCE) {
    console_error("zek_matrix: a view takes its shape from what it shows");
    return TAVO_ERR_GENERIC;
  }
  return resize(m, &info, "zek_matrix");
}

t_tavo_err type_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  matrix_rec *m = target_of(o);
  if (!m || ac < 1 || av[0].type != TAVO_SYM) return TAVO_ERR_GENERIC;
  // The change is made on a copy, so a refused one leaves the matrix alone. The old strides and
  // size in the copy do not matter, since layout computes them again.
  t_zek_matrix_info info = m->info;
  info.type = av[0].value.as_sym;
  return reshape_from(o, info);
}

t_tavo_err planecount_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  matrix_rec *m = target_of(o);
  if (!m || ac < 1) return TAVO_ERR_GENERIC;
  t_zek_matrix_info info = m->info;
  info.planecount = tavo_atom_getlong(av);
  return reshape_from(o, info);
}

t_tavo_err dim_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  matrix_rec *m = target_of(o);
  if (!m || ac < 1) return TAVO_ERR_GENERIC;
  // Checked before the loop, which writes into the fixed dim array.
  if (ac > ZEK_MATRIX_MAX_DIMS) {
    console_error(format("zek_matrix: %ld dimensions, at most %d", ac, ZEK_MATRIX_MAX_DIMS));
    return TAVO_ERR_GENERIC;
  }
  t_zek_matrix_info info = m->info;
  // The number of values sets the number of dimensions: 320 240 on a matrix of three dimensions
  // makes it one of two, and layout resets the unused third size to 1.
  info.dimcount = ac;
  for (long i = 0; i < ac; i++) info.dim[i] = tavo_atom_getlong(&av[i]);
  return reshape_from(o, info);
}

void add_matrix_attributes(t_tavo_class *c) {
  // Has a getter and no setter, unlike the three below.
  class_addattr(c, attribute_new("name", _zek_sym_symbol, ZEK_ATTR_SET_OPAQUE_USER, TAVO_METHOD(name_get), nullptr));
  class_addattr(c, attribute_new("type", _zek_sym_symbol, 0, TAVO_METHOD(type_get), TAVO_METHOD(type_set)));
  class_addattr(c, attribute_new("planecount", _zek_sym_long, 0, TAVO_METHOD(planecount_get),
                                 TAVO_METHOD(planecount_set)));
  class_addattr(c, attribute_new("dim", _zek_sym_long, 0, TAVO_METHOD(dim_get), TAVO_METHOD(dim_set)));
}

// ---- zek_matrix_wrapper --------------------------------------------------------
void *wrapper_new(symbol *, long ac, atom *av) {
  t_zek_matrix_info info;
  symbol *name = nullptr;
  // The arguments are judged before anything is allocated.
  if (!tavo::matrix_info_from_atoms(ac, av, &info, &name, "zek.matrix")) return nullptr;
  auto *w = (wrapper_rec *)zek_object_alloc(wrapper_class);
  if (!w) return nullptr;
  w->matrix = (matrix_rec *)tavo::matrix_new_named(&info, name, "zek.matrix");
  if (!w->matrix) {
    // wrapper_free then sees a null matrix and skips it.
    zek_object_free(w);
    return nullptr;
  }
  return w;
}

void wrapper_free(wrapper_rec *w) {
  if (w->matrix) zek_object_free(w->matrix);
  w->matrix = nullptr;
}

void *wrapper_getmatrix(wrapper_rec *w) { return w->matrix; }

void wrapper_clear(wrapper_rec *w, symbol *, long, atom *) {
  if (w->matrix) matrix_clear(w->matrix);
}
void wrapper_setall(wrapper_rec *w, symbol *s, long ac, atom *av) {
  if (w->matrix) matrix_setall(w->matrix, s, ac, av);
}
void wrapper_setcell(wrapper_rec *w, symbol *s, long ac, atom *av) {
  if (w->matrix) matrix_setcell(w->matrix, s, ac, av);
}
t_tavo_err wrapper_getcell(wrapper_rec *w, symbol *s, long ac, atom *av, atom *rv) {
  return w->matrix ? matrix_getcell(w->matrix, s, ac, av, rv) : TAVO_ERR_GENERIC;
}

void add_private(t_tavo_class *c, tavo_fn f, const char *name) { zek_class_addmethod(c, f, name, TAVO_PRIVATE, 0); }

void setup_classes() {
  init_video();
  matrix_class = zek_class_new("zek_matrix", TAVO_METHOD(matrix_new), TAVO_METHOD(matrix_free),
                               (long)sizeof(matrix_rec), 0);
  add_private(matrix_class, TAVO_METHOD(matrix_getinfo), "getinfo");
  add_private(matrix_class, TAVO_METHOD(matrix_setinfo), "setinfo");
  add_private(matrix_class, TAVO_METHOD(matrix_setinfo_ex), "setinfo_ex");
  add_private(matrix_class, TAVO_METHOD(matrix_getdata), "getdata");
  add_private(matrix_class, TAVO_METHOD(matrix_data), "data");
  add_private(matrix_class, TAVO_METHOD(matrix_freedata), "freedata");
  add_private(matrix_class, TAVO_METHOD(matrix_lock), "lock");
  add_private(matrix_class, TAVO_METHOD(matrix_register), "register");
  add_private(matrix_class, TAVO_METHOD(matrix_is_matrix), "class_zek_matrix");
  add_private(matrix_class, TAVO_METHOD(matrix_getmatrix), "getmatrix");
  add_private(matrix_class, TAVO_METHOD(matrix_clear), "clear");
  // "clear" is private for C callers (no arguments); patches and scripts reach it typed.
  tavo_class_addtypedwrapper(matrix_class, TAVO_METHOD(matrix_clear_typed), "clear", TAVO_VARARGS, 0);
  zek_class_addmethod(matrix_class, TAVO_METHOD(matrix_setcell), "setcell", TAVO_VARARGS, 0);
  zek_class_addmethod(matrix_class, TAVO_METHOD(matrix_setall), "setall", TAVO_VARARGS, 0);
  zek_class_addmethod(matrix_class, TAVO_METHOD(matrix_getcell), "getcell", TAVO_VARARGS_RESULT, 0);
  add_matrix_attributes(matrix_class);
  zek_class_register(matrix_class);

  wrapper_class = zek_class_new("zek_matrix_wrapper", TAVO_METHOD(wrapper_new), TAVO_METHOD(wrapper_free),
                                (long)sizeof(wrapper_rec), 0);
  add_private(wrapper_class, TAVO_METHOD(wrapper_getmatrix), "getmatrix");
  zek_class_addmethod(wrapper_class, TAVO_METHOD(wrapper_clear), "clear", TAVO_VARARGS, 0);
  zek_class_addmethod(wrapper_class, TAVO_METHOD(wrapper_setall), "setall", TAVO_VARARGS, 0);
  zek_class_addmethod(wrapper_class, TAVO_METHOD(wrapper_setcell), "setcell", TAVO_VARARGS, 0);
  zek_class_addmethod(wrapper_class, TAVO_METHOD(wrapper_getcell), "getcell", TAVO_VARARGS_RESULT, 0);
  add_matrix_attributes(wrapper_class);
  zek_class_register(wrapper_class);

  // Set up here so that the one load-time object below covers lists as well.
  tavo::setup_linklist_class();

  // Not registered: matrix_getcell makes these objects straight from cell_class.
  cell_class = zek_class_new("zek_matrix_cell", nullptr, nullptr, (long)sizeof(cell_rec), 0);
  add_private(cell_class, TAVO_METHOD(cell_getvalueof), "getvalueof");
}

} // namespace

namespace tavo {

bool matrix_info_from_atoms(long ac, const atom *av, t_zek_matrix_info *info, symbol **name, const char *what) {
  zek_matrix_info_default(info);
  *name = nullptr;
  long i = 0;
  // The order is name, plane count, type, sizes, and what is missing keeps its default. A leading
  // symbol is always the name: foo 4 char 320 240 works, but in char 320 240 the name is char, the
  // plane count 320, and 240 is refused as a type.
  if (ac > 0 && av[0].type == TAVO_SYM) *name = av[i++].value.as_sym;
  auto whole = [&](const atom &a, long *out) {
    double v = a.type == TAVO_LONG ? (double)a.value.as_long : a.type == TAVO_FLOAT ? (double)a.value.as_float
                                                                                    : NAN;
    // A symbol arrives as NaN, which is not equal to its floor and fails. 3.0 passes as 3, and
    // infinity falls to the range test.
    if (!(v == std::floor(v)) || v < -2147483648.0 || v > 2147483647.0) return false;
    *out = (long)v;
    return true;
  };
  if (i < ac) {
    if (!whole(av[i], &info->planecount)) {
      console_error(format("%s: the plane count must be a whole number", what));
      return false;
    }
    i++;
  }
  if (i < ac) {
    if (av[i].type != TAVO_SYM) {
      console_error(format("%s: the type must be char, long, float32 or float64", what));
      return false;
    }
    info->type = av[i++].value.as_sym;
  }
  if (i < ac) {
    if (ac - i > ZEK_MATRIX_MAX_DIMS) {
      console_error(format("%s: %ld dimensions, at most %d", what, ac - i, ZEK_MATRIX_MAX_DIMS));
      return false;
    }
    // Replaces the default of two dimensions, so 4 char 100 describes a single row.
    info->dimcount = ac - i;
    for (long d = 0; i < ac; i++, d++) {
      if (!whole(av[i], &info->dim[d])) {
        console_error(format("%s: the size of dimension %ld must be a whole number", what, d));
        return false;
      }
    }
  }
  if (!check_shape(info, 1, what)) return false;
  // layout is run on a copy just to test the size; resize works out the strides again when the
  // matrix is made.
  t_zek_matrix_info sized = *info;
  if (!layout(&sized)) {
    report_too_big(what);
    return false;
  }
  return true;
}

void *matrix_new_named(const t_zek_matrix_info *info, symbol *name, const char *what) {
  // Looked up first, so a taken name is reported before any data is allocated.
  if (name && zek_object_findregistered(name)) {
    console_error(format("%s: the name %s is taken", what, name->name));
    return nullptr;
  }
  void *m = zek_object_new(gensym("zek_matrix"), (void *)info);
  if (!m) return nullptr;
  // A matrix without a given name is registered under a unique symbol, so it can still be found by
  // name. If registering fails, the matrix is freed and the caller has nothing to clean up.
  if (!zek_object_register(m, name ? name : zek_symbol_unique())) {
    zek_object_free(m);
    return nullptr;
  }
  return m;
}

matrix_rec *as_matrix(void *o) {
  // Unlike target_of this does not look through a wrapper, which gives null here.
  if (!o || !tavo_object_is_live(o) || tavo_object_class(o) != matrix_class) return nullptr;
  return (matrix_rec *)o;
}

} // namespace tavo

extern "C" {

t_tavo_err zek_matrix_info_default(t_zek_matrix_info *info) {
  if (!info) return TAVO_ERR_INVALID_PTR;
  // The type symbol is read just below, and this may be called before anything else has set it.
  zek_symbols_init();
  std::memset(info, 0, sizeof *info);
  info->type = _zek_sym_char;
  info->planecount = 4;
  info->dimcount = 2;
  info->dim[0] = info->dim[1] = 1;
  // Cannot fail for one cell of four bytes; it fills in the strides and size.
  layout(info);
  return TAVO_ERR_NONE;
}

long zek_matrix_type_size(symbol *type) {
  zek_symbols_init();
  if (!type) return 0;
  // Types are compared by symbol pointer, not by text.
  if (type == _zek_sym_char) return 1;
  // write_element copies sizeof(t_tavo_long) bytes into this slot, so the two sizes must agree.
  if (type == _zek_sym_long) return 4;
  if (type == _zek_sym_float32) return 4;
  if (type == _zek_sym_float64) return 8;
  return 0;
}

} // extern "C"

namespace {
struct setup_at_load {
  // Runs during static initialisation. The class pointers above are plain zero-initialised
  // globals, so nothing later in start-up resets what is stored in them here.
  setup_at_load() { setup_classes(); }
} setup_at_load_instance;
} // namespace
