// script_state.h: code run in the Lua state of a zek.gl.lua box, and its values as text.
#ifndef ZEK_TESTS_SCRIPT_STATE_H
#define ZEK_TESTS_SCRIPT_STATE_H

#include <lua.hpp>

#include <string>

// A Lua function show(v) for a script: numbers with that many significant digits, strings
// quoted, tables as {a,b} of their entries 1 to table.maxn (holes as nil), anything else
// with tostring.
std::string lua_show_function(int digits = 9);

// The state of the render object in a zek.gl.lua box.
lua_State *box_state(void *box);
// Runs code in the box's state: "" when it ran, else the error message ("test:LINE: ...").
std::string box_run(void *box, const std::string &code);
// show() of a Lua expression in a state that defines show, or "error: <message>".
std::string state_eval(lua_State *L, const std::string &expr);
// show() of a Lua expression in the box's state (the script must define show), or
// "error: <message>".
std::string box_eval(void *box, const std::string &expr);

#endif
