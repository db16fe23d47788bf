// vec4.cpp: the vec4 module, four-element vectors as tables of numbers.
#include "host/zek_math.h"
#include "math/math_args.h"
#include "math/math_modules.h"

// Gives Lua scripts arithmetic on four-element vectors. Each wrapper passes the Lua state and one
// zek_vec4 routine to a math_ template helper and returns that helper's result to Lua; the
// template numbers are element counts. The wrappers share no state, and scripts reach them through
// the table that open_vec4_module registers.
static int vec4_add(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_vec4_add); }
static int vec4_sub(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_vec4_sub); }
static int vec4_mult(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_vec4_mult); }
static int vec4_scale(lua_State *L) { return math_new_tn<4, 4>(L, zek_vec4_scale); }
static int vec4_div(lua_State *L) { return math_new_tn<4, 4>(L, zek_vec4_div); }
static int vec4_accum_add(lua_State *L) { return math_copy_tt<4, 4>(L, zek_vec4_accum_add); }
static int vec4_accum_sub(lua_State *L) { return math_copy_tt<4, 4>(L, zek_vec4_accum_sub); }
static int vec4_accum_scale(lua_State *L) { return math_copy_tn<4>(L, zek_vec4_accum_scale); }
static int vec4_negate(lua_State *L) { return math_copy_t<4>(L, zek_vec4_negate); }
static int vec4_normalize(lua_State *L) { return math_copy_t<4>(L, zek_vec4_normalize); }
static int vec4_mag(lua_State *L) { return math_scalar_t<4>(L, zek_vec4_mag); }
static int vec4_mag_sqr(lua_State *L) { return math_scalar_t<4>(L, zek_vec4_mag_sqr); }
static int vec4_dot(lua_State *L) { return math_scalar_tt<4>(L, zek_vec4_dot); }
static int vec4_max(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_vec4_max); }
static int vec4_min(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_vec4_min); }
static int vec4_lerp(lua_State *L) { return math_new_ntt<4>(L, zek_vec4_lerp); }
static int vec4_equal(lua_State *L) { return math_flag_tt<4>(L, zek_vec4_equal); }
static int vec4_not_equal(lua_State *L) { return math_flag_tt<4>(L, zek_vec4_not_equal); }
// The sizes differ here alone: 16 counts the elements of the 4 by 4 matrix, while the vector and
// the result keep 4.
static int vec4_mult_mat4(lua_State *L) { return math_new_tt<4, 4, 16>(L, zek_vec4_mult_mat4); }

// luaL_register walks this array until it meets a null name, so a new function must go above the
// last row.
static const luaL_Reg vec4_functions[] = {
    {"add", vec4_add},
    {"sub", vec4_sub},
    {"mult", vec4_mult},
    {"scale", vec4_scale},
    {"div", vec4_div},
    {"accum_add", vec4_accum_add},
    {"accum_sub", vec4_accum_sub},
    {"accum_scale", vec4_accum_scale},
    {"negate", vec4_negate},
    {"normalize", vec4_normalize},
    {"mag", vec4_mag},
    {"mag_sqr", vec4_mag_sqr},
    {"dot", vec4_dot},
    {"max", vec4_max},
    {"min", vec4_min},
    {"lerp", vec4_lerp},
    {"equal", vec4_equal},
    {"not_equal", vec4_not_equal},
    {"mult_mat4", vec4_mult_mat4},
    {nullptr, nullptr},
};

int open_vec4_module(lua_State *L) {
  // Given a name, luaL_register fills the global table vec4, or the one already in package.loaded,
  // and leaves it on the stack; returning 1 hands that table to the caller.
  luaL_register(L, "vec4", vec4_functions);
  return 1;
}
