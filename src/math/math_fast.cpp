// math_fast.cpp: under LuaJIT, Lua forms of the small vector operations.
//
// A classic native call makes LuaJIT's compiled code leave its trace, which costs more than
// the arithmetic of a vec3.add. So in LuaJIT builds add, sub, mult, scale, div and dot of
// vec2, vec3 and vec4 are Lua functions doing the host's arithmetic themselves: every value
// rounded to a single float as the host reads it, each result rounded as the host stores it
// (one operation in double precision rounded to float is the float operation), the sums of
// dot in the native function's order and precision. Anything but tables of plain numbers (and
// a plain number for scale and div) goes to the native function by a tail call, so texts and
// positions of its errors stay the same. Lua 5.1 builds keep the native functions alone.
#include "common/args.h"
#include "math/math_modules.h"

#ifdef LUAJIT_VERSION

#include <string>

namespace {

// form once for each element 1..n, '#' standing for the element's number, joined by separator.
std::string each(int n, const std::string &form, const char *separator) {
  std::string s;
  for (int i = 1; i <= n; i++) {
    std::string item = form;
    for (size_t at; (at = item.find('#')) != std::string::npos;) item.replace(at, 1, std::to_string(i));
    s += (i > 1 ? separator : "") + item;
  }
  return s;
}

// The Lua source replacing the six functions of one module of vectors of n elements.
std::string module_source(const std::string &m, int n) {
  std::string read_a = "    local " + each(n, "a#", ", ") + " = " + each(n, "rawget(a, #)", ", ") + "\n";
  std::string read_b = "    local " + each(n, "b#", ", ") + " = " + each(n, "rawget(b, #)", ", ") + "\n";
  std::string numbers_a = each(n, "type(a#) == 'number'", " and ");
  std::string numbers_b = each(n, "type(b#) == 'number'", " and ");
  // fn(a, b) for two tables: body returns the result once every element is a plain number.
  auto two_tables = [&](const std::string &op, const std::string &result) {
    return "local c = " + m + "." + op + "\n" + m + "." + op + " = function(a, b)\n" +
           "  if type(a) == 'table' and type(b) == 'table' then\n" + read_a + read_b + "    if " + numbers_a +
           " and " + numbers_b + " then return " + result + " end\n  end\n  return c(a, b)\nend\n";
  };
  auto table_number = [&](const std::string &op, const char *sign) {
    return "local c = " + m + "." + op + "\n" + m + "." + op + " = function(a, b)\n" +
           "  if type(a) == 'table' and type(b) == 'number' then\n" + read_a + "    if " + numbers_a +
           " then\n      local k = f(b)\n      return {" + each(n, std::string("f(f(a#) ") + sign + " k)", ", ") +
           "}\n    end\n  end\n  return c(a, b)\nend\n";
  };
  std::string s = "do\n";
  s += two_tables("add", "{" + each(n, "f(f(a#) + f(b#))", ", ") + "}");
  s += two_tables("sub", "{" + each(n, "f(f(a#) - f(b#))", ", ") + "}");
  s += two_tables("mult", "{" + each(n, "f(f(a#) * f(b#))", ", ") + "}");
  s += table_number("scale", "*");
  s += table_number("div", "/");
  // vec2's dot is single-float arithmetic throughout; the host's sums the products in double.
  s += two_tables("dot", n == 2 ? "f(f(f(a1) * f(b1)) + f(f(a2) * f(b2)))" : "f(0 + " + each(n, "f(a#) * f(b#)", " + ") + ")");
  return s + "end\n";
}

// Called with ffi and the vec2, vec3 and vec4 tables.
std::string fast_source() {
  return "local ffi, vec2, vec3, vec4 = ...\n"
         "local type, rawget = type, rawget\n"
         "local single = ffi.new('float[1]')\n"
         "local function f(x) single[0] = x return single[0] end\n" +
         module_source("vec2", 2) + module_source("vec3", 3) + module_source("vec4", 4);
}

} // namespace

void install_vector_fast_paths(lua_State *L, int vec2) {
  vec2 = abs_index(L, vec2);
  static compiled_chunk compiled;
  int status;
  if (compiled.bytes) {
    status = load_compiled_once(L, &compiled, nullptr, 0, "=vec");
  } else {
    // Made once per process; a failure to make it leaves the native functions in place.
    std::string source;
    try {
      source = fast_source();
    } catch (...) {
      return;
    }
    status = load_compiled_once(L, &compiled, source.data(), source.size(), "=vec");
  }
  if (status != 0) lua_error(L);
  push_ffi_module(L);
  for (int i = 0; i < 3; i++) lua_pushvalue(L, vec2 + i);
  lua_call(L, 4, 0);
}

#else

void install_vector_fast_paths(lua_State *, int) {}

#endif
