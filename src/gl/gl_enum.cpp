// gl_enum.cpp: the enumerant table, its two lookup tables per state, masks, table readers
// and the gl error texts.
#include "gl/gl_internal.h"

#include <cstdlib>
#include <cstring>

const gl_enum_row gl_enum_table[GL_ENUM_ROW_COUNT + 1] = {
#include "gl/gl_enums.inc"
    {nullptr, 0},
};

// The same two tables are also kept under these light-userdata keys: a pointer key is found
// without hashing the key text on every call, which keeps name arguments cheap.
static const char string_to_enum_fast_key = 0;
static const char enum_to_string_fast_key = 0;

static void store_table(lua_State *L, const char *name, const void *fast_key) {
  lua_pushlightuserdata(L, const_cast<void *>(fast_key));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_setfield(L, LUA_REGISTRYINDEX, name);
}

void open_gl_enum_tables(lua_State *L) {
  lua_createtable(L, 0, GL_ENUM_ROW_COUNT);
  for (const gl_enum_row *row = gl_enum_table; row->name; row++) {
    lua_pushstring(L, row->name);
    lua_pushnumber(L, (lua_Number)(int32_t)row->value);
    lua_rawset(L, -3);
  }
  store_table(L, GL_STRING_TO_ENUM_KEY, &string_to_enum_fast_key);

  // Rows are applied in order, so a shared value ends with the name of its last row.
  lua_createtable(L, 0, GL_ENUM_ROW_COUNT);
  for (const gl_enum_row *row = gl_enum_table; row->name; row++) {
    lua_pushnumber(L, (lua_Number)(int32_t)row->value);
    lua_pushstring(L, row->name);
    lua_rawset(L, -3);
  }
  store_table(L, GL_ENUM_TO_STRING_KEY, &enum_to_string_fast_key);
}

static inline int absolute_index(lua_State *L, int idx) {
  return (idx < 0 && idx > LUA_REGISTRYINDEX) ? lua_gettop(L) + idx + 1 : idx;
}

uint32_t enum_from_arg(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TSTRING) return number_to_uint(lua_tonumber(L, idx));
  idx = absolute_index(L, idx);
  lua_pushlightuserdata(L, const_cast<char *>(&string_to_enum_fast_key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {  // gl was never opened in this state
    lua_pop(L, 1);
    return UNKNOWN_ENUM;
  }
  lua_pushvalue(L, idx);
  lua_rawget(L, -2);
  uint32_t value = lua_isnil(L, -1) ? UNKNOWN_ENUM : number_to_uint(lua_tonumber(L, -1));
  lua_pop(L, 2);
  return value;
}

const char *enum_name(lua_State *L, uint32_t value) {
  lua_pushlightuserdata(L, const_cast<char *>(&enum_to_string_fast_key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  // Keys were made from signed values, so 0xFFFFFFFF (read unsigned here) is never found.
  lua_pushnumber(L, (lua_Number)value);
  lua_rawget(L, -2);
  const char *name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  lua_pop(L, 2);  // the string stays alive in the registry table
  return name;
}

uint32_t mask_from_text(const char *text) {
  int64_t pos = (int64_t)std::strlen(text) - 1;
  uint32_t mask = 0;
  for (const char *c = text; *c; c++) {
    if (*c == '1') {
      if (pos >= 0 && pos < 32) mask |= 1u << pos;
      pos--;
    } else if (*c == '0') {
      pos--;
    }
  }
  return mask;
}

static char mask_text_buffer[17];

const char *mask_to_text(uint32_t mask) {
  for (int bit = 15; bit >= 0; bit--) mask_text_buffer[15 - bit] = (mask >> bit) & 1u ? '1' : '0';
  mask_text_buffer[16] = '\0';
  return mask_text_buffer;
}

void release_array(void *array) { std::free(array); }

// count elements of size bytes each; raises a Lua memory error when nothing can be had.
static void *allocate_array(lua_State *L, size_t count, size_t size) {
  if (count == 0) count = 1;
  void *p = count <= SIZE_MAX / size ? std::malloc(count * size) : nullptr;
  if (!p) {
    lua_pushliteral(L, "not enough memory");
    lua_error(L);
  }
  return p;
}

template <class T> static inline T convert_entry(lua_State *L, int idx);
template <> inline double convert_entry<double>(lua_State *L, int idx) { return lua_tonumber(L, idx); }
template <> inline float convert_entry<float>(lua_State *L, int idx) { return (float)lua_tonumber(L, idx); }
template <> inline GLint convert_entry<GLint>(lua_State *L, int idx) {
  return (GLint)number_to_uint(lua_tonumber(L, idx));
}
template <> inline GLubyte convert_entry<GLubyte>(lua_State *L, int idx) {
  return (GLubyte)number_to_uint(lua_tonumber(L, idx));
}

// Entries 1..n of the table at idx (absolute) into out.
template <class T> static void read_entries(lua_State *L, int idx, T *out, int n) {
  for (int i = 0; i < n; i++) {
    lua_rawgeti(L, idx, i + 1);
    out[i] = convert_entry<T>(L, -1);
    lua_pop(L, 1);
  }
}

template <class T> static int read_flat(lua_State *L, int idx, T **out) {
  idx = absolute_index(L, idx);
  int n = (int)lua_objlen(L, idx);
  T *array = static_cast<T *>(allocate_array(L, (size_t)n, sizeof(T)));
  read_entries(L, idx, array, n);
  *out = array;
  return n;
}

template <class T> static int read_rows(lua_State *L, int idx, T **out, int *cols) {
  idx = absolute_index(L, idx);
  *out = nullptr;
  int rows = (int)lua_objlen(L, idx);
  lua_rawgeti(L, idx, 1);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return -1;
  }
  int c = (int)lua_objlen(L, -1);
  lua_pop(L, 1);
  T *array = static_cast<T *>(allocate_array(L, (size_t)rows * (size_t)c, sizeof(T)));
  for (int r = 0; r < rows; r++) {
    lua_rawgeti(L, idx, r + 1);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      std::free(array);
      return -1;
    }
    read_entries(L, lua_gettop(L), array + (size_t)r * (size_t)c, c);
    lua_pop(L, 1);
  }
  *out = array;
  *cols = c;
  return rows;
}

int read_double_array(lua_State *L, int idx, double **out) { return read_flat(L, idx, out); }

int read_float_array(lua_State *L, int idx, float **out) {
  if (lua_objlen(L, idx) == 0) {
    *out = nullptr;
    return 0;
  }
  return read_flat(L, idx, out);
}

int read_int_array(lua_State *L, int idx, GLint **out) { return read_flat(L, idx, out); }
int read_byte_array(lua_State *L, int idx, GLubyte **out) { return read_flat(L, idx, out); }

int read_bool_array(lua_State *L, int idx, GLboolean **out) {
  idx = absolute_index(L, idx);
  int n = (int)lua_objlen(L, idx);
  GLboolean *array = static_cast<GLboolean *>(allocate_array(L, (size_t)n, sizeof(GLboolean)));
  for (int i = 0; i < n; i++) {
    lua_rawgeti(L, idx, i + 1);
    array[i] = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
  }
  *out = array;
  return n;
}

int read_double_rows(lua_State *L, int idx, double **out, int *cols) { return read_rows(L, idx, out, cols); }
int read_float_rows(lua_State *L, int idx, float **out, int *cols) { return read_rows(L, idx, out, cols); }
int read_byte_rows(lua_State *L, int idx, GLubyte **out, int *cols) { return read_rows(L, idx, out, cols); }

void raise_gl_arg_error(lua_State *L, const char *fname) {
  lua_pushfstring(L, "incorrect argument to function 'gl.%s'", fname);
  lua_error(L);
  __builtin_unreachable();
}

void raise_gl_name_error(lua_State *L, const char *fname) {
  lua_pushfstring(L, "incorrect string argument to function 'gl.%s'", fname);
  lua_error(L);
  __builtin_unreachable();
}
