// gl_arrays.cpp: client arrays and the module's long-lived blocks, and the calls that draw or
// act on lists of values (DrawElements, CallLists, DeleteTextures, PrioritizeTextures).
#include "gl/gl_internal.h"

#include "host/zek_gl.h"

#include <cstdlib>
#include <cstring>

// --- Long-lived blocks ---------------------------------------------------------------------

namespace {

struct memory_block {
  unsigned char *start;
  size_t capacity; // elements
  size_t used;     // elements written by the last fill
  int slot;
  memory_block *next;
};

// Every block ever made, newest first; the first block of a slot in the list is its current one.
memory_block *all_blocks = nullptr;

constexpr size_t slot_element_bytes[GL_SLOT_COUNT] = {
    sizeof(GLdouble), sizeof(GLdouble), sizeof(GLdouble), sizeof(GLdouble), sizeof(GLdouble),
    sizeof(GLboolean), sizeof(GLuint), sizeof(GLfloat)};

memory_block *current_block(int slot) {
  for (memory_block *b = all_blocks; b; b = b->next)
    if (b->slot == slot) return b;
  return nullptr;
}

} // namespace

void *slot_fill(gl_memory_slot slot, const void *data, size_t count) {
  if (count > GL_SLOT_ELEMENTS_MAX) return nullptr;
  size_t esize = slot_element_bytes[slot];
  memory_block *b = current_block(slot);
  if (!b || b->capacity < count) {
    size_t capacity = b ? b->capacity * 2 : 16;
    if (capacity < count) capacity = count;
    if (capacity > GL_SLOT_ELEMENTS_MAX) capacity = count;
    memory_block *nb = static_cast<memory_block *>(std::malloc(sizeof(memory_block)));
    unsigned char *start = static_cast<unsigned char *>(std::calloc(capacity, esize));
    if (!nb || !start) {
      std::free(nb);
      std::free(start);
      return nullptr;
    }
    *nb = memory_block{start, capacity, 0, slot, all_blocks};
    all_blocks = nb; // the old block stays allocated: some context may still point into it
    b = nb;
  }
  if (data) std::memcpy(b->start, data, count * esize);
  else std::memset(b->start, 0, count * esize);
  b->used = count;
  return b->start;
}

int slot_at(const void *p, size_t *elements) {
  const unsigned char *q = static_cast<const unsigned char *>(p);
  if (!q) return -1;
  for (memory_block *b = all_blocks; b; b = b->next) {
    size_t esize = slot_element_bytes[b->slot];
    if (q < b->start || q >= b->start + b->capacity * esize) continue;
    size_t offset = (size_t)(q - b->start);
    size_t used_bytes = b->used * esize;
    *elements = offset < used_bytes ? (used_bytes - offset) / esize : 0;
    return b->slot;
  }
  return -1;
}

// --- Checking the enabled arrays before a draw ---------------------------------------------

namespace {

struct array_probe {
  GLenum array, pointer, size_pname;
  int fixed_size; // components when there is no size query
  GLenum type_pname, stride_pname, binding_pname;
};

const array_probe array_probes[] = {
    {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE, 0, GL_VERTEX_ARRAY_TYPE,
     GL_VERTEX_ARRAY_STRIDE, GL_VERTEX_ARRAY_BUFFER_BINDING},
    {GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_POINTER, 0, 3, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE,
     GL_NORMAL_ARRAY_BUFFER_BINDING},
    {GL_COLOR_ARRAY, GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_SIZE, 0, GL_COLOR_ARRAY_TYPE,
     GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_BUFFER_BINDING},
    {GL_INDEX_ARRAY, GL_INDEX_ARRAY_POINTER, 0, 1, GL_INDEX_ARRAY_TYPE, GL_INDEX_ARRAY_STRIDE,
     GL_INDEX_ARRAY_BUFFER_BINDING},
    {GL_EDGE_FLAG_ARRAY, GL_EDGE_FLAG_ARRAY_POINTER, 0, 1, 0, GL_EDGE_FLAG_ARRAY_STRIDE,
     GL_EDGE_FLAG_ARRAY_BUFFER_BINDING},
    {GL_SECONDARY_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY_POINTER, GL_SECONDARY_COLOR_ARRAY_SIZE, 0,
     GL_SECONDARY_COLOR_ARRAY_TYPE, GL_SECONDARY_COLOR_ARRAY_STRIDE,
     GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING},
    {GL_FOG_COORD_ARRAY, GL_FOG_COORD_ARRAY_POINTER, 0, 1, GL_FOG_COORD_ARRAY_TYPE,
     GL_FOG_COORD_ARRAY_STRIDE, GL_FOG_COORD_ARRAY_BUFFER_BINDING},
};

const array_probe tex_coord_probe = {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_POINTER,
                                     GL_TEXTURE_COORD_ARRAY_SIZE, 0, GL_TEXTURE_COORD_ARRAY_TYPE,
                                     GL_TEXTURE_COORD_ARRAY_STRIDE,
                                     GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING};

GLint get_integer(GLenum pname) {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(pname, v);
  return v[0];
}

// Bytes of one element of an array of size components of type (packed types: the whole element).
uint64_t array_element_bytes(GLenum type, GLint size) {
  switch (type) {
  case GL_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_10F_11F_11F_REV: return 4;
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return (uint64_t)size;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT: return 2 * (uint64_t)size;
  case GL_DOUBLE: return 8 * (uint64_t)size;
  default: return 4 * (uint64_t)size;
  }
}

// The vertices the array can be read for inside the module's blocks (all of them when it is
// not enabled or reads from a buffer object, whose bounds OpenGL checks).
uint64_t array_limit(const array_probe &p) {
  if (!glIsEnabled(p.array)) return UINT64_MAX;
  if (get_integer(p.binding_pname) != 0) return UINT64_MAX;
  GLint size = p.size_pname ? get_integer(p.size_pname) : p.fixed_size;
  if (size == GL_BGRA) size = 4;
  GLenum type = p.type_pname ? (GLenum)get_integer(p.type_pname) : GL_UNSIGNED_BYTE;
  uint64_t element = array_element_bytes(type, size);
  if (element == 0) element = 1;
  uint64_t stride = (uint64_t)get_integer(p.stride_pname);
  if (stride == 0) stride = element;
  void *pointer = nullptr;
  glGetPointerv(p.pointer, &pointer);
  size_t elements = 0;
  int slot = slot_at(pointer, &elements);
  if (slot < 0) return 0;
  uint64_t available = (uint64_t)elements * slot_element_bytes[slot];
  if (available < element) return 0;
  return (available - element) / stride + 1;
}

} // namespace

uint64_t client_arrays_limit() {
  // Between Begin and End OpenGL refuses every query (it would answer "not enabled").
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  if (dims[0] <= 0) return 0;
  uint64_t limit = UINT64_MAX;
  for (const array_probe &p : array_probes) {
    uint64_t n = array_limit(p);
    if (n < limit) limit = n;
  }
  t_zek_gl_proctable *procs = gl_proctable();
  if (!procs || !procs->glClientActiveTexture) {
    uint64_t n = array_limit(tex_coord_probe);
    return n < limit ? n : limit;
  }
  // Texture coordinate arrays are per unit: look at each, then restore the active one.
  GLint active = get_integer(GL_CLIENT_ACTIVE_TEXTURE);
  GLint units = get_integer(GL_MAX_TEXTURE_COORDS);
  if (units < 1) units = 1;
  for (GLint u = 0; u < units && limit > 0; u++) {
    procs->glClientActiveTexture(GL_TEXTURE0 + (GLenum)u);
    uint64_t n = array_limit(tex_coord_probe);
    if (n < limit) limit = n;
  }
  procs->glClientActiveTexture((GLenum)active);
  return limit;
}

// --- The note of gl.Begin ----------------------------------------------------------------------

namespace {

constexpr lua_Number note_all = 9007199254740992.0; // 2^53: nothing enabled

// The note lives in a block of one number (-1: no note) that the registry holds for the
// state's life, so that code outside the Lua API (LuaJIT's gl.Begin) can write it.
double *note_block(lua_State *L) {
  lua_pushlightuserdata(L, &registry_key.begin_note);
  lua_rawget(L, LUA_REGISTRYINDEX);
  double *note = (double *)lua_touserdata(L, -1);
  lua_pop(L, 1);
  return note;
}

// The note, or -1 when there is none.
lua_Number begin_note(lua_State *L) {
  double *note = note_block(L);
  return note ? *note : -1;
}

void set_begin_note(lua_State *L, bool present, uint64_t limit) {
  double *note = note_block(L);
  if (!note) {
    if (!present) return;
    push_begin_note_block(L);
    note = (double *)lua_touserdata(L, -1);
    lua_pop(L, 1);
  }
  *note = !present ? -1 : limit >= (uint64_t)note_all ? note_all
                                                      : (lua_Number)limit;
}

} // namespace

void push_begin_note_block(lua_State *L) {
  lua_pushlightuserdata(L, &registry_key.begin_note);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isuserdata(L, -1)) return;
  lua_pop(L, 1);
  double *note = (double *)lua_newuserdata(L, sizeof(double));
  *note = -1;
  lua_pushlightuserdata(L, &registry_key.begin_note);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void note_begin_at(double *note) {
  uint64_t limit = client_arrays_limit();
  *note = limit >= (uint64_t)note_all ? note_all : (lua_Number)limit;
}

void note_begin(lua_State *L) { set_begin_note(L, true, client_arrays_limit()); }

void drop_begin_note(lua_State *L) { set_begin_note(L, false, 0); }

void client_arrays_changing(lua_State *L) {
  if (begin_note(L) < 0) return;
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  if (dims[0] > 0) drop_begin_note(L); // OpenGL answers: it is not between Begin and End
}

uint64_t vertex_limit(lua_State *L) {
  lua_Number note = begin_note(L);
  if (note < 0) return client_arrays_limit();
  return note >= note_all ? UINT64_MAX : (uint64_t)note;
}

// --- Client-array calls ----------------------------------------------------------------------
// Argument 1 is read into a temporary array first; only then is it copied into the slot and
// handed to OpenGL, so a refused call leaves the slot and OpenGL's pointer as they were.

namespace {

enum class pointer_shape { sized,
                           normals,
                           flat };

// Reads argument 1 for a pointer call of the given shape. Returns the array (release it) and
// sets *count and *size; raises the argument error for a wrong shape.
double *read_pointer_array(lua_State *L, const char *fname, pointer_shape shape, size_t *count,
                           GLint *size) {
  if (!arg_is_table(L, 1)) raise_gl_arg_error(L, fname);
  double *array = nullptr;
  *size = 0;
  if (shape == pointer_shape::sized && arg_is_number(L, 2)) {
    GLint s = arg_int(L, 2);
    *count = (size_t)read_double_array(L, 1, &array);
    *size = s;
    return array;
  }
  if (shape == pointer_shape::flat) {
    *count = (size_t)read_double_array(L, 1, &array);
    return array;
  }
  int cols = 0;
  int rows = read_double_rows(L, 1, &array, &cols);
  if (rows < 0) {
    if (shape == pointer_shape::sized) raise_gl_arg_error(L, fname);
    *count = (size_t)read_double_array(L, 1, &array);
    return array;
  }
  *count = (size_t)rows * (size_t)cols;
  *size = cols;
  return array;
}

// Copies array into the slot (releasing array); raises the argument error when it cannot.
void *install(lua_State *L, const char *fname, gl_memory_slot slot, void *array, size_t count) {
  void *block = slot_fill(slot, array, count);
  release_array(array);
  if (!block) raise_gl_arg_error(L, fname);
  return block;
}

} // namespace

namespace {

// Reads argument 1, installs it in the slot and hands it to OpenGL: the calls taking a size,
// and those whose size is fixed.
int sized_pointer_call(lua_State *L, const char *fname, gl_memory_slot slot,
                       void(GLAPIENTRY *call)(GLint, GLenum, GLsizei, const void *)) {
  size_t count;
  GLint size;
  double *array = read_pointer_array(L, fname, pointer_shape::sized, &count, &size);
  void *block = install(L, fname, slot, array, count);
  client_arrays_changing(L);
  call(size, GL_DOUBLE, 0, block);
  return 0;
}

int unsized_pointer_call(lua_State *L, const char *fname, pointer_shape shape, gl_memory_slot slot,
                         void(GLAPIENTRY *call)(GLenum, GLsizei, const void *)) {
  size_t count;
  GLint size;
  double *array = read_pointer_array(L, fname, shape, &count, &size);
  void *block = install(L, fname, slot, array, count);
  client_arrays_changing(L);
  call(GL_DOUBLE, 0, block);
  return 0;
}

} // namespace

static int gl_vertex_pointer(lua_State *L) {
  return sized_pointer_call(L, "VertexPointer", GL_SLOT_VERTEX, glVertexPointer);
}

static int gl_color_pointer(lua_State *L) {
  return sized_pointer_call(L, "ColorPointer", GL_SLOT_COLOR, glColorPointer);
}

static int gl_tex_coord_pointer(lua_State *L) {
  return sized_pointer_call(L, "TexCoordPointer", GL_SLOT_TEX_COORD, glTexCoordPointer);
}

static int gl_normal_pointer(lua_State *L) {
  return unsized_pointer_call(L, "NormalPointer", pointer_shape::normals, GL_SLOT_NORMAL, glNormalPointer);
}

static int gl_index_pointer(lua_State *L) {
  return unsized_pointer_call(L, "IndexPointer", pointer_shape::flat, GL_SLOT_INDEX, glIndexPointer);
}

static int gl_edge_flag_pointer(lua_State *L) {
  if (!arg_is_table(L, 1)) raise_gl_arg_error(L, "EdgeFlagPointer");
  GLboolean *array = nullptr;
  size_t count = (size_t)read_bool_array(L, 1, &array);
  void *block = install(L, "EdgeFlagPointer", GL_SLOT_EDGE_FLAG, array, count);
  client_arrays_changing(L);
  glEdgeFlagPointer(0, block);
  return 0;
}

// --- Lists of values -------------------------------------------------------------------------

static int gl_draw_elements(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_table(L, 2)) raise_gl_arg_error(L, "DrawElements");
  GLenum mode = enum_from_arg(L, 1);
  if (mode == UNKNOWN_ENUM) raise_gl_name_error(L, "DrawElements");
  GLint *indices = nullptr;
  int n = read_int_array(L, 2, &indices);
  uint64_t vertices = 0; // highest index + 1
  for (int i = 0; i < n; i++) {
    uint64_t v = (uint64_t)(GLuint)indices[i] + 1;
    if (v > vertices) vertices = v;
  }
  // OpenGL reads every enabled array at each index: refuse indices past what they hold.
  if (vertices > vertex_limit(L)) {
    release_array(indices);
    raise_gl_arg_error(L, "DrawElements");
  }
  glDrawElements(mode, n, GL_UNSIGNED_INT, indices);
  release_array(indices);
  return 0;
}

static int gl_call_lists(lua_State *L) {
  if (!arg_is_table(L, 1)) raise_gl_arg_error(L, "CallLists");
  float *lists = nullptr;
  int n = read_float_array(L, 1, &lists);
  if (n > 0) glCallLists(n, GL_FLOAT, lists);
  release_array(lists);
  return 0;
}

static int gl_delete_textures(lua_State *L) {
  if (!arg_is_table(L, 1)) raise_gl_arg_error(L, "DeleteTextures");
  GLint *names = nullptr;
  int n = read_int_array(L, 1, &names);
  glDeleteTextures(n, reinterpret_cast<GLuint *>(names));
  release_array(names);
  return 0;
}

static int gl_prioritize_textures(lua_State *L) {
  if (!arg_is_table(L, 1) || !arg_is_table(L, 2)) raise_gl_arg_error(L, "PrioritizeTextures");
  GLint *names = nullptr;
  float *priorities = nullptr;
  int n = read_int_array(L, 1, &names);
  int m = read_float_array(L, 2, &priorities);
  if (m < n) n = m;
  if (n > 0) glPrioritizeTextures(n, reinterpret_cast<GLuint *>(names), priorities);
  release_array(names);
  release_array(priorities);
  return 0;
}

// This file's part of the gl module, in the module's order; gl.cpp registers every part.
const luaL_Reg gl_arrays_functions[] = {
    {"CallLists", gl_call_lists},
    {"ColorPointer", gl_color_pointer},
    {"DeleteTextures", gl_delete_textures},
    {"DrawElements", gl_draw_elements},
    {"EdgeFlagPointer", gl_edge_flag_pointer},
    {"IndexPointer", gl_index_pointer},
    {"NormalPointer", gl_normal_pointer},
    {"PrioritizeTextures", gl_prioritize_textures},
    {"TexCoordPointer", gl_tex_coord_pointer},
    {"VertexPointer", gl_vertex_pointer},
    {nullptr, nullptr},
};
