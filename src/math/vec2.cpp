// vec2.cpp: the vec2 module, two-element vectors as tables of numbers.
#include "host/zek_math.h"
#include "math/math_args.h"
#include "math/math_modules.h"

static int vec2_add(lua_State *L) { return math_new_tt<2, 2, 2>(L, zek_vec2_add); }
static int vec2_sub(lua_State *L) { return math_new_tt<2, 2, 2>(L, zek_vec2_sub); }
static int vec2_mult(lua_State *L) { return math_new_tt<2, 2, 2>(L, zek_vec2_mult); }
static int vec2_scale(lua_State *L) { return math_new_tn<2, 2>(L, zek_vec2_scale); }
static int vec2_div(lua_State *L) { return math_new_tn<2, 2>(L, zek_vec2_div); }
static int vec2_accum_add(lua_State *L) { return math_copy_tt<2, 2>(L, zek_vec2_accum_add); }
static int vec2_accum_sub(lua_State *L) { return math_copy_tt<2, 2>(L, zek_vec2_accum_sub); }
static int vec2_accum_scale(lua_State *L) { return math_copy_tn<2>(L, zek_vec2_accum_scale); }
static int vec2_negate(lua_State *L) { return math_copy_t<2>(L, zek_vec2_negate); }

// Near zero the first element becomes 2^-52 rather than dividing by a vanishing length.
// vec2 has no host normalize: its own rule, kept as scripts rely on it. A vector shorter than
// 2^-26 does not become unit length as vec3's and vec4's do in the host: its first element
// becomes 2^-52 and its second stays.
static void normalize_2(float *a) {
  const float tiny = 0x1p-52f;
  float len_sqr = a[0] * a[0] + a[1] * a[1];
  if (len_sqr > tiny) {
    float r = (float)zek_math_sqrt(len_sqr);
    a[0] = a[0] / r;
    a[1] = a[1] / r;
  } else {
    a[0] = tiny;
  }
}

static int vec2_normalize(lua_State *L) { return math_copy_t<2>(L, normalize_2); }
static int vec2_mag(lua_State *L) { return math_scalar_t<2>(L, zek_vec2_mag); }
static int vec2_mag_sqr(lua_State *L) { return math_scalar_t<2>(L, zek_vec2_mag_sqr); }

static float dot_2(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1]; }

static int vec2_dot(lua_State *L) { return math_scalar_tt<2>(L, dot_2); }
static int vec2_max(lua_State *L) { return math_new_tt<2, 2, 2>(L, zek_vec2_max); }
static int vec2_lerp(lua_State *L) { return math_new_ntt<2>(L, zek_vec2_lerp); }
static int vec2_equal(lua_State *L) { return math_flag_tt<2>(L, zek_vec2_equal); }
static int vec2_not_equal(lua_State *L) { return math_flag_tt<2>(L, zek_vec2_not_equal); }

static const luaL_Reg vec2_functions[] = {
    {"add", vec2_add},
    {"sub", vec2_sub},
    {"mult", vec2_mult},
    {"scale", vec2_scale},
    {"div", vec2_div},
    {"accum_add", vec2_accum_add},
    {"accum_sub", vec2_accum_sub},
    {"accum_scale", vec2_accum_scale},
    {"negate", vec2_negate},
    {"normalize", vec2_normalize},
    {"mag", vec2_mag},
    {"mag_sqr", vec2_mag_sqr},
    {"dot", vec2_dot},
    {"max", vec2_max},
    {"lerp", vec2_lerp},
    {"equal", vec2_equal},
    {"not_equal", vec2_not_equal},
    {nullptr, nullptr},
};

int open_vec2_module(lua_State *L) {
  luaL_register(L, "vec2", vec2_functions);
  return 1;
}
