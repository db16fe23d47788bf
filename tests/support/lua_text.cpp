// lua_text.cpp: see lua_text.h.
#include "support/lua_text.h"

#include <cstdio>

// Runs Lua chunks under a protected call and turns stack values into text. Loading and running
// share one failure path, since both leave the error value on top of the stack, where it is copied
// before the stack is cut back.
std::string run_chunk(lua_State *L, const std::string &code, const char *chunkname, int results) {
  int top = lua_gettop(L);
  if (luaL_loadbuffer(L, code.data(), code.size(), chunkname ? chunkname : code.c_str()) != 0 ||
      lua_pcall(L, 0, results, 0) != 0) {
    const char *msg = lua_tostring(L, -1);
    std::string error = msg ? msg : "(error without a message)";
    lua_settop(L, top);
    return error;
  }
  if (results == 0) lua_settop(L, top);
  return "";
}

std::string value_text(lua_State *L, int idx, const value_text_style &style) {
  // Made absolute because the table case pushes entries, which would shift a relative index: with
  // 5 values on the stack, -1 becomes 5. Pseudo-indices are left alone.
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  switch (lua_type(L, idx)) {
  case LUA_TNIL: return "nil";
  case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "true" : "false";
  case LUA_TNUMBER: {
    if (style.number) return style.number(lua_tonumber(L, idx));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, idx));
    return buf;
  }
  case LUA_TSTRING: {
    size_t n = 0;
    const char *s = lua_tolstring(L, idx, &n);
    // Built with the length so that embedded zero bytes are kept.
    std::string text(s, n);
    return style.quote_strings ? "'" + text + "'" : text;
  }
  case LUA_TTABLE: {
    std::string s = "{";
    int n = (int)lua_objlen(L, idx);
    for (int i = 1; i <= n; i++) {
      lua_rawgeti(L, idx, i);
      s += (i > 1 ? ", " : "") + value_text(L, lua_gettop(L), style);
      lua_pop(L, 1);
    }
    return s + "}";
  }
  default: return luaL_typename(L, idx);
  }
}
