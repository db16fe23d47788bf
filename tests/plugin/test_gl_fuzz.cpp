// test_gl_fuzz.cpp: the gl module holds exactly the functions it registers, and every one of them,
// called with no arguments, with every wrong kind of argument, NaN, infinities and huge
// numbers, ends in a result or a Lua error: no crash, no stall, no memory error.
//
// Each function is driven in its own child process with its own OpenGL context, so that a
// crash or a stall names the function and the others still run; the parent makes no context.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <GL/gl.h>
#include <GL/glext.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "support/forked.h"
#include "support/gl_test_context.h"

namespace {

// The keys of the global gl table of a fresh state, and whether each is a function.
std::vector<std::pair<std::string, bool>> gl_fields() {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  open_gl_module(L);
  std::vector<std::pair<std::string, bool>> fields;
  lua_getglobal(L, "gl");
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    lua_pushvalue(L, -2);
    fields.emplace_back(lua_tostring(L, -1), lua_type(L, -2) == LUA_TFUNCTION);
    lua_pop(L, 2);
  }
  lua_close(L);
  std::sort(fields.begin(), fields.end());
  return fields;
}

TEST(GlModule, HoldsExactlyItsFunctions) {
  // What the binding files register; the reference test holds these against the documented list.
  std::set<std::string> want;
  for (const luaL_Reg *const *part = gl_function_parts; *part; part++)
    for (const luaL_Reg *r = *part; r->name; r++) EXPECT_TRUE(want.insert(r->name).second) << r->name << " twice";
  ASSERT_FALSE(want.empty());
  std::set<std::string> got;
  for (const auto &[name, is_function] : gl_fields()) {
    EXPECT_TRUE(is_function) << "gl." << name << " is not a function";
    EXPECT_TRUE(want.count(name)) << "gl." << name << " is not one of the module's functions";
    got.insert(name);
  }
  for (const std::string &name : want) EXPECT_TRUE(got.count(name)) << "gl." << name << " is missing";
}

// --- The child: one function, many argument lists -----------------------------------------

// Puts the context back between calls: ends a Begin or a list, leaves selection and feedback,
// pops what the call pushed and restores every attribute and client attribute.
int reset_gl(lua_State *) {
  glEnd();
  glEndList();
  glRenderMode(GL_RENDER);
  GLint depth = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  for (; depth > 1; depth--) glPopAttrib();
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  for (; depth > 1; depth--) glPopClientAttrib();
  const GLenum stacks[][2] = {{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH},
                              {GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                              {GL_TEXTURE, GL_TEXTURE_STACK_DEPTH}};
  for (const auto &s : stacks) {
    glMatrixMode(s[0]);
    glGetIntegerv(s[1], &depth);
    for (; depth > 1; depth--) glPopMatrix();
  }
  glPopClientAttrib();
  glPopAttrib();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  reset_gl_test_state();
  return 0;
}

// The call under way in a child, written out by the crash handler (a fixed buffer: the
// handler may only write it).
char current_call[512];
int report_fd = -1;

int note_call(lua_State *L) {
  size_t n = 0;
  const char *text = lua_tolstring(L, 1, &n);
  if (n >= sizeof current_call) n = sizeof current_call - 1;
  if (text) memcpy(current_call, text, n);
  current_call[n] = '\n';
  current_call[n + 1 < sizeof current_call ? n + 1 : n] = '\0';
  return 0;
}

void report_crash(int sig) {
  const char prefix[] = "while calling ";
  if (write(report_fd, prefix, sizeof prefix - 1) >= 0 && write(report_fd, current_call, strlen(current_call)) >= 0) {
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Calls gl[name] with no arguments, with 1 to 9 copies of each value of the pool, and with
// lists drawn from the pool; returns "" or the calls whose error was not the function's own.
const char *fuzz_chunk = R"lua(
local name, seed = ...
local f = gl[name]
local pool, n = {}, 0
local function add(v) n = n + 1 pool[n] = v end
add(nil) add(true) add(false) add("x") add("") add("1") add("9729")
for _, s in ipairs({"TEXTURE_2D", "TEXTURE_1D", "RGBA", "RGB", "FLOAT", "UNSIGNED_BYTE", "VERTEX_ARRAY",
                    "COLOR_ARRAY", "LIGHT0", "POSITION", "MAP1_VERTEX_3", "MAP2_VERTEX_3", "FILL", "SELECT",
                    "FEEDBACK", "UNPACK_ROW_LENGTH", "PACK_ALIGNMENT", "SELECTION_BUFFER_POINTER",
                    "VERTEX_ARRAY_POINTER", "TEXTURE_ENV_MODE", "COMPILE", "MODELVIEW_MATRIX",
                    "COMPRESSED_TEXTURE_FORMATS", "TRIANGLES", "COLOR_BUFFER_BIT", "COLOR", "DEPTH",
                    "STENCIL"}) do add(s) end
for _, v in ipairs({0, 1, 2, 3, 4, 32, -1, -2, 2.5, 1e300, -1e300, 2^31, 2^32, -2^31, 2^53, 4294967294}) do add(v) end
add(0/0) add(1/0) add(-1/0)
add({}) add({1, 2, 3}) add({1, 2, 3, 4, 5, 6, 7, 8}) add({{1, 2}, {3, 4}}) add({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})
add({{}}) add({1, "x", true}) add({0/0, 1e300, -1}) add(function() end)
local rows32 = {} for r = 1, 32 do rows32[r] = {255, 0, 255, 0} end add(rows32)

local problems, count = {}, 0
local function describe(k, args)
  local parts = {}
  for i = 1, k do
    local v = args[i]
    parts[i] = type(v) == "string" and string.format("%q", v) or type(v) == "table" and "table" or tostring(v)
  end
  return "gl." .. name .. "(" .. table.concat(parts, ", ") .. ")"
end
local prepare = function() end
local function try(k, args)
  note_call(describe(k, args))
  prepare()
  local ok, err = pcall(f, unpack(args, 1, k))
  reset_gl()
  count = count + 1
  if not ok and (type(err) ~= "string" or not string.find(err, "gl." .. name, 1, true)) then
    if #problems < 10 then problems[#problems + 1] = describe(k, args) .. " -> " .. tostring(err) end
  end
end

try(0, {})
for i = 1, n do
  local args = {}
  for k = 1, 9 do args[k] = pool[i] try(k, args) end
end
-- Zeros, then extremes to the end, the last argument also given as a name: sizes and offsets
-- at their limits with a valid-looking format or mode.
local extremes = {2^31, -2^31, 2^32, 1e300, -1e300, 0/0, 1/0}
local tails = {false, "COLOR", "RGBA", "FLOAT", "TEXTURE_2D", "TRIANGLES", "FILL"}
for k = 1, 9 do
  for m = 0, k - 1 do
    for _, e in ipairs(extremes) do
      for _, tail in ipairs(tails) do
        local args = {}
        for j = 1, k do args[j] = j <= m and 0 or e end
        if tail then args[k] = tail end
        try(k, args)
      end
    end
  end
end
-- One argument at a time over plausible ones.
for _, base in ipairs({0, 1, "RGBA"}) do
  for k = 1, 9 do
    for p = 1, k do
      for i = 1, n do
        local args = {}
        for j = 1, k do args[j] = base end
        args[p] = pool[i]
        try(k, args)
      end
    end
  end
end
-- Again with small client arrays installed and enabled, as a script draws from them.
prepare = function()
  gl.VertexPointer({{0, 0}, {1, 0}, {0, 1}})
  gl.ColorPointer({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3)
  gl.EnableClientState("VERTEX_ARRAY")
  gl.EnableClientState("COLOR_ARRAY")
end
for i = 1, n do
  local args = {}
  for k = 1, 5 do args[k] = pool[i] try(k, args) end
end
for _, e in ipairs(extremes) do
  for _, tail in ipairs({3, 2^31, 4}) do
    try(2, {e, tail}) try(3, {"TRIANGLES", e, tail}) try(3, {"TRIANGLES", 0, e}) try(1, {e})
    try(2, {"TRIANGLES", {0, 1, e}})
  end
end
for _, v in ipairs({3, 4, 100, 1e6}) do try(3, {"POINTS", 0, v}) try(1, {v}) try(2, {"POINTS", {0, v}}) end
-- And between a Begin and its End, where scripts call ArrayElement and OpenGL answers no query.
local arrays = prepare
prepare = function() arrays() gl.Begin("POINTS") end
for i = 1, n do try(1, {pool[i]}) try(3, {"POINTS", pool[i], pool[i]}) end
for _, v in ipairs({2, 3, 9729, -1}) do try(1, {v}) end
prepare = function() end
local x = seed
for r = 1, 400 do
  x = (x * 16807) % 2147483647
  local k = x % 10
  local args = {}
  for j = 1, k do
    x = (x * 16807) % 2147483647
    args[j] = pool[x % n + 1]
  end
  try(k, args)
end
return table.concat(problems, "\n"), count
)lua";

// Runs the fuzz of one function; returns the exit status and writes what went wrong to fd.
int fuzz_one(const char *name, unsigned seed, int fd) {
  std::string report;
  std::string why;
  int status = 0;
  if (!make_gl_test_context_current(&why)) {
    report = "no OpenGL context: " + why;
    status = 2;
  } else {
    reset_gl_test_state();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    open_gl_module(L);
    lua_register(L, "reset_gl", reset_gl);
    lua_register(L, "note_call", note_call);
    report_fd = fd;
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
      struct sigaction current {};
      // The sanitizers' own handlers report first, then abort: leave them in place.
      if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(sig, report_crash);
    }
    lua_settop(L, 0);
    if (luaL_loadstring(L, fuzz_chunk) != 0) {
      report = lua_tostring(L, -1);
      status = 3;
    } else {
      lua_pushstring(L, name);
      lua_pushnumber(L, seed);
      if (lua_pcall(L, 2, 2, 0) != 0) {
        report = std::string("the fuzz itself failed: ") + lua_tostring(L, -1);
        status = 3;
      } else {
        report = lua_tostring(L, -2);
        if (!report.empty()) status = 1;
        if (lua_tonumber(L, -1) < 400) {
          report += "\ntoo few calls made";
          status = 1;
        }
      }
    }
    lua_close(L);
  }
  if (!report.empty() && write(fd, report.data(), std::min<size_t>(report.size(), 8192)) < 0) status = 4;
  return status;
}

TEST(GlFuzz, EveryFunctionEndsInAResultOrALuaErrorWhateverItIsGiven) {
  std::vector<std::string> names;
  const char *only = std::getenv("ZEK_GL_FUZZ_ONLY"); // one function, when chasing a failure
  for (const auto &field : gl_fields())
    if (field.second && (!only || field.first == only)) names.push_back(field.first);
  ASSERT_FALSE(names.empty());
  run_forked(
      names.size(),
      [&](size_t i, int fd) { return fuzz_one(names[i].c_str(), 12345u + (unsigned)i * 7919u, fd); },
      [&](size_t i) { return "gl." + names[i]; }, std::chrono::seconds(120)); // a stall counts as a failure
}

} // namespace
