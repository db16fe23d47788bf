// math_fast.cpp: under LuaJIT, Lua forms of the small vector operations.
//
// A classic native call makes LuaJIT's compiled code leave its trace, which costs more than
// the arithmetic of a vec3.add. So in LuaJIT builds add, sub, mult, scale, div and dot of
// vec2, vec3 and vec4 are Lua functions doing the host's arithmetic themselves: every value
// rounded to a single float as the host reads it, each result rounded as the host stores it
// (one operation in double precision rounded to float is the float operation), the sums of
// dot in the native function's order and precision. Anything but tables of plain numbers (and a plain number for
// scale and div) goes to the native function by a tail call, so texts and positions of its
// errors stay the same. Lua 5.1 builds keep the native functions alone.
#include "math/math_modules.h"
#include "common/args.h"

#ifdef LUAJIT_VERSION

#include <string>

namespace {

// The Lua source of one module's functions for vectors of n elements.
std::string module_source(const char *module, int n) {
  auto each = [n](const std::string &form, const char *separator) {
    std::string s;
    for (int i = 1; i <= n; i++) {
      std::string item = form;
      for (size_t at; (at = item.find('#')) != std::string::npos;) item.replace(at, 1, std::to_string(i));
      s += (i > 1 ? separator : "") + item;
    }
    return s;
  };
  std::string m = module;
  std::string read_a = "local " + each("a#", ", ") + " = " + each("rawget(a, #)", ", ") + "\n";
  std::string read_b = "local " + each("b#", ", ") + " = " + each("rawget(b, #)", ", ") + "\n";
  std::string numbers_a = each("type(a#) == 'number'", " and ");
  std::string numbers_b = each("type(b#) == 'number'", " and ");
  std::string s = "do\n";
  for (const char *op : {"add", "sub", "mult"}) {
    const char *sign = op[0] == 'a' ? "+" : op[0] == 's' ? "-" : "*";
    s += "local c = " + m + "." + op + "\n" + m + "." + op + " = function(a, b)\n" +
         "  if type(a) == 'table' and type(b) == 'table' then\n" + "    " + read_a + "    " + read_b +
         "    if " + numbers_a + " and " + numbers_b + " then\n" + "      return {" +
         each(std::string("f(f(a#) ") + sign + " f(b#))", ", ") + "}\n    end\n  end\n  return c(a, b)\nend\n";
  }
  for (const char *op : {"scale", "div"}) {
    const char *sign = op[0] == 's' ? "*" : "/";
    s += "local c = " + m + "." + op + "\n" + m + "." + op + " = function(a, b)\n" +
         "  if type(a) == 'table' and type(b) == 'number' then\n" + "    " + read_a + "    if " + numbers_a +
         " then\n" + "      local k = f(b)\n      return {" + each(std::string("f(f(a#) ") + sign + " k)", ", ") +
         "}\n    end\n  end\n  return c(a, b)\nend\n";
  }
  // vec2's dot is single-float arithmetic throughout; the host's sums products in double.
  std::string dot = n == 2 ? "f(f(f(a1) * f(b1)) + f(f(a2) * f(b2)))" : "f(0 + " + each("f(a#) * f(b#)", " + ") + ")";
  s += "local c = " + m + ".dot\n" + m + ".dot = function(a, b)\n" +
       "  if type(a) == 'table' and type(b) == 'table' then\n" + "    " + read_a + "    " + read_b + "    if " +
       numbers_a + " and " + numbers_b + " then\n" + "      return " + dot + "\n    end\n  end\n  return c(a, b)\nend\n";
  return s + "end\n";
}

// Called with ffi and the vec2, vec3 and vec4 tables. Empty when it could not be made.
const std::string &fast_source() {
  static const std::string source = []() -> std::string {
    try {
      std::string s = "local ffi, vec2, vec3, vec4 = ...\n"
                    "local type, rawget = type, rawget\n"
                    "local single = ffi.new('float[1]')\n"
                    "local function f(x) single[0] = x return single[0] end\n";
      return s + module_source("vec2", 2) + module_source("vec3", 3) + module_source("vec4", 4);
    } catch (...) {
      return {};
    }
  }();
  return source;
}

} // namespace

void install_vector_fast_paths(lua_State *L, int vec2) {
  if (vec2 < 0 && vec2 > LUA_REGISTRYINDEX) vec2 = lua_gettop(L) + vec2 + 1;
  static compiled_chunk compiled;
  if (!compiled.bytes) {
    const std::string &source = fast_source();
    if (source.empty()) return;
    if (load_compiled_once(L, &compiled, source.data(), source.size(), "=vec") != 0) lua_error(L);
  } else if (load_compiled_once(L, &compiled, nullptr, 0, "=vec") != 0) {
    lua_error(L);
  }
  push_ffi_module(L);
  for (int i = 0; i < 3; i++) lua_pushvalue(L, vec2 + i);
  lua_call(L, 4, 0);
}

#else

void install_vector_fast_paths(lua_State *, int) {}

#endif
