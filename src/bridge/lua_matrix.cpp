// lua_matrix.cpp: matrices from scripts: zek.matrix, row reads and writes, matrixcalc and zek.domatrix.
#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "bridge/bridge.h"
#include "common/convert.h"
#include "common/class_symbols.h"
#include "host/zek_matrix.h"

// A matrix's description and data, asked of the host (no Lua allocation on the way).
static bool matrix_describe(void *matrix, t_zek_matrix_info *info, char **data) {
  if ((t_tavo_err)(intptr_t)zek_object_method(matrix, "getinfo", info) != TAVO_ERR_NONE) return false;
  *data = (char *)zek_object_method(matrix, "getdata");
  return true;
}

void *resolve_matrix(lua_State *L, int index) {
  void *object;
  int type = lua_type(L, index);
  // Only real strings: converting a number to text would allocate, and collecting could
  // then free a matrix already taken.
  if (type == LUA_TSTRING) {
    object = zek_object_findregistered(gensym(lua_tostring(L, index)));
  } else if (type == LUA_TUSERDATA) {
    object = proxy_live_object(L, index); // a stale proxy names no matrix; never raises
  } else {
    error("Invalid input matrix, must be a string or user data");
    return NULL;
  }
  if (object && zek_object_classname(object) == zek_gl_lua_sym.zek_matrix_wrapper)
    object = zek_object_method(object, zek_gl_lua_sym.getmatrix);
  if (object && zek_object_classname(object) == zek_gl_lua_sym.zek_matrix) return object;
  error("invalid matrix or matrix name");
  return NULL;
}

void *matrix_list_from_value(lua_State *L, int index) {
  void *list = zek_object_new(gensym("zek_linklist"));
  if (!list) return NULL;
  switch (lua_type(L, index)) {
  case LUA_TSTRING:
  case LUA_TUSERDATA:
    if (void *m = resolve_matrix(L, index)) zek_object_method(list, "append", m);
    break;
  case LUA_TTABLE: {
    int n = (int)lua_objlen(L, index);
    for (int i = 1; i <= n; i++) {
      lua_rawgeti(L, index, i);
      if (void *m = resolve_matrix(L, -1)) zek_object_method(list, "append", m);
      lua_pop(L, 1);
    }
    break;
  }
  default: error("Invalid matrix argument.  Must be a table or userdata."); break;
  }
  return list;
}

// ---- rows ------------------------------------------------------------------------

// Rows are numbered through every slice of a matrix of more than two dimensions: row r is
// row r mod dim[1] of slice r / dim[1] (dimension 2 first, then 3, ...), so that one number
// still names a row and a loop over 0 .. rows - 1 reaches every cell. A two-dimensional
// matrix has dim[1] rows, a one-dimensional one a single row.
static lua_Integer row_count(const t_zek_matrix_info &info) {
  lua_Integer n = 1;
  for (long d = 1; d < info.dimcount; d++) n *= info.dim[d];
  return n;
}

// Bytes from the data to row r (inside the matrix).
static long row_offset(const t_zek_matrix_info &info, lua_Integer r) {
  long offset = 0;
  for (long d = 1; d < info.dimcount; d++) {
    offset += (long)(r % info.dim[d]) * info.dimstride[d];
    r /= info.dim[d];
  }
  return offset;
}

// The number of values in row r, or -1 when there is no such row (or no data).
static long row_values(const t_zek_matrix_info &info, const char *data, lua_Integer r) {
  if (!data || r < 0 || r >= row_count(info)) return -1;
  return info.dim[0] * info.planecount;
}

// Fills the table on top with the n values of a row of elements of type T (its array part has
// room for them).
template <class T> static void push_row_as(lua_State *L, const char *row, long n) {
  for (long i = 0; i < n; i++) {
    T v;
    std::memcpy(&v, row + sizeof(T) * (size_t)i, sizeof v);
    lua_pushnumber(L, (lua_Number)v);
    lua_rawseti(L, -2, (int)(i + 1));
  }
}

static void push_row_values(lua_State *L, const char *row, symbol *type, long n) {
  if (type == _zek_sym_char) push_row_as<unsigned char>(L, row, n);
  else if (type == _zek_sym_long) push_row_as<int32_t>(L, row, n);
  else if (type == _zek_sym_float32) push_row_as<float>(L, row, n);
  else if (type == _zek_sym_float64) push_row_as<double>(L, row, n);
}

// Checks the matrix (1) and row (2) of m[row]; false when it raised and the script's error
// function came back.
static bool row_args_ok(lua_State *L) {
  if (!is_proxy_arg(L, 1)) {
    raise_arg_error(L, 3, " Invalid matrix");
    return false;
  }
  if (!lua_isnumber(L, 2)) {
    raise_arg_error(L, 3, " Invalid row, must be a number");
    return false;
  }
  return true;
}

// m[row]: a table of the row's values, or nil.
static int matrix_row_read(lua_State *L) {
  if (!row_args_ok(L)) return 0;
  void *matrix = resolve_matrix(L, 1);
  if (!matrix) {
    lua_pushnil(L);
    return 1;
  }
  lua_Integer r = lua_tointeger(L, 2);
  t_zek_matrix_info info;
  char *data;
  // The table is made first: making it may collect, and a finalizer may free or reshape
  // what the matrix shows. The data is read only once nothing more is allocated.
  long made = -1;
  for (int attempt = 0; attempt < 4; attempt++) {
    if (!tavo_object_is_live(matrix) || !matrix_describe(matrix, &info, &data)) break;
    long n = row_values(info, data, r);
    if (n < 0 || n == made) break;
    if (made >= 0) lua_pop(L, 1);
    lua_createtable(L, n > INT32_MAX ? 0 : (int)n, 0);
    made = n;
  }
  if (made < 0) {
    lua_pushnil(L);
    return 1;
  }
  long previous = (long)(intptr_t)zek_object_method(matrix, "lock", 1L);
  long n = -1;
  if (tavo_object_is_live(matrix) && matrix_describe(matrix, &info, &data)) n = row_values(info, data, r);
  if (n < 0) {
    lua_pop(L, 1);
    lua_pushnil(L);
  } else {
    push_row_values(L, data + row_offset(info, r), info.type, n < made ? n : made);
  }
  zek_object_method(matrix, "lock", previous);
  return 1;
}

// How a table element becomes an element of each type: char keeps the low 8 bits.
static unsigned char to_char(lua_State *L) { return (unsigned char)(lua_tointeger(L, -1) & 0xff); }
static int32_t to_long(lua_State *L) { return (int32_t)lua_tointeger(L, -1); }
static float to_float32(lua_State *L) { return (float)lua_tonumber(L, -1); }
static double to_float64(lua_State *L) { return (double)lua_tonumber(L, -1); }

// Elements 1..k of the table at 3 into a row of elements of type T. Reading them with rawgeti
// allocates nothing: no finalizer runs while the data is held.
template <class T, T (*convert)(lua_State *)> static void write_row_as(lua_State *L, char *row, long k) {
  for (long i = 0; i < k; i++) {
    lua_rawgeti(L, 3, (int)(i + 1));
    T v = convert(L);
    std::memcpy(row + sizeof(T) * (size_t)i, &v, sizeof v);
    lua_pop(L, 1);
  }
}

static void write_row_values(lua_State *L, char *row, symbol *type, long k) {
  if (type == _zek_sym_char) write_row_as<unsigned char, to_char>(L, row, k);
  else if (type == _zek_sym_long) write_row_as<int32_t, to_long>(L, row, k);
  else if (type == _zek_sym_float32) write_row_as<float, to_float32>(L, row, k);
  else if (type == _zek_sym_float64) write_row_as<double, to_float64>(L, row, k);
}

// m[row] = values: the row's first values from the table; the rest keep theirs.
static int matrix_row_write(lua_State *L) {
  if (!row_args_ok(L)) return 0;
  if (lua_type(L, 3) != LUA_TTABLE) {
    raise_arg_error(L, 3, " Invalid data vector, must be a table");
    return 0;
  }
  void *matrix = resolve_matrix(L, 1);
  if (!matrix) return 0;
  lua_Integer r = lua_tointeger(L, 2);
  long previous = (long)(intptr_t)zek_object_method(matrix, "lock", 1L);
  t_zek_matrix_info info;
  char *data;
  long n = matrix_describe(matrix, &info, &data) ? row_values(info, data, r) : -1;
  if (n > 0) {
    long k = (long)lua_objlen(L, 3);
    if (k > n) k = n;
    write_row_values(L, data + row_offset(info, r), info.type, k);
  }
  zek_object_method(matrix, "lock", previous);
  return 0;
}

// __index of matrix proxies: a number reads a row, anything else is an ordinary proxy index.
static int matrix_index(lua_State *L) {
  if (lua_isnumber(L, 2)) return matrix_row_read(L);
  return proxy_index(L);
}

// __newindex of matrix proxies: a number writes a row, anything else sets an attribute.
static int matrix_newindex(lua_State *L) {
  if (lua_isnumber(L, 2)) return matrix_row_write(L);
  return proxy_attribute(L);
}

// ---- zek.matrix ---------------------------------------------------------------------

// The proxy of a new owned matrix wrapper (argument 1, light userdata), with row access set
// in its class metatable; run protected by zekmod_matrix.
static int push_matrix_proxy(lua_State *L) {
  push_object_proxy(L, lua_touserdata(L, 1), true);
  if (!lua_getmetatable(L, -1)) return 1;
  lua_pushstring(L, "__index");
  lua_pushcfunction(L, matrix_index);
  lua_rawset(L, -3);
  lua_pushstring(L, "__newindex");
  lua_pushcfunction(L, matrix_newindex);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return 1;
}

int zekmod_matrix(lua_State *L) {
  lua_pushcfunction(L, push_matrix_proxy); // may raise: before the object exists
  lua_insert(L, 1);
  long count = 0;
  size_t size = 0;
  atom *atoms = lua_values_to_atoms(L, 2, &count, &size);
  symbol *s = zek_gl_lua_sym.zek_matrix_wrapper;
  void *object = zek_object_new(s, s, count, atoms);
  if (atoms) zek_freebytes(atoms, size);
  if (!object) { // the host said why on the console
    lua_pushnil(L);
    return 1;
  }
  lua_settop(L, 1);
  lua_pushlightuserdata(L, object);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    zek_object_free(object);
    lua_error(L);
  }
  return 1;
}

// ---- matrixcalc and zek.domatrix -------------------------------------------------------

// op:matrixcalc(inputs, outputs): runs a matrix operator on lists made for this one call.
int zekmod_matrixcalc(lua_State *L) {
  if (!is_proxy_arg(L, 1)) {
    raise_arg_error(L, 3, " invalid argument 1 to zek.matrixcalc, must be userdata");
    return 0;
  }
  void *op = proxy_object(L, 1);
  void *inputs = matrix_list_from_value(L, 2);
  void *outputs = matrix_list_from_value(L, 3);
  if (op && inputs && outputs) zek_object_method(op, zek_gl_lua_sym.matrix_calc, inputs, outputs);
  if (inputs) zek_object_method(inputs, "chuck");
  if (outputs) zek_object_method(outputs, "chuck");
  return 0;
}

// The matrix behind the proxy at 1 as a float32 matrix with data, or NULL.
static void *domatrix_matrix(lua_State *L, t_zek_matrix_info *info, char **data) {
  void *object = proxy_object(L, 1);
  if (!object || !tavo_object_is_live(object)) return NULL;
  void *matrix = zek_object_method(object, zek_gl_lua_sym.getmatrix);
  if (!matrix || !matrix_describe(matrix, info, data)) return NULL;
  if (!*data || info->type != _zek_sym_float32) return NULL;
  return matrix;
}

// zek.domatrix(m, fname): fname(n) once per cell, n = 1, 2, ... in row order, with the
// modelview translated by the cell's first three planes (planes a cell lacks are 0).
int zekmod_domatrix(lua_State *L) {
  if (!is_proxy_arg(L, 1)) return luaL_error(L, "argument 1 for zek.domatrix must be a matrix");
  if (!lua_isstring(L, 2)) return luaL_error(L, "argument 2 for zek.domatrix must be a string");
  t_zek_matrix_info info;
  char *data;
  if (!domatrix_matrix(L, &info, &data)) return 0;
  lua_settop(L, 2);
  lua_getglobal(L, lua_tostring(L, 2));
  for (long j = 0;; j++) {
    for (long i = 1;; i++) {
      // The function may reshape or free what the matrix holds: ask again for every cell.
      if (!domatrix_matrix(L, &info, &data) || j >= info.dim[1]) return 0;
      if (i > info.dim[0]) break;
      const char *cell = data + j * info.dimstride[1] + (i - 1) * info.dimstride[0];
      float xyz[3] = {0, 0, 0};
      for (long k = 0; k < 3 && k < info.planecount; k++) std::memcpy(&xyz[k], cell + 4 * k, sizeof(float));
      glPushMatrix();
      glTranslatef(xyz[0], xyz[1], xyz[2]);
      lua_pushvalue(L, 3);
      lua_pushnumber(L, (lua_Number)(info.dim[0] * j + i));
      lua_call(L, 1, 0);
      glPopMatrix();
    }
  }
}
