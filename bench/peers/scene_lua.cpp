// scene_lua.cpp: the scene as a script, in a state with this project's gl module, on the
// Lua the build uses (Lua 5.1 or LuaJIT). Usage: peer_scene_lua scene.lua [side] [frames]
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "egl_context.h"
#include "gl/gl_module.h"
#include "scene.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s scene.lua [side] [frames]\n", argv[0]);
    return 1;
  }
  double side = argc > 2 ? std::atof(argv[2]) : 0.015;
  int frames = argc > 3 ? std::atoi(argv[3]) : 40;
  if (frames < 1 || peer_make_context() != 0) return 1;
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  open_gl_module(L);
  lua_settop(L, 0);
  if (luaL_dofile(L, argv[1]) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    return 1;
  }
  std::vector<double> t((size_t)frames);
  for (int i = -5; i < frames; i++) { // five frames to warm up
    lua_getglobal(L, "frame");
    lua_pushnumber(L, side);
    double start = peer_seconds();
    if (lua_pcall(L, 1, 0, 0) != 0) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      return 1;
    }
    if (i >= 0) t[(size_t)i] = peer_seconds() - start;
  }
#ifdef LUAJIT_VERSION
  const char *name = "LuaJIT";
#else
  const char *name = "Lua 5.1";
#endif
  peer_report(name, side, t.data(), frames);
  lua_close(L);
  return 0;
}
