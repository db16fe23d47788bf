// glu.cpp: the glu module: three camera and projection functions and sixteen constants.
#include "gl/gl_internal.h"

#include <GL/glu.h>

// Exposes GLU calls to Lua scripts. Each wrapper has read_glu_numbers check and copy its arguments
// into a local array, then makes one GLU call, which multiplies the current GL matrix, and returns
// nothing to Lua. open_glu_module builds the library table from the two static tables.
struct glu_constant_row {
  // Null only in the last row, which ends both loops in open_glu_module.
  const char *name;
  lua_Number value;
};

static const glu_constant_row glu_constant_table[] = {
    {"AUTO_LOAD_MATRIX", GLU_AUTO_LOAD_MATRIX},
    {"CULLING", GLU_CULLING},
    {"DISPLAY_MODE", GLU_DISPLAY_MODE},
    {"ERROR", GLU_ERROR},
    {"FILL", GLU_FILL},
    {"OUTLINE_PATCH", GLU_OUTLINE_PATCH},
    {"OUTLINE_POLYGON", GLU_OUTLINE_POLYGON},
    {"PATH_LENGTH", GLU_PATH_LENGTH},
    {"SAMPLING_TOLERANCE", GLU_SAMPLING_TOLERANCE},
    {"FALSE", GL_FALSE},
    {"MAP2_COLOR_4", GL_MAP2_COLOR_4},
    {"MAP2_NORMAL", GL_MAP2_NORMAL},
    {"MAP2_TEXTURE_COORD_2", GL_MAP2_TEXTURE_COORD_2},
    {"MAP2_VERTEX_3", GL_MAP2_VERTEX_3},
    {"MAP2_VERTEX_4", GL_MAP2_VERTEX_4},
    {"TRUE", GL_TRUE},
    {nullptr, 0},
};

// Arguments 1..count as doubles; any non-number raises the function's one error text.
static void read_glu_numbers(lua_State *L, int count, GLdouble *out, const char *fname) {
  for (int i = 1; i <= count; i++)
    if (!arg_is_number(L, i)) {
      // lua_error does not return, so a bad argument leaves the GL matrix untouched.
      lua_pushfstring(L, "incorrect string argument to function 'glu.%s'", fname);
      lua_error(L);
    }
  // Lua argument 1 lands in out[0], so out needs room for count values.
  for (int i = 1; i <= count; i++) out[i - 1] = lua_tonumber(L, i);
}

static int glu_perspective(lua_State *L) {
  GLdouble v[4];
  read_glu_numbers(L, 4, v, "Perspective");
  gluPerspective(v[0], v[1], v[2], v[3]);
  return 0;
}

static int glu_ortho_2d(lua_State *L) {
  GLdouble v[4];
  read_glu_numbers(L, 4, v, "Ortho2D");
  gluOrtho2D(v[0], v[1], v[2], v[3]);
  return 0;
}

static int glu_look_at(lua_State *L) {
  GLdouble v[9];
  read_glu_numbers(L, 9, v, "LookAt");
  // Eye position, then the point looked at, then the up vector, three numbers each.
  gluLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  return 0;
}

static const luaL_Reg glu_functions[] = {
    {"LookAt", glu_look_at},
    {"Ortho2D", glu_ortho_2d},
    {"Perspective", glu_perspective},
    {nullptr, nullptr},
};

int open_glu_module(lua_State *L) {
  luaL_register(L, "glu", glu_functions);
  lua_createtable(L, 0, (int)(sizeof glu_constant_table / sizeof glu_constant_table[0]));
  for (const glu_constant_row *row = glu_constant_table; row->name; row++) {
    lua_pushnumber(L, row->value);
    lua_setfield(L, -2, row->name);
  }
  // Pops the constants table into glu.enums, leaving the library table on top for the second loop,
  // which adds the same constants directly to glu.
  lua_setfield(L, -2, "enums");
  for (const glu_constant_row *row = glu_constant_table; row->name; row++) {
    lua_pushnumber(L, row->value);
    lua_setfield(L, -2, row->name);
  }
  return 1;
}
