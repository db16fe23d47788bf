// gl_internal.h: what the gl module's files share: enumerant lookups, masks, table readers,
// argument kinds and conversions, the two error texts, and every binding's prototype.
//
// Every binding follows one order: kind tests (raise the argument error), then name
// conversion and its check against UNKNOWN_ENUM (raise the name error), then the choice
// of OpenGL call by the form of the arguments. Arrays from the readers are plain malloc
// blocks: release them with release_array before raising, and after the OpenGL call.
#ifndef ZEK_GL_INTERNAL_H
#define ZEK_GL_INTERNAL_H

#include <lua.hpp>

#include <GL/gl.h>

#include <cstdint>

#include "common/args.h"
#include "common/registry_map.h"
#include "gl/gl_module.h"

// --- Enumerants --------------------------------------------------------------------------

// What enum_from_arg gives for a name that is not in the table (-2 as a signed value).
constexpr uint32_t UNKNOWN_ENUM = 0xFFFFFFFEu;

struct gl_enum_row {
  const char *name; // without the GL_ prefix; null in the terminating row
  uint32_t value;
};

// The 838 rows in their fixed order, then a terminating row {nullptr, 0}.
constexpr int GL_ENUM_ROW_COUNT = 838;
extern const gl_enum_row gl_enum_table[GL_ENUM_ROW_COUNT + 1];

// Builds both lookup tables from gl_enum_table and stores them in the registry.
void open_gl_enum_tables(lua_State *L);

// The value of the argument at idx: a string is looked up whole (UNKNOWN_ENUM when absent);
// anything else is its number value (0 for non-numbers) truncated toward zero, low 32 bits.
uint32_t enum_from_arg(lua_State *L, int idx);

// The name of a value, or nullptr; the text is held by the state's registry table.
const char *enum_name(lua_State *L, uint32_t value);

// A mask from binary digits, most significant first; other characters are skipped.
// Digits at bit positions of 32 and above are dropped.
uint32_t mask_from_text(const char *text);

// The low 16 bits as 16 binary digits in one process-wide buffer, valid until the next call.
const char *mask_to_text(uint32_t mask);

// --- Table readers -----------------------------------------------------------------------
// Each reads the table at idx into a new array that the caller releases with release_array.
// Flat readers return the entry count n (the Lua length); read_float_array makes no array
// for n = 0 (*out = nullptr). Row readers return the row count and set *cols to the length
// of the first row, or return -1 (nothing allocated) when the table is not a table of rows.
// Entries that are not numbers read 0; the stack is left as it was found. An allocation
// failure raises a Lua memory error from inside the reader.

int read_double_array(lua_State *L, int idx, double **out);
int read_float_array(lua_State *L, int idx, float **out);
int read_int_array(lua_State *L, int idx, GLint **out);
int read_byte_array(lua_State *L, int idx, GLubyte **out);
int read_bool_array(lua_State *L, int idx, GLboolean **out);
int read_double_rows(lua_State *L, int idx, double **out, int *cols);
int read_float_rows(lua_State *L, int idx, float **out, int *cols);
int read_byte_rows(lua_State *L, int idx, GLubyte **out, int *cols);

// Releases an array made by a reader (nullptr is fine).
void release_array(void *array);

// --- Argument kinds and conversions ------------------------------------------------------

// name: a string or a number (lua_isstring's test).
inline bool arg_is_name(lua_State *L, int idx) { return lua_isstring(L, idx) != 0; }
// strict name: a Lua string.
inline bool arg_is_strict_name(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
inline bool arg_is_boolean(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
// mask: a string of binary digits or a Lua number.
inline bool arg_is_mask(lua_State *L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// Truncation toward zero into 32 bits; out-of-range values are clamped, NaN gives 0.
inline GLint number_to_int(lua_Number v) {
  if (v != v) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return (GLint)v;
}

// Truncation toward zero through a 64-bit integer, low 32 bits kept (clamped to 64 bits).
inline GLuint number_to_uint(lua_Number v) {
  if (v != v) return 0;
  if (v <= -9223372036854775808.0) return 0;
  if (v >= 9223372036854775807.0) return 0xFFFFFFFFu;
  return (GLuint)(uint64_t)(int64_t)v;
}

inline GLint arg_int(lua_State *L, int idx) { return number_to_int(lua_tonumber(L, idx)); }
inline GLuint arg_uint(lua_State *L, int idx) { return number_to_uint(lua_tonumber(L, idx)); }
inline GLfloat arg_float(lua_State *L, int idx) { return (GLfloat)lua_tonumber(L, idx); }
inline GLdouble arg_double(lua_State *L, int idx) { return (GLdouble)lua_tonumber(L, idx); }

// A mask argument (already tested with arg_is_mask): binary digits or a truncated number.
inline GLuint arg_mask(lua_State *L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) return mask_from_text(lua_tostring(L, idx));
  return number_to_uint(lua_tonumber(L, idx));
}

// --- Errors ------------------------------------------------------------------------------
// The message is exactly the text, without a position. fname is the Lua name ("Viewport").
// Never return; raise only where no C++ object with a destructor is alive.

// "incorrect argument to function 'gl.<fname>'"
[[noreturn]] void raise_gl_arg_error(lua_State *L, const char *fname);
// "incorrect string argument to function 'gl.<fname>'"
[[noreturn]] void raise_gl_name_error(lua_State *L, const char *fname);

// A name at argument idx: the argument error when it is not a name, the name error when it
// is unknown.
inline GLenum check_name(lua_State *L, int idx, const char *fname) {
  if (!arg_is_name(L, idx)) raise_gl_arg_error(L, fname);
  GLenum value = enum_from_arg(L, idx);
  if (value == UNKNOWN_ENUM) raise_gl_name_error(L, fname);
  return value;
}

// Names at arguments 1..count into out: every kind test before any conversion.
inline void check_names(lua_State *L, int count, GLenum *out, const char *fname) {
  for (int i = 1; i <= count; i++)
    if (!arg_is_name(L, i)) raise_gl_arg_error(L, fname);
  for (int i = 1; i <= count; i++) {
    out[i - 1] = enum_from_arg(L, i);
    if (out[i - 1] == UNKNOWN_ENUM) raise_gl_name_error(L, fname);
  }
}

// The host's table of OpenGL extension entries, or nullptr when the host has none: the
// reference is weak, so that such a host still loads the plug-in.
struct zek_gl_proctable *gl_proctable();

// --- Memory that OpenGL keeps pointers into (gl_arrays.cpp) ---------------------------------
// The six client arrays and the selection and feedback buffers live in process-wide blocks,
// one slot per kind, that grow and are never freed while the process runs: a pointer that
// any context kept (after a later install, a PopClientAttrib, a closed Lua state, a failed
// glSelectBuffer in SELECT mode) still points into live memory. A block is reused while it
// is large enough; a larger install retires it (still allocated) and takes one twice its size.

enum gl_memory_slot {
  GL_SLOT_VERTEX,
  GL_SLOT_NORMAL,
  GL_SLOT_COLOR,
  GL_SLOT_INDEX,
  GL_SLOT_TEX_COORD,
  GL_SLOT_EDGE_FLAG,
  GL_SLOT_SELECT,
  GL_SLOT_FEEDBACK,
  GL_SLOT_COUNT
};

// Most elements one slot fill may hold (selection and feedback buffer sizes above it are refused).
constexpr size_t GL_SLOT_ELEMENTS_MAX = (size_t)1 << 26;
constexpr size_t GL_RECORD_BUFFER_MAX = (size_t)1 << 20;

// A block of the slot holding count elements copied from data (zeros when data is null).
// nullptr, with the slot unchanged, when count is too large or memory is short.
void *slot_fill(gl_memory_slot slot, const void *data, size_t count);

// The slot whose block holds p, with the elements readable from p (as far as the last fill
// of that block wrote); -1 when p is in no block of the module.
int slot_at(const void *p, size_t *elements);

// How many vertices (0..n-1) every enabled client array can be read for inside the module's
// blocks: UINT64_MAX when none is enabled; 0 when one has no module memory behind it, or
// between Begin and End, where OpenGL answers no query.
uint64_t client_arrays_limit();

// Scripts call ArrayElement between Begin and End, where nothing can be asked: gl.Begin notes
// client_arrays_limit() in the state's registry, gl.End drops the note. A call that may change
// the arrays (EnableClientState, PopClientAttrib, the pointer calls) first calls
// client_arrays_changing, which drops the note when OpenGL answers queries after all (the
// Begin failed or was ended elsewhere): so a note never outlives the arrays it describes.
void note_begin(lua_State *L);
void drop_begin_note(lua_State *L);
void client_arrays_changing(lua_State *L);

// The note is kept in a block of one number that push_begin_note_block pushes (making it the
// first time); note_begin_at writes a note into it as note_begin does.
void push_begin_note_block(lua_State *L);
void note_begin_at(double *note);
// Under LuaJIT, replaces the vertex-style functions of the gl table at index gl with Lua
// functions that call OpenGL through the FFI for plain numbers and the native bindings for
// everything else. Nothing in Lua 5.1 builds.
void install_gl_fast_paths(lua_State *L, int gl);
// The vertices a draw call may read: the note while there is one, else client_arrays_limit().
uint64_t vertex_limit(lua_State *L);

// Longest range of display-list names GenLists hands out and DeleteLists takes.
constexpr GLint GL_LIST_RANGE_MAX = 1 << 16;

// --- Pixel rectangles (gl_images.cpp) ---------------------------------------------------------
// Where OpenGL reads or writes the pixels of a width x height (x depth) rectangle of format and
// type under the current unpack (pack) pixel-store state.

struct gl_pixel_layout {
  size_t bytes;       // bytes from the pointer that OpenGL may touch
  size_t first;       // offset of the first pixel
  size_t row_bytes;   // from one row to the next
  size_t image_bytes; // from one image to the next (three-dimensional calls)
  size_t group_bytes; // bytes of one pixel (0 for bitmaps)
  int group_values;   // values of one pixel in a number list (1 for packed types)
  int width, height, depth;
  GLenum type;
  bool bitmap;
};

// Largest pixel buffer the module makes or pads to; larger rectangles are refused.
constexpr size_t GL_PIXEL_BYTES_MAX = (size_t)256 << 20;

// Components OpenGL reads or writes per pixel of format (4 for formats it does not know).
int pixel_format_components(GLenum format);

// Values per control point of an evaluator map target (MAP1_ and MAP2_ alike; 1 for others).
int map_components(GLenum target);

// Fills *out; depth 0 means a one- or two-dimensional call. False when the extent passes
// GL_PIXEL_BYTES_MAX.
bool pixel_layout(GLenum format, GLenum type, GLint width, GLint height, GLint depth, bool pack,
                  gl_pixel_layout *out);

// Values in the number list of a packed rectangle (width x height x depth x group values).
size_t pixel_value_count(const gl_pixel_layout *layout);

// Writes the rectangle's values from buffer into entries 1.. of the table at the top of the
// stack, which has room for them (raises nothing).
void store_pixel_values(lua_State *L, const unsigned char *buffer, const gl_pixel_layout *layout);

// --- The module's functions ------------------------------------------------------------

// Each binding file ends with its part of the module's functions, {nullptr, nullptr} at its
// end: state setters and calls without arguments (gl_state.cpp), vertex-style calls
// (gl_vertex.cpp), client arrays and lists of values (gl_arrays.cpp), images, bitmaps,
// stipple and evaluators (gl_images.cpp), queries and read-back (gl_query.cpp).
extern const luaL_Reg gl_state_functions[], gl_vertex_functions[], gl_arrays_functions[],
    gl_images_functions[], gl_query_functions[];
// Every part, in that order, then nullptr: what open_gl_module registers.
extern const luaL_Reg *const gl_function_parts[];

#endif
