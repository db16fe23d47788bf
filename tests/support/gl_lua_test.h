// gl_lua_test.h: the fixture of the gl and glu module tests: the test context current with
// its state reset and every attribute pushed, a bare Lua state with the gl and glu modules,
// and helpers that run chunks and read results and pixels.
#ifndef ZEK_TESTS_GL_LUA_TEST_H
#define ZEK_TESTS_GL_LUA_TEST_H

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

// The two error texts of the gl module.
std::string arg_error(const char *fname);  // "incorrect argument to function 'gl.<fname>'"
std::string name_error(const char *fname); // "incorrect string argument to function 'gl.<fname>'"

class GlLuaTest : public ::testing::Test {
protected:
  // Fails the test when no context can be had; derived SetUps return on HasFatalFailure().
  void SetUp() override;
  // Closes the state, pops the attributes and resets the context for the next test.
  void TearDown() override;

  // A new state with the standard libraries and the gl module, its stack empty.
  static lua_State *open_state();

  // Runs a chunk; "" when it ran, else its error message. The stack is left as it was.
  static std::string run_in(lua_State *s, const std::string &code);
  std::string run(const std::string &code) { return run_in(L, code); }

  // The number list that a Lua expression gives (a failure when it gives something else).
  static std::vector<double> list_in(lua_State *s, const std::string &expr);
  std::vector<double> list(const std::string &expr) { return list_in(L, expr); }

  // RGBA bytes of one pixel of the test framebuffer.
  static std::vector<int> pixel(int x, int y);

  // Makes n textures of one RGBA8 texel each, binding each to TEXTURE_2D in turn.
  static void make_texel_textures(unsigned *names, int n);

  lua_State *L = nullptr;
};

// With two textures of the test's own: texture_1d bound to TEXTURE_1D and
// texture_2d to TEXTURE_2D, deleted after the test.
class GlTextureTest : public GlLuaTest {
protected:
  void SetUp() override;
  void TearDown() override;

  unsigned texture_1d = 0, texture_2d = 0;
};

#endif
