// lua_text.h: running chunks and reading Lua values as text, for tests on a bare state.
#ifndef ZEK_TESTS_LUA_TEXT_H
#define ZEK_TESTS_LUA_TEXT_H

#include <lua.hpp>

#include <string>

// Runs code as a chunk: "" when it ran, else its error message ("(error without a
// message)" for an error value that is not a string). chunkname names the chunk in
// messages ("=test" reads "test:1:"); NULL names it by its text, as luaL_loadstring
// does. With results = 0 the stack is left as it was; with LUA_MULTRET the chunk's
// results stay on top of it. After an error the stack is as it was.
std::string run_chunk(lua_State *L, const std::string &code, const char *chunkname = "=test", int results = 0);

// How value_text writes a value.
struct value_text_style {
  std::string (*number)(double) = nullptr; // NULL: %.14g
  bool quote_strings = false;              // 'text' instead of text
};
// A value as text: nil, true, false, numbers, strings, a table as "{a, b}" of its
// list entries, anything else by its type name.
std::string value_text(lua_State *L, int idx, const value_text_style &style = {});

// What debug.getinfo(f).what says of a function that has a fast form in this build: the forms
// are Lua functions under LuaJIT, and Lua 5.1 builds keep the native ones.
#ifdef LUAJIT_VERSION
constexpr const char *fast_form_kind = "Lua";
#else
constexpr const char *fast_form_kind = "C";
#endif

#endif
