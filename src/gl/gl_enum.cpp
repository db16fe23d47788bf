// gl_enum.cpp: the enumerant table, its two lookup tables per state, masks, table readers
// and the gl error texts.
#include "gl/gl_internal.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

const gl_enum_row gl_enum_table[GL_ENUM_ROW_COUNT + 1] = {
#include "gl/gl_enums.inc"
    {nullptr, 0},
};

// A short data file would compile above, zero rows standing in for the missing ones.
static constexpr gl_enum_row counted_rows[] = {
#include "gl/gl_enums.inc"
};
static_assert(sizeof(counted_rows) / sizeof(counted_rows[0]) == GL_ENUM_ROW_COUNT, "gl_enums.inc: 838 rows");

// The value-to-name table is also kept under a light-userdata key (registry_map.h), found
// without hashing a key text on every call.
static void store_table(lua_State *L, const char *name, const void *fast_key) {
  if (fast_key) {
    lua_pushlightuserdata(L, const_cast<void *>(fast_key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, name);
}

// The name lengths, counted when compiling: every state pushes every name.
struct name_lengths {
  uint8_t of[GL_ENUM_ROW_COUNT];
};
static constexpr name_lengths row_name_lengths = [] {
  name_lengths n{};
  for (int i = 0; i < GL_ENUM_ROW_COUNT; i++) {
    size_t length = 0;
    while (counted_rows[i].name[length]) length++;
    n.of[i] = (uint8_t)length;
  }
  return n;
}();

void open_gl_enum_tables(lua_State *L) {
  lua_createtable(L, 0, GL_ENUM_ROW_COUNT); // value -> name
  lua_createtable(L, 0, GL_ENUM_ROW_COUNT); // name -> value
  // One pass fills both, each in row order: a shared value ends with the name
  // of its last row. Each name is made once and used for both tables.
  // The value key is set as an integer (the same number key, without pushing it).
  for (int i = 0; i < GL_ENUM_ROW_COUNT; i++) {
    int32_t value = (int32_t)gl_enum_table[i].value;
    lua_pushlstring(L, gl_enum_table[i].name, row_name_lengths.of[i]); // tables, name
    lua_pushvalue(L, -1);
    lua_rawseti(L, -4, value); // value -> name
    lua_pushnumber(L, (lua_Number)value);
    lua_rawset(L, -3); // name -> value
  }
  store_table(L, registry_name::string_to_enum, nullptr);
  store_table(L, registry_name::enum_to_string, &registry_key.enum_to_string_fast);
}

// Names are looked up in a hash table over the constant rows, built once per process. It
// holds exactly what every state's string-to-enum table holds (both come from the same rows
// and neither changes), and finding a name costs no Lua calls beyond reading the string:
// name arguments are on every hot path of a script (gl.Begin, gl.Enable, ...).
namespace {

constexpr size_t NAME_SLOTS = 2048; // a power of two, well above twice the row count
constexpr size_t LONGEST_NAME = 64;

uint32_t name_hash(const char *text, size_t length) {
  uint32_t h = 2166136261u; // FNV-1a
  for (size_t i = 0; i < length; i++) h = (h ^ (unsigned char)text[i]) * 16777619u;
  return h;
}

struct name_index {
  uint16_t row_plus_one[NAME_SLOTS] = {}; // 0: an empty slot
  uint8_t length[NAME_SLOTS] = {};

  name_index() {
    for (int row = 0; gl_enum_table[row].name; row++) {
      const char *name = gl_enum_table[row].name;
      size_t n = std::strlen(name);
      size_t slot = name_hash(name, n) & (NAME_SLOTS - 1);
      while (row_plus_one[slot]) slot = (slot + 1) & (NAME_SLOTS - 1);
      row_plus_one[slot] = (uint16_t)(row + 1);
      length[slot] = (uint8_t)n;
    }
  }

  uint32_t find(const char *text, size_t n) const {
    if (n == 0 || n > LONGEST_NAME) return UNKNOWN_ENUM;
    for (size_t slot = name_hash(text, n) & (NAME_SLOTS - 1); row_plus_one[slot];
         slot = (slot + 1) & (NAME_SLOTS - 1)) {
      const gl_enum_row &row = gl_enum_table[row_plus_one[slot] - 1];
      if (length[slot] == n && std::memcmp(row.name, text, n) == 0) return row.value;
    }
    return UNKNOWN_ENUM;
  }
};

const name_index names; // after gl_enum_table in this file, so built after it

} // namespace

uint32_t enum_from_arg(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TSTRING) return number_to_uint(lua_tonumber(L, idx));
  size_t length = 0;
  const char *text = lua_tolstring(L, idx, &length);
  return names.find(text, length);
}

const char *enum_name(lua_State *L, uint32_t value) {
  push_registry_entry(L, &registry_key.enum_to_string_fast);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  // Keys were made from signed values, so 0xFFFFFFFF (read unsigned here) is never found.
  lua_pushnumber(L, (lua_Number)value);
  lua_rawget(L, -2);
  const char *name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  lua_pop(L, 2); // the string stays alive in the registry table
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
  idx = abs_index(L, idx);
  int n = (int)lua_objlen(L, idx);
  T *array = static_cast<T *>(allocate_array(L, (size_t)n, sizeof(T)));
  read_entries(L, idx, array, n);
  *out = array;
  return n;
}

template <class T> static int read_rows(lua_State *L, int idx, T **out, int *cols) {
  idx = abs_index(L, idx);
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
  idx = abs_index(L, idx);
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
