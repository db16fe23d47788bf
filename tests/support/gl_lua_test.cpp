// gl_lua_test.cpp: the fixture of the gl and glu module tests.
#include "support/gl_lua_test.h"

#include <GL/gl.h>

#include "gl/gl_internal.h"
#include "support/gl_test_context.h"
#include "support/lua_text.h"

// Gives gl tests a current context and a fresh Lua state, and restores the context's attributes
// afterwards. Set-up resets the context, pushes the attributes and then opens the state; tear-down
// undoes this in reverse. Helpers run Lua text in the state or call GL directly, so a test can
// compare what a script did with what the context holds.
std::string arg_error(const char *fname) {
  return std::string("incorrect argument to function 'gl.") + fname + "'";
}

std::string name_error(const char *fname) {
  return std::string("incorrect string argument to function 'gl.") + fname + "'";
}

// A failed assertion returns before L is set, and TearDown relies on that null to skip its pops.
void GlLuaTest::SetUp() {
  std::string why;
  ASSERT_TRUE(make_gl_test_context_current(&why)) << why;
  reset_gl_test_state();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  L = open_state();
}

void GlLuaTest::TearDown() {
  if (!L) return; // SetUp found no context: nothing was pushed
  // Closing the state runs its finalizers, so it comes before the pops: attributes they change are
  // still restored.
  lua_close(L);
  L = nullptr;
  glPopClientAttrib();
  glPopAttrib();
  reset_gl_test_state();
}

lua_State *GlLuaTest::open_state() {
  lua_State *s = luaL_newstate();
  luaL_openlibs(s);
  open_gl_module(s);
  // Drops whatever opening the libraries left on the stack.
  lua_settop(s, 0);
  return s;
}

std::string GlLuaTest::run_in(lua_State *s, const std::string &code) { return run_chunk(s, code, nullptr); }

std::vector<double> GlLuaTest::list_in(lua_State *s, const std::string &expr) {
  std::vector<double> out;
  // Restoring this height at the end removes the table or the error message, whichever was left.
  int top = lua_gettop(s);
  if (luaL_dostring(s, ("return " + expr).c_str()) != 0) {
    ADD_FAILURE() << expr << ": " << lua_tostring(s, -1);
  } else if (!lua_istable(s, -1)) {
    ADD_FAILURE() << expr << " gave a " << luaL_typename(s, -1);
  } else {
    int n = (int)lua_objlen(s, -1);
    for (int i = 1; i <= n; i++) {
      // Each element is popped again, so the table is back at -1 for the next round. An element
      // that is not a number reads as 0.
      lua_rawgeti(s, -1, i);
      out.push_back(lua_tonumber(s, -1));
      lua_pop(s, 1);
    }
  }
  lua_settop(s, top);
  return out;
}

std::vector<int> GlLuaTest::pixel(int x, int y) {
  unsigned char p[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

void GlLuaTest::make_texel_textures(unsigned *names, int n) {
  glGenTextures(n, names);
  for (int i = 0; i < n; i++) {
    glBindTexture(GL_TEXTURE_2D, names[i]);
    // The null pointer allocates the texel without filling it, so its colour is undefined. The
    // last texture stays bound.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
}

void GlTextureTest::SetUp() {
  GlLuaTest::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so it is checked before any
  // GL call here.
  if (HasFatalFailure()) return;
  glGenTextures(1, &texture_1d);
  glGenTextures(1, &texture_2d);
  glBindTexture(GL_TEXTURE_1D, texture_1d);
  glBindTexture(GL_TEXTURE_2D, texture_2d);
}

void GlTextureTest::TearDown() {
  // Deleting a bound texture resets its binding to 0; the base TearDown then pops the bindings
  // saved before the test.
  glDeleteTextures(1, &texture_1d);
  glDeleteTextures(1, &texture_2d);
  GlLuaTest::TearDown();
}
