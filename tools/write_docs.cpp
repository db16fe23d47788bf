// write_docs.cpp: writes docs/reference and docs/typings from docs/functions.lua, as
// docs/generate.lua makes them. The build's `docs` target runs it; test_reference checks that
// the committed files are what it writes.
//
//   write_docs SOURCE_DIR
#include <lua.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct doc_sources {
  const char *generator, *list;
};

// Protected: dofile(generate.lua), then gen.render(gen.load(functions.lua)), leaving the
// table of files (relative path -> text). Holds nothing a Lua error would skip.
int render_files(lua_State *L) {
  const doc_sources *d = static_cast<const doc_sources *>(lua_touserdata(L, 1));
  if (luaL_dofile(L, d->generator) != 0) lua_error(L);
  int gen = lua_gettop(L);
  lua_getfield(L, gen, "render");
  lua_getfield(L, gen, "load");
  lua_pushstring(L, d->list);
  lua_call(L, 1, 1);
  lua_call(L, 1, 1);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_docs SOURCE_DIR\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string generator = source + "/docs/generate.lua", list = source + "/docs/functions.lua";
  doc_sources d = {generator.c_str(), list.c_str()};
  lua_State *L = luaL_newstate();
  if (!L) return 1;
  luaL_openlibs(L);
  lua_pushcfunction(L, render_files);
  lua_pushlightuserdata(L, &d);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    std::fprintf(stderr, "write_docs: %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "error");
    lua_close(L);
    return 1;
  }
  int written = 0, failed = 0;
  // Only strings are read: nothing here converts, allocates or raises outside protection.
  for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) continue;
    fs::path path = fs::path(source) / lua_tostring(L, -2);
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(text, (std::streamsize)length);
    if (out.close(), out) {
      written++;
    } else {
      std::fprintf(stderr, "write_docs: could not write %s\n", path.c_str());
      failed++;
    }
  }
  lua_close(L);
  std::printf("write_docs: %d files written\n", written);
  return failed ? 1 : 0;
}
