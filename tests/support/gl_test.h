// gl_test.h: what the gl module's test programs share: the fixture GlTest on GlLuaTest, with
// expressions pushed and state read back, and the module's functions as its parts register them.
#ifndef ZEK_TESTS_GL_TEST_H
#define ZEK_TESTS_GL_TEST_H

#include <gtest/gtest.h>

#include <lua.hpp>

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "host/zek_gl.h"
#include "support/gl_lua_test.h"

// The host's table of extension entry points, where this program has libtavo.
extern "C" t_zek_gl_proctable *_zek_gl_get_proctable(void) __attribute__((weak));

class GlTest : public GlLuaTest {
protected:
  // Pushes the value of a Lua expression.
  void push(const std::string &expr) {
    ASSERT_EQ(luaL_dostring(L, ("return " + expr).c_str()), 0) << lua_tostring(L, -1);
  }

  uint32_t enum_of(const std::string &expr) {
    push(expr);
    uint32_t value = enum_from_arg(L, -1);
    lua_pop(L, 1);
    return value;
  }

  std::vector<float> floats(GLenum pname, int n) {
    std::vector<float> v(16, -99.0f);
    glGetFloatv(pname, v.data());
    v.resize(n);
    return v;
  }

  std::vector<int> ints(GLenum pname, int n) {
    std::vector<int> v(16, -99);
    glGetIntegerv(pname, v.data());
    v.resize(n);
    return v;
  }
};

inline void expect_near(const std::vector<float> &got, const std::vector<float> &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}

// The registered functions of the module, part by part.
inline int registered_gl_functions() {
  int n = 0;
  for (const luaL_Reg *const *part = gl_function_parts; *part; part++)
    for (const luaL_Reg *r = *part; r->name; r++) n++;
  return n;
}

// The native binding of gl.name as its part registers it.
inline lua_CFunction registered_gl_function(const char *name) {
  for (const luaL_Reg *const *part = gl_function_parts; *part; part++)
    for (const luaL_Reg *r = *part; r->name; r++)
      if (std::strcmp(r->name, name) == 0) return r->func;
  return nullptr;
}

#endif
