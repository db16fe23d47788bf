// gl_fast.cpp: under LuaJIT, Lua forms of the calls a frame makes thousands of times.
//
// LuaJIT's compiled code leaves the trace for every call of a classic native function; a
// call through the FFI stays inside it. So in LuaJIT builds the vertex-style calls become
// small Lua functions that hand plain numbers to OpenGL through the FFI and pass every
// other form (tables, numeric strings, wrong kinds, names they do not know, counts they do
// not take) on to the native binding by a tail call: results, error texts and positions
// stay those of the binding. Lua 5.1 builds keep the native bindings alone.
#include "gl/gl_internal.h"

#ifdef LUAJIT_VERSION

namespace {

// gl.Begin and gl.End through the FFI: the note of gl.Begin kept at its address.
void begin_noted(double *note, int32_t mode) {
  note_begin_at(note);
  glBegin((GLenum)mode);
}

void end_noted(double *note) {
  *note = -1;
  glEnd();
}

struct fast_entry {
  const char *name;
  void *address;
};

template <class F> void *address_of(F *f) { return reinterpret_cast<void *>(f); }

const fast_entry entries[] = {
    {"Vertex2", address_of(glVertex2d)},
    {"Vertex3", address_of(glVertex3d)},
    {"Vertex4", address_of(glVertex4d)},
    {"Color3", address_of(glColor3d)},
    {"Color4", address_of(glColor4d)},
    {"Normal3", address_of(glNormal3d)},
    {"TexCoord1", address_of(glTexCoord1d)},
    {"TexCoord2", address_of(glTexCoord2d)},
    {"TexCoord3", address_of(glTexCoord3d)},
    {"TexCoord4", address_of(glTexCoord4d)},
    {"RasterPos2", address_of(glRasterPos2d)},
    {"RasterPos3", address_of(glRasterPos3d)},
    {"RasterPos4", address_of(glRasterPos4d)},
    {"Translate", address_of(glTranslated)},
    {"Rotate", address_of(glRotated)},
    {"Scale", address_of(glScaled)},
    {"Index", address_of(glIndexd)},
    {"EdgeFlag", address_of(glEdgeFlag)},
    {"EvalCoord1", address_of(glEvalCoord1d)},
    {"EvalCoord2", address_of(glEvalCoord2d)},
    {"Begin", address_of(begin_noted)},
    {"End", address_of(end_noted)},
};

// Called with ffi, the gl table, the table of addresses, the note and the name table.
// Every form a Lua function does not take itself goes to the binding as a tail call, with
// the arguments as they came.
const char fast_source[] = R"lua(
local ffi, gl, at, note_block, names = ...
local type, select = type, select
local note = ffi.cast("double *", note_block)
local types = {}  -- each signature parsed once
local function c(signature, name)
  local t = types[signature]
  if not t then
    t = ffi.typeof(signature)
    types[signature] = t
  end
  return ffi.cast(t, at[name])
end
local d1 = "void (*)(double)"
local d2 = "void (*)(double, double)"
local d3 = "void (*)(double, double, double)"
local d4 = "void (*)(double, double, double, double)"

local vertex, vertex2, vertex3, vertex4 = gl.Vertex, c(d2, "Vertex2"), c(d3, "Vertex3"), c(d4, "Vertex4")
gl.Vertex = function(...)
  local n, x, y, z, w = select("#", ...), ...
  if type(x) == "number" and type(y) == "number" then
    if n == 3 then
      if type(z) == "number" then vertex3(x, y, z) return end
    elseif n == 2 then
      vertex2(x, y) return
    elseif n == 4 and type(z) == "number" and type(w) == "number" then
      vertex4(x, y, z, w) return
    end
  end
  return vertex(...)
end

local color, color3, color4 = gl.Color, c(d3, "Color3"), c(d4, "Color4")
gl.Color = function(...)
  local n, r, g, b, a = select("#", ...), ...
  if type(r) == "number" and type(g) == "number" and type(b) == "number" then
    if n == 3 then
      color3(r, g, b) return
    elseif n == 4 and type(a) == "number" then
      color4(r, g, b, a) return
    end
  end
  return color(...)
end

local normal, normal3 = gl.Normal, c(d3, "Normal3")
gl.Normal = function(...)
  local x, y, z = ...
  if type(x) == "number" and type(y) == "number" and type(z) == "number" then normal3(x, y, z) return end
  return normal(...)
end

local tex_coord = gl.TexCoord
local tex1, tex2, tex3, tex4 = c(d1, "TexCoord1"), c(d2, "TexCoord2"), c(d3, "TexCoord3"), c(d4, "TexCoord4")
gl.TexCoord = function(...)
  local n, s, t, r, q = select("#", ...), ...
  if type(s) == "number" then
    if n == 2 then
      if type(t) == "number" then tex2(s, t) return end
    elseif n == 1 then
      tex1(s) return
    elseif n == 3 then
      if type(t) == "number" and type(r) == "number" then tex3(s, t, r) return end
    elseif n == 4 and type(t) == "number" and type(r) == "number" and type(q) == "number" then
      tex4(s, t, r, q) return
    end
  end
  return tex_coord(...)
end

local raster_pos = gl.RasterPos
local raster2, raster3, raster4 = c(d2, "RasterPos2"), c(d3, "RasterPos3"), c(d4, "RasterPos4")
gl.RasterPos = function(...)
  local n, x, y, z, w = select("#", ...), ...
  if type(x) == "number" and type(y) == "number" then
    if n == 2 then
      raster2(x, y) return
    elseif n == 3 then
      if type(z) == "number" then raster3(x, y, z) return end
    elseif n == 4 and type(z) == "number" and type(w) == "number" then
      raster4(x, y, z, w) return
    end
  end
  return raster_pos(...)
end

local translate, translate3 = gl.Translate, c(d3, "Translate")
gl.Translate = function(...)
  local n, x, y, z = select("#", ...), ...
  if n == 3 and type(x) == "number" and type(y) == "number" and type(z) == "number" then
    translate3(x, y, z) return
  end
  return translate(...)
end

local rotate, rotate4 = gl.Rotate, c(d4, "Rotate")
gl.Rotate = function(...)
  local a, x, y, z = ...
  if type(a) == "number" and type(x) == "number" and type(y) == "number" and type(z) == "number" then
    rotate4(a, x, y, z) return
  end
  return rotate(...)
end

local scale, scale3 = gl.Scale, c(d3, "Scale")
gl.Scale = function(...)
  local x, y, z = ...
  if type(x) == "number" and type(y) == "number" and type(z) == "number" then scale3(x, y, z) return end
  return scale(...)
end

local index, index1 = gl.Index, c(d1, "Index")
gl.Index = function(...)
  local i = ...
  if type(i) == "number" then index1(i) return end
  return index(...)
end

local edge_flag, edge_flag1 = gl.EdgeFlag, c("void (*)(uint8_t)", "EdgeFlag")
gl.EdgeFlag = function(...)
  local flag = ...
  if type(flag) == "boolean" then edge_flag1(flag and 1 or 0) return end
  return edge_flag(...)
end

local eval_coord, eval1, eval2 = gl.EvalCoord, c(d1, "EvalCoord1"), c(d2, "EvalCoord2")
gl.EvalCoord = function(...)
  local n, u, v = select("#", ...), ...
  if type(u) == "number" then
    if n == 1 then
      eval1(u) return
    elseif n == 2 and type(v) == "number" then
      eval2(u, v) return
    end
  end
  return eval_coord(...)
end

-- A name known to the table, or a number whose truncation is the same in every reading.
local begin, begin_at = gl.Begin, c("void (*)(double *, int32_t)", "Begin")
gl.Begin = function(...)
  local mode = ...
  local t = type(mode)
  if t == "string" then
    local value = names[mode]
    if value then begin_at(note, value) return end
  elseif t == "number" and mode >= 0 and mode < 2147483648 then
    begin_at(note, mode) return
  end
  return begin(...)
end

local end_at = c("void (*)(double *)", "End")
gl.End = function() end_at(note) end
)lua";

} // namespace

void install_gl_fast_paths(lua_State *L, int gl) {
  if (gl < 0 && gl > LUA_REGISTRYINDEX) gl = lua_gettop(L) + gl + 1;
  static compiled_chunk compiled;
  if (load_compiled_once(L, &compiled, fast_source, sizeof fast_source - 1, "=gl") != 0) lua_error(L);
  push_ffi_module(L);
  lua_pushvalue(L, gl);
  lua_createtable(L, 0, (int)(sizeof entries / sizeof entries[0]));
  for (const fast_entry &e : entries) {
    lua_pushlightuserdata(L, e.address);
    lua_setfield(L, -2, e.name);
  }
  push_begin_note_block(L);
  lua_getfield(L, LUA_REGISTRYINDEX, registry_name::string_to_enum);
  lua_call(L, 5, 0);
}

#else

void install_gl_fast_paths(lua_State *, int) {}

#endif
