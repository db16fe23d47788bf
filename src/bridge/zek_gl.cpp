// zek_gl.cpp: the table zek.gl: the capability table support, named textures and captures of the
// render object's destination, world and screen points, and the brackets of another drawable.
#include "bridge/zek_gl_module.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/bridge.h"
#include "common/registry_map.h"
#include "host/zek_render.h"
#include "host/zeklib.h"

// ---- the render object's destination --------------------------------------------

// The render object the script runs in: the object of the global `this`, which is left on the
// stack. A `this` that is no userdata raises Lua's type error naming "zek".
static void *this_object(lua_State *L) {
  lua_getglobal(L, "this");
  if (!lua_isuserdata(L, -1)) luaL_typerror(L, lua_gettop(L), "zek");
  return proxy_object(L, -1);
}

// The draw information of the object, read in place; NULL when it gives none (`this` replaced
// by another kind of object): then nothing of it is read.
static t_zek_gl_drawinfo *object_drawinfo(void *object) {
  return object ? (t_zek_gl_drawinfo *)zek_object_method(object, "drawinfo") : NULL;
}

// The second word: non-zero while the object has a destination.
static bool destination_live(const t_zek_gl_drawinfo *info) { return info && info->live != 0; }

// ---- textures and captures --------------------------------------------------------

static int gl_active_textures(lua_State *L) {
  t_zek_gl_drawinfo *info = object_drawinfo(this_object(L));
  lua_pushnumber(L, info ? (lua_Number)zek_gl_drawinfo_active_textures(info) : 0);
  return 1;
}

typedef t_tavo_err (*texture_call)(t_zek_gl_drawinfo *, symbol *, long);

// bindtexture and unbindtexture: (name, unit).
static int texture_unit_call(lua_State *L, texture_call call, const char *fname) {
  t_zek_gl_drawinfo *info = object_drawinfo(this_object(L));
  if (!lua_isstring(L, 1)) return luaL_error(L, "argument 1 to zek.gl.%s must be a string", fname);
  if (!lua_isnumber(L, 2)) return luaL_error(L, "argument 2 to zek.gl.%s must be an number", fname);
  symbol *name = gensym(lua_tostring(L, 1));
  if (destination_live(info)) call(info, name, (long)lua_tointeger(L, 2));
  return 0;
}

static int gl_bindtexture(lua_State *L) { return texture_unit_call(L, zek_gl_bindtexture, "bindtexture"); }
static int gl_unbindtexture(lua_State *L) {
  return texture_unit_call(L, zek_gl_unbindtexture, "unbindtexture");
}

// begincapture and endcapture: (name).
static int capture_call(lua_State *L, texture_call call, const char *fname) {
  t_zek_gl_drawinfo *info = object_drawinfo(this_object(L));
  if (!lua_isstring(L, 1)) return luaL_error(L, "argument 1 to zek.gl.%s must be a string", fname);
  symbol *name = gensym(lua_tostring(L, 1));
  if (destination_live(info)) call(info, name, 0);
  return 0;
}

static int gl_begincapture(lua_State *L) { return capture_call(L, zek_gl_begincapture, "begincapture"); }
static int gl_endcapture(lua_State *L) { return capture_call(L, zek_gl_endcapture, "endcapture"); }

// ---- points ----------------------------------------------------------------------

typedef t_tavo_err (*point_call)(void *, const float *, float *);

// The point at argument 1 through the render object's view (the object of `this`; with no
// proxy there, the host's current context). Missing coordinates read 0. screentoworld
// refuses a non-table with the very text of worldtoscreen: scripts that match the message
// see one text for both.
static int convert_point(lua_State *L, point_call call) {
  if (!lua_istable(L, 1)) return luaL_error(L, "argument 1 to zek.gl.worldtoscreen must be a table");
  float in[3] = {0, 0, 0}, out[3] = {0, 0, 0};
  size_t n = lua_objlen(L, 1);
  for (size_t i = 1; i <= n && i <= 3; i++) {
    lua_rawgeti(L, 1, (int)i);
    in[i - 1] = (float)lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  lua_getglobal(L, "this");
  void *object = proxy_object(L, -1);
  lua_pop(L, 1);
  call(object, in, out);
  lua_createtable(L, 3, 0);
  for (int i = 0; i < 3; i++) {
    lua_pushnumber(L, (lua_Number)out[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

static int gl_worldtoscreen(lua_State *L) { return convert_point(L, zek_gl_worldtoscreen); }
static int gl_screentoworld(lua_State *L) { return convert_point(L, zek_gl_screentoworld); }

// ---- drawing brackets --------------------------------------------------------------

typedef t_tavo_err (*bracket_call)(void *, long);

static int bracket(lua_State *L, bracket_call call, const char *fname) {
  if (!lua_isuserdata(L, 1)) raise_arg_error(L, 3, " argument 1 to zek.gl.%s must be userdata", fname);
  long n = lua_isnumber(L, 2) ? (long)lua_tointeger(L, 2) : 0;
  void *object = proxy_object(L, 1);
  void *ob3d = object ? zek_ob3d_get(object) : NULL;
  if (ob3d) call(ob3d, n);
  return 0;
}

static int gl_draw_begin(lua_State *L) { return bracket(L, ob3d_draw_begin, "draw_begin"); }
static int gl_draw_end(lua_State *L) { return bracket(L, ob3d_draw_end, "draw_end"); }

// ---- support ---------------------------------------------------------------------

struct support_field {
  const char *name;
  const char *description;
  size_t offset;
};

static const support_field support_fields[] = {
#include "bridge/support_fields.inc"
};

// __index(support, key). Upvalues: the strings "fields" and "offset".
static int support_index(lua_State *L) {
  if (!lua_istable(L, 1)) return luaL_error(L, "argument 1 to support__index must be a table");
  if (!lua_isstring(L, 2)) return luaL_error(L, "argument 2 to support.__index must be a string");
  if (!lua_getmetatable(L, 1)) return 0;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) return 0;
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_rawget(L, -2);
  lua_Number at = lua_tonumber(L, -1);
  const t_zek_gl_support *record = zek_gl_get_support();
  // A script may rewrite an offset: one outside the record reads nothing.
  if (!record || !(at >= 0 && at <= (lua_Number)(sizeof *record - sizeof(int32_t)))) {
    lua_pushnil(L);
    return 1;
  }
  int32_t value;
  std::memcpy(&value, (const char *)record + (size_t)at, sizeof value);
  lua_pushnumber(L, (lua_Number)value);
  return 1;
}

// The support table with its metatable "QLN_Support_meta" on top of the stack.
static void push_support(lua_State *L) {
  lua_newtable(L);
  luaL_newmetatable(L, registry_name::support_meta);
  lua_pushstring(L, "fields");
  lua_createtable(L, 0, (int)(sizeof support_fields / sizeof support_fields[0]));
  // The two keys of every row, made once: a key text pushed again is hashed and looked up again.
  lua_pushstring(L, "description");
  lua_pushstring(L, "offset");
  int fields = lua_gettop(L) - 2, description = fields + 1, offset = fields + 2;
  for (const support_field &f : support_fields) {
    lua_pushstring(L, f.name);
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, description);
    lua_pushstring(L, f.description);
    lua_rawset(L, -3);
    lua_pushvalue(L, offset);
    lua_pushnumber(L, (lua_Number)f.offset);
    lua_rawset(L, -3);
    lua_rawset(L, fields);
  }
  lua_pop(L, 2);
  lua_rawset(L, -3);
  lua_pushstring(L, "__index");
  lua_pushstring(L, "fields");
  lua_pushstring(L, "offset");
  lua_pushcclosure(L, support_index, 2);
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
}

static const luaL_Reg zek_gl_functions[] = {
    {"active_textures", gl_active_textures},
    {"bindtexture", gl_bindtexture},
    {"unbindtexture", gl_unbindtexture},
    {"begincapture", gl_begincapture},
    {"endcapture", gl_endcapture},
    {"worldtoscreen", gl_worldtoscreen},
    {"screentoworld", gl_screentoworld},
    {"draw_begin", gl_draw_begin},
    {"draw_end", gl_draw_end},
    {NULL, NULL},
};

int open_zek_gl(lua_State *L) {
  lua_getglobal(L, "zek");
  lua_pushstring(L, "gl");
  // Room for the functions and support from the start: no rehash while it fills.
  lua_createtable(L, 0, (int)(sizeof zek_gl_functions / sizeof zek_gl_functions[0]));
  luaL_register(L, NULL, zek_gl_functions);
  lua_pushstring(L, "support");
  push_support(L);
  lua_rawset(L, -3);
  // stack: zek, "gl", zek.gl
  lua_rawset(L, -3);
  return 1;
}
