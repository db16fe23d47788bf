// test_math.cpp: the vec2, vec3, vec4, quat, mat3 and mat4 modules on a bare Lua state, and the
// host math under them checked against OpenGL's own formulas.
#include "core/host.h"
#include "math/math_modules.h"
#include "support/gl_test_context.h"
#include "support/lua_text.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using mat = std::array<double, 16>; // column-major, as the modules and OpenGL store it

// The shortest text that reads back as the same double. Whole values print bare, as 5, and a
// single widened to double shows its rounding: 0.1 read as a float prints as 0.10000000149011612.
// Negative zero prints as -0, so the expected strings can tell it from 0.
std::string number_text(double v) {
  char buf[64];
  // The error code needs no check: the shortest form of a double takes at most 24 characters, well
  // under the 64 here.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Gives each test a fresh Lua state with the standard libraries and the six modules. The helpers
// turn Lua results into text or numbers and work through L, so a test that holds a second state
// can point them at it.
class MathModules : public ::testing::Test {
public:
  // The state every helper below reads. TearDown closes whatever this points to, so a test that
  // swaps it has to put the fixture's own state back before it ends.
  lua_State *L = nullptr;

  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    open_math_modules(L);
    // Opening the modules leaves their six tables on the stack; results counts from slot 1, so
    // they are dropped here.
    lua_settop(L, 0);
  }
  void TearDown() override { lua_close(L); }

  // Runs code as chunk "test"; leaves its results on the stack; "" or the error message.
  std::string run(const std::string &code) {
    // Results of the previous run go away here. Whatever a test still needs from them has to be
    // copied into C++ values before the next run, results, show or numbers.
    lua_settop(L, 0);
    // The leading = makes Lua use the rest of the chunk name as it stands, which is why expected
    // errors start with "test:1:". LUA_MULTRET keeps every result instead of a fixed number.
    return run_chunk(L, code, "=test", LUA_MULTRET);
  }

  // Strings come out in quotes, so the string '2' and the number 2 give different text; numbers go
  // through number_text and keep every significant digit.
  std::string describe(int idx) {
    value_text_style style;
    style.number = number_text;
    style.quote_strings = true;
    return value_text(L, idx, style);
  }

  // All results of code, each described, separated by blanks; or "error: <message>".
  std::string results(const std::string &code) {
    std::string err = run(code);
    if (!err.empty()) return "error: " + err;
    std::string s;
    // A chunk without results gives the empty string, which the printing test relies on; an error
    // cannot be mistaken for that because of its prefix.
    for (int i = 1; i <= lua_gettop(L); i++) s.append(i > 1 ? " " : "").append(describe(i));
    return s;
  }

  // Not a tail call: LuaJIT drops the caller's frame in one, and with it the error position.
  std::string show(const std::string &expr) {
    return results("local function all(...) return ... end return all(" + expr + ")");
  }

  // The first result of `return expr` as numbers (a table's elements or one number).
  std::vector<double> numbers(const std::string &expr) {
    std::vector<double> v;
    // The parentheses cut the expression to its first result, so slot 1 is all there is to read
    // below.
    std::string err = run("return (" + expr + ")");
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(err, "") << expr;
    if (lua_type(L, 1) == LUA_TNUMBER) v.push_back(lua_tonumber(L, 1));
    if (lua_type(L, 1) == LUA_TTABLE)
      for (int i = 1; i <= (int)lua_objlen(L, 1); i++) {
        // Raw access pushes one element per step; the pop below keeps the table at slot 1 and the
        // stack from growing with the length of the table.
        lua_rawgeti(L, 1, i);
        v.push_back(lua_tonumber(L, -1));
        lua_pop(L, 1);
      }
    return v;
  }

  // Writes a matrix as Lua source in its stored order, column after column. The digits from
  // number_text read back to the same doubles, so the rounding to single precision happens in the
  // module and not in the text.
  static std::string lua_table(const mat &m) {
    std::string s = "{";
    for (std::size_t i = 0; i < 16; i++) s += (i ? ", " : "") + number_text(m[i]);
    return s + "}";
  }
};

struct expr_case {
  const char *expr;
  const char *expected;
};

// Compares printed text, so each result has to match to the last digit and in the sign of a zero.
// Results that depend on rounding along the way belong in expect_near instead. A failed case does
// not stop the ones after it.
void expect_cases(MathModules &t, std::initializer_list<expr_case> cases) {
  for (const auto &c : cases) EXPECT_EQ(t.show(c.expr), c.expected) << c.expr;
}

// A tolerance of 0 demands equal values, and a NaN fails at any tolerance because its difference
// compares false. The failure message counts elements from 1, as Lua does.
void expect_near(const std::vector<double> &got, const std::vector<double> &want, double tol,
                 const std::string &what) {
  // The sizes come first because the loop indexes want by the size of got. A failure returns from
  // this helper alone; the calling test carries on with its next check.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i + 1;
}

std::vector<double> as_vector(const mat &m) { return std::vector<double>(m.begin(), m.end()); }

// ---- OpenGL's formulas, written from their manual pages (row r, column c at r + 4c) ----

mat from_rows(const double (&rows)[4][4]) {
  // Lets the formulas below be laid out as on paper while the storage stays column-major: the top
  // right entry, rows[0][3], lands in m[12], where a translation's x belongs.
  mat m{};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m[r + 4 * c] = rows[r][c];
  return m;
}

// Takes degrees, as glRotate does, and an axis of any nonzero length. For 90 degrees about z, c is
// 0 and s is 1, so the first column becomes (0, 1, 0): the x axis turns onto y.
mat gl_rotate(double degrees, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  // The formula holds for a unit axis. A zero axis would divide by zero here, so the tests check
  // that case against a literal identity and do not call this function for it.
  x /= len, y /= len, z /= len;
  double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  return from_rows({{x * x * (1 - c) + c, x * y * (1 - c) - z * s, x * z * (1 - c) + y * s, 0},
                    {y * x * (1 - c) + z * s, y * y * (1 - c) + c, y * z * (1 - c) - x * s, 0},
                    {x * z * (1 - c) - y * s, y * z * (1 - c) + x * s, z * z * (1 - c) + c, 0},
                    {0, 0, 0, 1}});
}

mat glu_perspective(double fovy, double aspect, double n, double f) {
  // Dividing by 360 instead of 180 halves the angle and converts it to radians in one step. A fovy
  // of 90 gives tan(π/4), so g is 1; with n = 1 and f = 10 the depth entries are then -11/9 and
  // -20/9.
  double g = 1 / std::tan(fovy * std::numbers::pi / 360);
  return from_rows({{g / aspect, 0, 0, 0}, {0, g, 0, 0}, {0, 0, (f + n) / (n - f), 2 * f * n / (n - f)}, {0, 0, -1, 0}});
}

// The terms for an off-centre volume sit in the third column, where they scale with z; in gl_ortho
// the like terms sit in the fourth column as a plain shift. The bounds -1, 1, -0.75, 0.75, 1, 100
// give 1 and 1.3333 as the first two diagonal entries and -101/99 as the third.
mat gl_frustum(double l, double r, double b, double t, double n, double f) {
  return from_rows({{2 * n / (r - l), 0, (r + l) / (r - l), 0},
                    {0, 2 * n / (t - b), (t + b) / (t - b), 0},
                    {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                    {0, 0, -1, 0}});
}

// Maps each interval onto -1 to 1. Bounds may run backwards: with b = 480 and t = 0 the y scale is
// 2 / -480 and the shift is 1, so y = 0 goes to 1 and y = 480 goes to -1.
mat gl_ortho(double l, double r, double b, double t, double n, double f) {
  return from_rows({{2 / (r - l), 0, 0, -(r + l) / (r - l)},
                    {0, 2 / (t - b), 0, -(t + b) / (t - b)},
                    {0, 0, -2 / (f - n), -(f + n) / (f - n)},
                    {0, 0, 0, 1}});
}

// Builds the view from three perpendicular unit vectors, f forward, s to the side and u up, used
// as rows, and folds the move by -eye into the last column. Eye (0, 0, 5) looking at the origin
// with y up gives f = (0, 0, -1), s = (1, 0, 0), u = (0, 1, 0) and a last column of (0, 0, -5, 1).
mat glu_look_at(const double (&eye)[3], const double (&center)[3], const double (&up)[3]) {
  auto unit = [](std::array<double, 3> v) {
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  auto cross = [](const std::array<double, 3> &a, const std::array<double, 3> &b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto f = unit({center[0] - eye[0], center[1] - eye[1], center[2] - eye[2]});
  // The cross product is shorter than 1 when up is not perpendicular to the view, so it is scaled
  // to unit length. The u below needs no scaling, being the product of two perpendicular unit
  // vectors.
  auto s = unit(cross(f, unit({up[0], up[1], up[2]})));
  auto u = cross(s, f);
  // M · translate(−eye)
  auto d = [&](const std::array<double, 3> &v) { return -(v[0] * eye[0] + v[1] * eye[1] + v[2] * eye[2]); };
  // The third row is -f because the camera looks down the negative z axis, so its translation term
  // is -d(f) to match.
  return from_rows({{s[0], s[1], s[2], d(s)}, {u[0], u[1], u[2], d(u)}, {-f[0], -f[1], -f[2], -d(f)}, {0, 0, 0, 1}});
}

// The product a · b for column vectors, so b acts on a vector first. The sum runs over a's column
// k and b's row k, and m has to start at zero because the loop adds into it.
mat mult(const mat &a, const mat &b) {
  mat m{};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      for (int k = 0; k < 4; k++) m[r + 4 * c] += a[r + 4 * k] * b[k + 4 * c];
  return m;
}

// Matrix times column vector. It returns all four components as a std::vector, ready for
// expect_near; a test that compares three components drops the last one itself.
std::vector<double> mult_vec(const mat &m, const std::array<double, 4> &v) {
  std::vector<double> out(4, 0.0);
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) out[r] += m[r + 4 * k] * v[k];
  return out;
}

// Also the result expected from projections the modules refuse. An identity is symmetric, so this
// reads the same by rows and by columns.
const std::vector<double> identity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const std::vector<double> identity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// ---- the modules as a whole ------------------------------------------------------

TEST_F(MathModules, OpenerRegistersSixGlobalsWithTheirFunctionCounts) {
  // A state of its own, because SetUp has already thrown away the tables that the opener leaves on
  // the fixture's stack.
  lua_State *S = luaL_newstate();
  luaL_openlibs(S);
  EXPECT_EQ(open_math_modules(S), 6);
  // Fatal on a mismatch, since the loop below compares against slots 1 to 6.
  ASSERT_EQ(lua_gettop(S), 6);
  const char *names[] = {"vec2", "vec3", "vec4", "quat", "mat3", "mat4"};
  for (int i = 0; i < 6; i++) {
    lua_getglobal(S, names[i]);
    // Raw equality of tables is identity, so the global has to be the very table left on the stack
    // and not a copy with the same functions. The order of names is the order of the slots.
    EXPECT_TRUE(lua_rawequal(S, -1, i + 1)) << names[i] << " is not the table left at " << i + 1;
    lua_pop(S, 1);
  }
  lua_close(S);

  // These counts add up to 136, the factor the junk-argument test uses for its number of calls.
  // Adding or removing a module function changes both places.
  const struct {
    const char *module;
    int count;
  } counts[] = {{"vec2", 17}, {"vec3", 34}, {"vec4", 19}, {"quat", 20}, {"mat3", 20}, {"mat4", 26}};
  for (const auto &c : counts) {
    // The chunk counts the entries of a module, fails on one that is not a function, and checks
    // that package.loaded holds the same table as the global, so require would find it.
    std::string code = std::string("local n = 0 for k, f in pairs(") + c.module +
                       ") do assert(type(f) == 'function') n = n + 1 end "
                       "assert(package.loaded." +
                       c.module + " == " + c.module + ") return n";
    EXPECT_EQ(results(code), std::to_string(c.count)) << c.module;
  }
  // vec3 and quat have a min but vec2 has none. The next check pins that calling it gives Lua's
  // own error for a nil field; it looks for a fragment because the wording around it depends on
  // the Lua in use.
  EXPECT_EQ(show("vec2.min"), "nil");
  EXPECT_NE(show("vec2.min({1, 2}, {3, 4})").find("attempt to call field 'min'"), std::string::npos);
}

// Every argument error the modules raise, with its text and position.
const std::vector<expr_case> argument_error_cases = {
    {"vec3.add({1, 2, 3})", "error: test:1: second argument must be a table"},
    {"vec3.add('x', {})", "error: test:1: first argument must be a table"},
    {"vec3.add(io.stdout, {})", "error: test:1: first argument must be a table"},
    {"vec3.scale({1, 2, 3}, 'x')", "error: test:1: second argument must be a number"},
    {"vec3.scale({1, 2, 3}, '2')", "{2, 4, 6}"},
    {"vec3.scale({1, 2, 3}, {})", "error: test:1: second argument must be a number"},
    {"vec3.madd({}, {}, nil)", "error: test:1: third argument must be a number"},
    {"vec3.intersect_line_sphere({}, {}, {})", "error: test:1: fourth argument must be a number"},
    {"vec3.centroid4_weight({}, {}, {}, {})", "error: test:1: fifth argument must be a table"},
    {"vec3.cubemap_normal(0, 0, 0)", "error: test:1: fourth argument must be a number"},
    {"vec2.lerp({}, {}, 0.5)", "error: test:1: first argument must be a number"},
    {"quat.slerp({1, 0, 0, 0}, {1, 0, 0, 0}, 0.5)", "error: test:1: first argument must be a number"},
    {"mat4.get_row({}, 1)", "error: test:1: first argument must be a number"},
    {"mat4.get_col(1, {})", "error: test:1: first argument must be a table"},
    {"mat4.set_translation({})", "error: test:1: second argument must be a table"},
    {"mat4.ortho(1, 2, 3, 4, 5)", "error: test:1: sixth argument must be a number"},
    {"mat4.perspective(1, 2, 3)", "error: test:1: fourth argument must be a number"},
    {"mat4.print()", "error: test:1: first argument must be a table"},
    {"mat3.get_col({}, 1)", "error: test:1:  first argument must be a number"},
    {"mat3.get_col(1, 2)", "error: test:1:  second argument must be a table"},
    {"mat3.set_col(1)", "error: test:1:  first argument must be a table"},
    {"mat3.set_col({}, 'x', {})", "error: test:1:  second argument must be a number"},
    {"mat3.set_col({}, 1)", "error: test:1:  third argument must be a table"},
    {"mat3.set_row({}, 1, 2)", "error: test:1:  third argument must be a table"},
    {"mat3.get_row({}, 1)", "error: test:1: first argument must be a number"},
};

TEST_F(MathModules, ArgumentChecksNameThePositionAndKind) {
  // Messages are compared whole, so the doubled blank in several mat3 messages is part of what is
  // pinned. One entry is no error: a scale of '2' is taken as the number 2 and gives {2, 4, 6}.
  for (const auto &c : argument_error_cases) EXPECT_EQ(show(c.expr), c.expected) << c.expr;
  // The numeric-string angle reaches the host as 1.5 radians.
  expect_near(numbers("quat.from_axisangle({0, 0, 1}, '1.5')"),
              {(float)std::cos(0.75), 0, 0, (float)std::sin(0.75)}, 0, "numeric string angle");
}

// Every function, fed junk (nil, strings, nested tables, NaN, infinities, huge and negative
// numbers), either raises an argument error or returns: it never crashes or raises anything else.
TEST_F(MathModules, NoArgumentsCrashAFunction) {
  int posted = 0;
  // The lambda refers to the local counter, so the old sink has to be back before this test
  // returns. Nothing in between leaves early: run hands a Lua error back as text.
  auto old = tavo::set_console_sink([&](tavo::console_level, const std::string &) { posted++; });
  // Seeding the generator with a constant gives the same picks in every run, and its products stay
  // below 2^53, so doubles hold them exactly. The first step is 12345 * 16807 = 207482415, whose
  // remainder by 16 is 15, so the first pick is pool entry 16. The index is computed from the
  // literal 16 rather than #pool because the pool starts with nil; a change to the pool needs that
  // number changed too.
  std::string err = run(R"(
    local pool = { nil, 'x', '2', {}, {{1}}, {0/0, 1/0, -1/0, 0/0}, 0/0, 1/0, -1e300, 2^40, -3, 4,
                   true, print, {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
                   {1e30, -1e30, 1e-30, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17} }
    local seed = 12345
    local function pick()
      seed = (seed * 16807) % 2147483647
      return pool[seed % 16 + 1]
    end
    local calls = 0
    for _, name in ipairs({'vec2', 'vec3', 'vec4', 'quat', 'mat3', 'mat4'}) do
      for fname, f in pairs(_G[name]) do
        for round = 1, 300 do
          local a = {}
          for i = 1, 6 do a[i] = pick() end
          local ok, msg = pcall(f, a[1], a[2], a[3], a[4], a[5], a[6])
          calls = calls + 1
          if not ok and not string.find(tostring(msg), 'argument must be a ', 1, true) then
            error(name .. '.' .. fname .. ': ' .. tostring(msg))
          end
        end
      end
    end
    return calls
  )");
  tavo::set_console_sink(old);
  EXPECT_EQ(err, "");
  // Without this, print functions that rejected every pick would pass unnoticed, as the loop
  // accepts argument errors.
  EXPECT_GT(posted, 0) << "the print functions took no table";
  // All 136 functions times 300 rounds, 40800 calls, which shows that the loop reached every
  // function and did not stop short.
  EXPECT_EQ(lua_tonumber(L, 1), 136 * 300);
}

// ---- reading and writing values ------------------------------------------------------

TEST_F(MathModules, ArgumentsReadAsSingleFloatsByTheReadingRule) {
  // The cases fix how a table becomes floats: elements past the needed count are ignored, numeric
  // strings convert, and missing or other elements read as 0. Access is raw, so the table with
  // __len and __index counts as empty and gives {1, 1, 1}. Each value is rounded to single
  // precision on the way in, which turns 0.1 into 0.10000000149011612 and 1e39 into infinity.
  expect_cases(*this, {
                          {"vec3.add({1, 2, 3}, {4, 5, 6})", "{5, 7, 9}"},
                          {"vec3.add({1, 2, 3, 4}, {0, 0, 0})", "{1, 2, 3}"},
                          {"vec3.add({'2', true, 'x'}, {0, 0, 0})", "{2, 0, 0}"},
                          {"vec3.add({1}, {})", "{1, 0, 0}"},
                          {"vec3.add({1, 2, 3, n = 5}, {0, 0, 0})", "{1, 2, 3}"},
                          {"vec3.add(setmetatable({}, {__len = function() return 3 end, __index = function() return 7 end}), {1, 1, 1})", "{1, 1, 1}"},
                          {"vec3.add({0.1, 0, 0}, {0, 0, 0})", "{0.10000000149011612, 0, 0}"},
                          {"vec2.dot({0.1, 0}, {1, 0})", "0.10000000149011612"},
                          {"vec4.add({1e39, -1e39, 0/0, 1}, {0, 0, 0, 0})[1] == math.huge", "true"},
                      });
  // Tables with holes: whatever their raw length is on this Lua, nothing past it is read, even
  // where elements are present there; at least one table has such an element.
  EXPECT_EQ(results(R"(
    local function assigned() local t = {} t[1] = 1 t[3] = 3 return t end
    local tables = {{1, nil, 3}, assigned(), {nil, 2, 3}, {0, nil, 5}, {1, [3] = 3}, {[2] = 2, [3] = 3},
                    {0, 0, 7}, {nil, nil, nil, 4}}
    local beyond, wrong = 0, {}
    for k, t in ipairs(tables) do
      local n, r = math.min(#t, 3), vec3.add(t, {0, 0, 0})
      for i = 1, 3 do
        if i > n and t[i] then beyond = beyond + 1 end
        if r[i] ~= (i <= n and t[i] or 0) then wrong[#wrong + 1] = k .. ':' .. i end
      end
    end
    return beyond > 0, table.concat(wrong, ' ')
  )"),
            "true ''");
}

TEST_F(MathModules, CopyFunctionsLeaveTheirArgumentsAlone) {
  // The accum functions return a new table like the others, in spite of their name. The chunk
  // returns the arguments beside the results, so a write into a, b, q or m would show. Three
  // entries of r are computed but not returned; for those the test covers just their effect on the
  // arguments.
  const char *code = R"(
    local a, b = {1, 2, 3}, {4, 5, 6}
    local r = {vec3.accum_add(a, b), vec3.accum_sub(a, b), vec3.accum_scale(a, 2), vec3.negate(a),
               vec3.normalize(a), vec3.madd(a, b, 2), vec3.orthogonalize(a, b), vec3.add(a, b)}
    local q = {0, 3, 0, 4}
    local qs = {quat.normalize(q), quat.negate(q), quat.conj(q)}
    local m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
    local s = mat4.accum_add(m, m)
    return a, b, q, m[1], m[16], r[1], r[2], r[3], r[4], r[6], qs[1], qs[2], qs[3], s[16]
  )";
  // The quaternion {0, 3, 0, 4} has length 5, which gives the 0.6 and 0.8 in single precision.
  // Negating it turns its zeros into -0, while conj leaves the first element alone, so its first
  // zero stays positive. The last value is 16 + 16.
  EXPECT_EQ(results(code), "{1, 2, 3} {4, 5, 6} {0, 3, 0, 4} 1 16 {5, 7, 9} {-3, -3, -3} {2, 4, 6} "
                           "{-1, -2, -3} {9, 12, 15} {0, 0.6000000238418579, 0, 0.800000011920929} "
                           "{-0, -3, -0, -4} {0, -3, -0, -4} 32");
}

TEST_F(MathModules, InPlaceFunctionsReturnNothingAndChangeTheirTarget) {
  // select('#', ...) counts results, so 0 means that nothing came back, not even nil. Setting
  // column 2 on the short table fills it up to 16 elements and keeps its named field; that column
  // starts at element 9, which is why short[9] is 1 and short[12] is 4. mat3.set_col takes the
  // column vector first and the matrix last, unlike mat4.set_col.
  const char *code = R"(
    local m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
    local n = select('#', mat4.transpose(m))
    local t = mat4.get_transpose(m)
    local short = {name = 'kept'}
    local n2 = select('#', mat4.set_col(short, 2, {1, 2, 3, 4}))
    local tr = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
    local n3 = select('#', mat4.set_translation(tr, {7, 8, 9}))
    local g = {1, 2, 3, 4, 5, 6, 7, 8, 9}
    mat3.negate(g)
    local v, m3 = {10, 20, 30}, {1, 2, 3, 4, 5, 6, 7, 8, 9}
    local n4 = select('#', mat3.set_col(v, 1, m3))
    -- matrix first: v2 is read as the matrix, its column 0 becomes m4's first three, and it is
    -- written back as nine elements
    local v2, m4 = {10, 20, 30}, {1, 2, 3, 4, 5, 6, 7, 8, 9}
    mat3.set_col(m4, 0, v2)
    return n, m, t, n2, #short, short.name, short[9], short[12], n3, tr[13], tr[15], g[9], n4, m3, v, v2
  )";
  EXPECT_EQ(results(code),
            "0 {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16} "
            "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16} 0 16 'kept' 1 4 0 7 9 -9 0 "
            "{1, 2, 3, 10, 20, 30, 7, 8, 9} {10, 20, 30} {1, 2, 3, 0, 0, 0, 0, 0, 0}");
  // Row 2 is every third element: 3, 6 and 9. Here the matrix comes first and the vector last, the
  // reverse of mat3.set_col.
  EXPECT_EQ(results("local m = {1, 2, 3, 4, 5, 6, 7, 8, 9} mat3.set_row(m, 2, {0, 0, 0}) return m"),
            "{1, 2, 0, 4, 5, 0, 7, 8, 0}");
  // Row 3 is elements 4, 8, 12 and 16. The zeros written there turn into -0 under negate, which
  // shows that both calls worked on the same table.
  EXPECT_EQ(results("local m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16} "
                    "mat4.set_row(m, 3, {0, 0, 0, 1}) mat4.negate(m) return m"),
            "{-1, -2, -3, -0, -5, -6, -7, -0, -9, -10, -11, -0, -13, -14, -15, -1}");
  EXPECT_EQ(results("local m = {1, 2, 3, 4, 5, 6, 7, 8, 9} mat3.transpose(m) return m"), "{1, 4, 7, 2, 5, 8, 3, 6, 9}");
}

TEST_F(MathModules, RowsAndColumnsCountFromZeroAndStayInside) {
  const char *m = "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}";
  const char *m3 = "{1, 2, 3, 4, 5, 6, 7, 8, 9}";
  // Copies as std::string, because two char pointers cannot be joined with + when the expressions
  // below are built.
  const std::string s = m, s3 = m3;
  // An index outside the matrix reads as zeros and writes nothing; NaN counts as outside. 2^40 + 1
  // is there because cut to 32 bits it would become 1 and return {2, 6, 10, 14}. Argument order
  // differs between functions: mat4.get_col takes the matrix first, while mat4.get_row,
  // mat3.get_col and mat3.get_row take the index first.
  const struct {
    std::string expr, expected;
  } cases[] = {
      {"mat4.get_col(" + s + ", 0)", "{1, 2, 3, 4}"},
      {"mat4.get_col(" + s + ", 1)", "{5, 6, 7, 8}"},
      {"mat4.get_col(" + s + ", 3)", "{13, 14, 15, 16}"},
      {"mat4.get_row(0, " + s + ")", "{1, 5, 9, 13}"},
      {"mat4.get_row(1, " + s + ")", "{2, 6, 10, 14}"},
      {"mat4.get_col(" + s + ", 4)", "{0, 0, 0, 0}"},
      {"mat4.get_col(" + s + ", -1)", "{0, 0, 0, 0}"},
      {"mat4.get_row(2^40 + 1, " + s + ")", "{0, 0, 0, 0}"},
      {"mat4.get_row(0/0, " + s + ")", "{0, 0, 0, 0}"},
      {"mat3.get_col(2, " + s3 + ")", "{7, 8, 9}"},
      {"mat3.get_row(2, " + s3 + ")", "{3, 6, 9}"},
      {"mat3.get_row(3, " + s3 + ")", "{0, 0, 0}"},
      {"(function() local t = " + s + " mat4.set_col(t, 4, {0, 0, 0, 0}) mat4.set_row(t, -1, {0, 0, 0, 0}) return t end)()", s},
      {"(function() local t = " + s3 + " mat3.set_row(t, 3, {0, 0, 0}) mat3.set_col({0, 0, 0}, -2, t) return t end)()", s3},
      {"mat4.get_translation(" + s + ")", "{13, 14, 15}"},
      {"mat3.from_mat4(" + s + ")", "{1, 2, 3, 5, 6, 7, 9, 10, 11}"},
      {"mat4.from_mat3(" + s3 + ")", "{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}"},
  };
  for (const auto &c : cases) EXPECT_EQ(show(c.expr), c.expected) << c.expr;
}

// ---- vectors -------------------------------------------------------------------------

TEST_F(MathModules, VectorResults) {
  // Some results differ from what one might expect. vec2.normalize of a zero vector puts 2^-52
  // into x, where vec3 and vec4 return zeros. vec3.normal has the opposite sign of (b - a) × (c -
  // a), so x and y edges give -z. centroid4_weight does not divide by the sum of the weights: four
  // weights of 1 on {1, 2, 3} give {4, 8, 12}. mult_mat3 and mult_mat4 treat the vector as a row
  // on the left, so {1, 0, 0} picks out row 0, {1, 4, 7}.
  expect_cases(*this, {
                          {"vec2.add({1, 2}, {3, 4})", "{4, 6}"},
                          {"vec2.sub({1, 2}, {3, 5})", "{-2, -3}"},
                          {"vec2.mult({2, 3}, {4, 5})", "{8, 15}"},
                          {"vec2.div({1, 3}, 2)", "{0.5, 1.5}"},
                          {"vec2.max({1, 5}, {3, 4})", "{3, 5}"},
                          {"vec2.lerp(0.25, {0, 4}, {4, 8})", "{1, 5}"},
                          {"vec2.mag({3, 4})", "5"},
                          {"vec2.mag_sqr({3, 4})", "25"},
                          {"vec2.normalize({3, 4})", "{0.6000000238418579, 0.800000011920929}"},
                          {"vec2.normalize({0, 0})", "{2.220446049250313e-16, 0}"},
                          {"vec2.normalize({1e-9, 1e-9})", "{2.220446049250313e-16, 9.999999717180685e-10}"},
                          {"vec2.normalize({0, -2})", "{0, -1}"},
                          {"vec3.min({1, 5, -2}, {3, 4, -1})", "{1, 4, -2}"},
                          {"vec3.cross({1, 0, 0}, {0, 1, 0})", "{0, 0, 1}"},
                          {"vec3.dot({1, 2, 3}, {4, 5, 6})", "32"},
                          {"vec3.madd({1, 2, 3}, {1, 1, 1}, 2)", "{3, 4, 5}"},
                          {"vec3.normalize({0, 0, 0})", "{0, 0, 0}"},
                          {"vec3.normalize({0, 3, 4})", "{0, 0.6000000238418579, 0.800000011920929}"},
                          {"vec4.normalize({0, 0, 0, 0})", "{0, 0, 0, 0}"},
                          {"vec4.normalize({0, 0, 0, 2})", "{0, 0, 0, 1}"},
                          {"vec3.reflect({1, -1, 0}, {0, 2, 0})", "{1, 1, 0}"},
                          {"vec3.reflect({1, -1, 0}, {0, 0, 0})", "{1, -1, 0}"},
                          {"vec3.orthogonalize({1, 1, 0}, {2, 0, 0})", "{0, 1, 0}"},
                          {"vec3.orthonormalize({3, 2, 0}, {1, 0, 0})", "{0, 1, 0}"},
                          {"vec3.normal({0, 0, 0}, {1, 0, 0}, {0, 1, 0})", "{0, 0, -1}"},
                          {"vec3.normal({0, 0, 0}, {2, 0, 0}, {0, 0, 3})", "{0, 1, 0}"},
                          {"vec3.centroid3({1, 0, 3}, {0, 0, 3}, {0, 0, 3})", "{0.3333333432674408, 0, 3}"},
                          {"vec3.centroid4({1, 2, 0}, {1, 2, 0}, {1, 2, 0}, {1, 2, 4})", "{1, 2, 1}"},
                          {"vec3.centroid4_weight({1, 1, 1, 1}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3})", "{4, 8, 12}"},
                          {"vec3.centroid4_weight({0.5, 0, 0, 2}, {2, 2, 2}, {9, 9, 9}, {9, 9, 9}, {1, 0, 0})", "{3, 1, 1}"},
                          {"vec3.mult_mat3({1, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9})", "{1, 4, 7}"},
                          {"vec3.mult_mat3({1, 1, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9})", "{3, 9, 15}"},
                          {"vec4.mult_mat4({0, 1, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})", "{2, 6, 10, 14}"},
                          {"vec4.lerp(1, {1, 2, 3, 4}, {0.1, 0.2, 0.3, 0.4})", "{0.10000000149011612, 0.20000000298023224, 0.30000001192092896, 0.4000000059604645}"},
                          {"vec3.div({1, 0, -1}, 0)[1] == math.huge", "true"},
                          {"vec3.lerp(0.5, {0, 2, -4}, {2, 2, 4})", "{1, 2, 0}"},
                          {"vec3.sub({1, 2, 3}, {3, 2, 1})", "{-2, 0, 2}"},
                          {"vec3.mag({2, 3, 6})", "7"},
                          {"vec4.sub({1, 2, 3, 4}, {4, 3, 2, 1})", "{-3, -1, 1, 3}"},
                          {"vec4.mult({1, 2, 3, 4}, {2, 2, 0.5, -1})", "{2, 4, 1.5, -4}"},
                          {"vec4.dot({1, 2, 3, 4}, {1, 1, 1, 1})", "10"},
                          {"vec4.mag_sqr({1, 2, 3, 4})", "30"},
                          {"vec4.max({1, 5, 0, 0}, {2, 1, 0, -1})", "{2, 5, 0, 0}"},
                          {"vec4.accum_scale({1, 2, 3, 4}, 3)", "{3, 6, 9, 12}"},
                          {"vec2.accum_sub({1, 2}, {3, 3})", "{-2, -1}"},
                          {"vec2.negate({1, -2})", "{-1, 2}"},
                          {"mat4.add({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1})", "{2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}"},
                      });
}

TEST_F(MathModules, EqualIsAToleranceFlagAsANumber) {
  // The results are the numbers 1 and 0, and 0 counts as true in Lua, so a script has to compare
  // with 1 and not test the value itself. The tolerance grows with the size of the values: at 1e6
  // a gap of 0.5 still passes and 8 does not, while near zero 1e-5 already fails. NaN is not equal
  // to itself, and q differs from -q although both are one rotation.
  expect_cases(*this, {
                          {"vec3.equal({1, 2, 3}, {1, 2, 3})", "1"},
                          {"vec3.equal({1, 2, 3}, {1, 2, 3.0000001})", "1"},
                          {"vec3.equal({1, 2, 3}, {1, 2, 3.001})", "0"},
                          {"vec3.not_equal({1, 2, 3}, {1, 2, 3.001})", "1"},
                          {"vec3.not_equal({1, 2, 3}, {1, 2, 3})", "0"},
                          {"vec2.equal({0, 0}, {1e-7, -1e-7})", "1"},
                          {"vec2.equal({0, 0}, {1e-5, 0})", "0"},
                          {"vec4.equal({1e6, 0, 0, 0}, {1e6 + 0.5, 0, 0, 0})", "1"},
                          {"vec4.equal({1e6, 0, 0, 0}, {1e6 + 8, 0, 0, 0})", "0"},
                          {"quat.equal({0/0, 0, 0, 0}, {0/0, 0, 0, 0})", "0"},
                          {"quat.not_equal({1, 0, 0, 0}, {-1, 0, 0, 0})", "1"},
                          {"type(vec3.equal({}, {1}))", "'number'"},
                      });
}

TEST_F(MathModules, IntersectLineSphere) {
  // The point returned is the crossing with the smaller parameter along p1 to p2, not the one
  // nearest p1. In the last case the line starts at z = 10 and runs upward, so z = -1 has
  // parameter -1.1 and z = 1 has -0.9; -1 is the answer although 1 is closer. A touching line
  // counts as a hit, and a miss gives false and nil.
  expect_cases(*this, {
                          {"vec3.intersect_line_sphere({0, 0, -10}, {0, 0, 0}, {0, 0, 0}, 1)", "true {0, 0, -1}"},
                          {"vec3.intersect_line_sphere({1, 0, -10}, {1, 0, 0}, {0, 0, 0}, 1)", "true {1, 0, 0}"},
                          {"vec3.intersect_line_sphere({1, 0, -10}, {1, 0, 0}, {0, 0, 0}, 0.5)", "false nil"},
                          {"vec3.intersect_line_sphere({0, 0, 0}, {0, 0, 0.5}, {0, 0, 10}, 1)", "true {0, 0, 9}"},
                          // The line is unbounded: a sphere behind p1 is found before it.
                          {"vec3.intersect_line_sphere({0, 0, 10}, {0, 0, 20}, {0, 0, 0}, 1)", "true {0, 0, -1}"},
                      });
}

// The arguments are face, column, row and face size. A fractional face number is cut to the whole,
// so 4.9 means face 4. A face past 5 or a size of 0 gives a zero vector instead of a direction.
TEST_F(MathModules, CubemapNormalsFollowOpenGLFaces) {
  // Centre texel of a 1 × 1 face, then corner texels of a 2 × 2 face (s right, t down).
  expect_cases(*this, {
                          {"vec3.cubemap_normal(0, 0, 0, 1)", "{1, 0, 0}"},
                          {"vec3.cubemap_normal(1, 0, 0, 1)", "{-1, 0, 0}"},
                          {"vec3.cubemap_normal(2, 0, 0, 1)", "{0, 1, 0}"},
                          {"vec3.cubemap_normal(3, 0, 0, 1)", "{0, -1, 0}"},
                          {"vec3.cubemap_normal(4, 0, 0, 1)", "{0, 0, 1}"},
                          {"vec3.cubemap_normal(5, 0, 0, 1)", "{0, 0, -1}"},
                          {"vec3.cubemap_normal(6, 0, 0, 1)", "{0, 0, 0}"},
                          {"vec3.cubemap_normal(0, 0, 0, 0)", "{0, 0, 0}"},
                          {"vec3.cubemap_normal(4.9, 0, 0, 1)", "{0, 0, 1}"},
                      });
  // Texel centres of a 2 × 2 face sit at s, t = ±0.5.
  const double a = 0.5 / std::sqrt(1.5), b = 1 / std::sqrt(1.5);
  // With size 2, column 1 gives s = (1 + 0.5) * 2 / 2 - 1 = 0.5 and row 0 gives t = -0.5. One
  // asymmetric texel on each of four faces is enough to expose swapped axes or a wrong sign, which
  // the centre texels above cannot show.
  const struct {
    const char *expr;
    std::vector<double> want;
  } corners[] = {
      {"vec3.cubemap_normal(4, 1, 0, 2)", {a, a, b}},    // +Z: (s, -t, 1), s = 0.5, t = -0.5
      {"vec3.cubemap_normal(0, 1, 1, 2)", {b, -a, -a}},  // +X: (1, -t, -s)
      {"vec3.cubemap_normal(2, 0, 1, 2)", {-a, b, a}},   // +Y: (s, 1, t)
      {"vec3.cubemap_normal(5, 1, 1, 2)", {-a, -a, -b}}, // -Z: (-s, -t, -1)
  };
  for (const auto &c : corners) expect_near(numbers(c.expr), c.want, 1e-7, c.expr);
}

// ---- quaternions and rotations ---------------------------------------------------------

TEST_F(MathModules, EulerAndAxisOfQuaternions) {
  // Two component orders meet here. The quat module keeps w first, while the vec3 axis functions
  // read w last, so {0, 0, 0, 1} is a half turn about z for quat.x_axis and no rotation for
  // vec3.axisx_from_quat. Euler angles are in degrees: 90 about one axis gives cos 45° and sin
  // 45°, both 0.7071.
  expect_cases(*this, {
                          {"quat.from_euler({0, 0, 0})", "{1, 0, 0, 0}"},
                          {"quat.from_euler({90, 0, 0})", "{0.7071067690849304, 0.7071067690849304, 0, 0}"},
                          {"quat.from_euler({0, 90, 0})", "{0.7071067690849304, 0, 0.7071067690849304, 0}"},
                          {"quat.from_euler({0, 0, 90})", "{0.7071067690849304, 0, 0, 0.7071067690849304}"},
                          {"quat.x_axis({1, 0, 0, 0})", "{1, 0, 0}"},
                          {"quat.x_axis({0, 0, 0, 1})", "{-1, 0, 0}"},
                          {"vec3.axisx_from_quat({0, 0, 0, 1})", "{1, 0, 0}"},
                          {"vec3.axisy_from_quat({0, 0, 0, 1})", "{0, 1, 0}"},
                          {"vec3.axisz_from_quat({0, 0, 0, 1})", "{0, 0, 1}"},
                          {"vec3.axisx_from_quat({1, 0, 0, 0})", "{1, 0, 0}"},
                          {"vec3.axisy_from_quat({1, 0, 0, 0})", "{0, -1, 0}"},
                          {"vec3.axisz_from_quat({0, 1, 0, 0})", "{0, 0, -1}"},
                          {"quat.conj({1, 2, 3, 4})", "{1, -2, -3, -4}"},
                          {"quat.normalize({0, 0, 0, 0})", "{0, 0, 0, 0}"},
                          {"quat.mult({0, 1, 0, 0}, {0, 0, 1, 0})", "{0, 0, 0, 1}"}, // i·j = k
                          {"quat.mult({0, 0, 1, 0}, {0, 1, 0, 0})", "{0, 0, 0, -1}"},
                          {"quat.dot({1, 2, 3, 4}, {1, 1, 1, 1})", "10"},
                          {"quat.mag({1, 1, 1, 1})", "2"},
                          {"quat.mag_sqr({1, 2, 0, 0})", "5"},
                          {"quat.add({1, 2, 3, 4}, {0.5, 0, -3, 1})", "{1.5, 2, 0, 5}"},
                          {"quat.scale({1, 2, 3, 4}, 0.5)", "{0.5, 1, 1.5, 2}"},
                          {"quat.div({1, 2, 3, 4}, 4)", "{0.25, 0.5, 0.75, 1}"},
                          {"quat.max({1, -2, 3, 0}, {0, 0, 4, -1})", "{1, 0, 4, 0}"},
                          {"quat.min({1, -2, 3, 0}, {0, 0, 4, -1})", "{0, -2, 3, -1}"},
                      });
  expect_near(numbers("quat.x_axis(quat.from_euler({0, 0, 90}))"), {0, 1, 0}, 1e-7, "x axis turned about z");
  // The x axis of a quaternion (w, x, y, z) is axisx_from_quat of (x, y, z, w).
  const char *qs[] = {"{0.5, 0.5, 0.5, 0.5}", "{0.9, 0.1, -0.3, 0.2}", "{0.2, -0.7, 0.1, 0.6}"};
  for (const char *q : qs) {
    // Moves w from the front to the back inside Lua: {0.9, 0.1, -0.3, 0.2} becomes {0.1, -0.3,
    // 0.2, 0.9}.
    std::string reorder = std::string("(function(q) return {q[2], q[3], q[4], q[1]} end)(") + q + ")";
    expect_near(numbers(std::string("quat.x_axis(") + q + ")"), numbers("vec3.axisx_from_quat(" + reorder + ")"),
                1e-7, q);
  }
}

// quat.from_axisangle → mat4.from_quat → mat4.mult_vec4 moves a vector as glRotate does, and the
// other paths to the same rotation agree.
TEST_F(MathModules, RotationsAgreeWithGlRotate) {
  // Covers axes that are not of unit length, a negative angle, a half turn and one beyond 180
  // degrees, so the builders have to normalize the axis themselves to match gl_rotate.
  const struct {
    double degrees, x, y, z;
  } rotations[] = {{90, 0, 0, 1}, {90, 1, 0, 0}, {-90, 0, 1, 0}, {30, 1, 2, 3}, {180, 0, 1, 1}, {271, -2, 0.5, 1}};
  // With w = 1 a stray entry in the translation column would move the result.
  const std::array<double, 4> v = {0.3, -1.2, 2.5, 1};
  for (const auto &r : rotations) {
    std::string axis = std::string("{") + number_text(r.x) + ", " + number_text(r.y) + ", " + number_text(r.z) + "}";
    // The from_axisangle functions take radians. transform_axisangle below takes degrees and is
    // given r.degrees directly, with the vector first and the axis last.
    std::string rad = number_text(r.degrees * std::numbers::pi / 180);
    std::string vs = "{0.3, -1.2, 2.5, 1}";
    mat want = gl_rotate(r.degrees, r.x, r.y, r.z);
    std::vector<double> moved = mult_vec(want, v);
    std::string what = axis + " by " + number_text(r.degrees);
    // The longest path, three module calls in single precision on components up to 2.5, and the
    // bound is twice that of the direct matrix comparisons below.
    expect_near(numbers("mat4.mult_vec4(mat4.from_quat(quat.from_axisangle(" + axis + ", " + rad + ")), " + vs + ")"),
                moved, 2e-6, "quat path " + what);
    expect_near(numbers("mat4.from_axisangle(" + axis + ", " + rad + ")"), as_vector(want), 1e-6, "mat4 " + what);
    std::vector<double> m3;
    // The upper left 3 × 3 part, taken column by column to match the order of a mat3.
    for (int c = 0; c < 3; c++)
      for (int row = 0; row < 3; row++) m3.push_back(want[row + 4 * c]);
    expect_near(numbers("mat3.from_axisangle(" + axis + ", " + rad + ")"), m3, 1e-6, "mat3 " + what);
    expect_near(numbers("mat3.from_quat(quat.from_axisangle(" + axis + ", " + rad + "))"), m3, 1e-6, "mat3 quat " + what);
    // transform_axisangle returns three components, so w is dropped here. The quaternion path
    // above needs all four and has to come before this.
    moved.pop_back();
    expect_near(numbers("vec3.transform_axisangle({0.3, -1.2, 2.5}, " + number_text(r.degrees) + ", " + axis + ")"),
                moved, 2e-6, "transform_axisangle " + what);
    // The matrix of a rotation gives the rotation back (up to the sign of q).
    EXPECT_EQ(show("(function() local q = quat.from_axisangle(" + axis + ", " + rad +
                   ") local p = quat.from_mat4(mat4.from_quat(q)) "
                   "local d = math.abs(quat.dot(p, q)) return d > 0.999999 and d < 1.000001, "
                   "math.abs(quat.dot(quat.from_mat3(mat3.from_quat(q)), q)) > 0.999999 end)()"),
              "true true")
        << what;
  }
  // A zero axis is no rotation.
  EXPECT_EQ(show("mat4.from_axisangle({0, 0, 0}, 1)"), "{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}");
  // The quaternion for no rotation has w = 1, not all zeros, so the result can still be multiplied
  // with others.
  EXPECT_EQ(show("quat.from_axisangle({0, 0, 0}, 1)"), "{1, 0, 0, 0}");
}

TEST_F(MathModules, QuaternionProductsComposeLikeMatrixProducts) {
  const char *pairs[][2] = {
      {"quat.from_axisangle({0, 0, 1}, 0.7)", "quat.from_axisangle({1, 0, 0}, 1.1)"},
      {"quat.from_euler({10, 20, 30})", "quat.from_euler({-40, 5, 75})"},
      {"quat.normalize({0.3, -0.2, 0.9, 0.1})", "quat.from_axisangle({1, 1, 0}, -2)"},
  };
  for (const auto &p : pairs) {
    std::string a = p[0], b = p[1];
    // The product keeps its order through the conversion: a · b as quaternions is A · B as
    // matrices, so b acts on a vector first in both.
    expect_near(numbers("mat4.from_quat(quat.mult(" + a + ", " + b + "))"),
                numbers("mat4.mult(mat4.from_quat(" + a + "), mat4.from_quat(" + b + "))"), 1e-6, a + " * " + b);
  }
  // from_euler(e) is qy(e2)·qx(e1)·qz(e3), angles in degrees.
  const double e[][3] = {{10, 20, 30}, {-40, 5, 75}, {90, 90, 0}, {0, -120, 45}};
  for (const auto &x : e) {
    auto rad = [](double d) { return number_text(d * std::numbers::pi / 180); };
    // Read from right to left this turns about z first, then x, then y, so the indexes run x[1],
    // x[0], x[2]. The zeros in the angle sets leave single factors at identity, while the first
    // two sets use all three angles.
    std::string product = "quat.mult(quat.mult(quat.from_axisangle({0, 1, 0}, " + rad(x[1]) +
                          "), quat.from_axisangle({1, 0, 0}, " + rad(x[0]) + ")), quat.from_axisangle({0, 0, 1}, " +
                          rad(x[2]) + "))";
    std::string euler = "quat.from_euler({" + number_text(x[0]) + ", " + number_text(x[1]) + ", " + number_text(x[2]) + "})";
    // The four components are compared as they are, so from_euler has to give the product's sign
    // too, not merely the same rotation.
    expect_near(numbers(euler), numbers(product), 1e-6, euler);
    // and its first matrix column is x_axis
    std::vector<double> m = numbers("mat4.from_quat(" + euler + ")");
    // Elements 0 to 2 of the column-major matrix are its first column, the image of the x axis.
    expect_near(numbers("quat.x_axis(" + euler + ")"), {m[0], m[1], m[2]}, 1e-6, euler);
  }
}

TEST_F(MathModules, SlerpTakesTheShortArcAtUnitLength) {
  // The parameter comes first. Halfway to a 90 degree turn is 45 degrees, and quaternions hold
  // half the angle, hence cos and sin of π/8. The second case reaches the same point as a quarter
  // of a half turn. The pair that differs by 0.0001 probes nearly equal ends, where dividing by
  // the sine of the angle between them would lose precision, and two zero quaternions have to give
  // zeros instead of NaN.
  const struct {
    const char *expr;
    std::vector<double> want;
  } cases[] = {
      {"quat.slerp(0.5, {1, 0, 0, 0}, quat.from_axisangle({0, 0, 1}, math.pi / 2))",
       {std::cos(std::numbers::pi / 8), 0, 0, std::sin(std::numbers::pi / 8)}},
      {"quat.slerp(0.25, {1, 0, 0, 0}, {0, 0, 0, 1})",
       {std::cos(std::numbers::pi / 8), 0, 0, std::sin(std::numbers::pi / 8)}},
      {"quat.slerp(0, {1, 0, 0, 0}, {0, 1, 0, 0})", {1, 0, 0, 0}},
      {"quat.slerp(1, {1, 0, 0, 0}, {0, 1, 0, 0})", {0, 1, 0, 0}},
      // -b is the same rotation as b: the way to it is short.
      {"quat.slerp(0.5, {1, 0, 0, 0}, {-0.7071067811865476, 0, -0.7071067811865476, 0})",
       {std::cos(std::numbers::pi / 8), 0, std::sin(std::numbers::pi / 8), 0}},
      // Non-unit ends interpolate their directions.
      {"quat.slerp(0.5, {2, 0, 0, 0}, {0, 0, 0, 3})", {std::sqrt(0.5), 0, 0, std::sqrt(0.5)}},
      {"quat.slerp(0.5, {1, 0, 0, 0}, {1, 0, 0, 0.0001})", {1, 0, 0, 0.00005}},
      {"quat.slerp(0.5, {0, 0, 0, 0}, {0, 0, 0, 0})", {0, 0, 0, 0}},
  };
  // The sign matters in this comparison: toward -b the result stays on the side of the first
  // quaternion, with a positive w.
  for (const auto &c : cases) expect_near(numbers(c.expr), c.want, 1e-6, c.expr);
}

// ---- matrices --------------------------------------------------------------------------

TEST_F(MathModules, ProductsInverseAndDeterminant) {
  // Stored by columns, so 5, -6, 7 is the translation and the bottom row is 0, 0, 0, 1.
  const mat a = {2, 0.5, -1, 0, 1, 3, 0.25, 0, -2, 1, 4, 0, 5, -6, 7, 1};
  // Good for the product, but its columns are evenly spaced and so dependent; further down it
  // serves as a singular matrix.
  const mat b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The largest entry of the product is 162.5, where neighbouring singles lie about 1.5e-5 apart,
  // so this bound is looser than the others.
  expect_near(numbers("mat4.mult(" + lua_table(a) + ", " + lua_table(b) + ")"), as_vector(mult(a, b)), 1e-4, "a·b");
  expect_near(numbers("mat4.mult_vec4(" + lua_table(a) + ", {1, 2, 3, 1})"), mult_vec(a, {1, 2, 3, 1}), 1e-5, "a·v");
  // Besides the affine matrix a, the set has one with a full bottom row, one whose first diagonal
  // entries are zero, so that plain elimination would have to swap rows, and a projection with a
  // zero in its last corner.
  const mat invertible[] = {
      a,
      {4, 1, 2, 0.5, 1, 3, 0, 1, 2, 0, 5, 1, 0.5, 1, 1, 6},
      from_rows({{0, 0, 1, 3}, {1, 0, 0, -2}, {0, 2, 0, 1}, {0, 0, 0, 1}}),
      gl_frustum(-1, 1, -0.75, 0.75, 1, 100),
  };
  for (const mat &m : invertible) {
    std::string t = lua_table(m);
    // Checked on both sides, since a rounding error can show up in one order of the product more
    // than in the other.
    expect_near(numbers("mat4.mult(mat4.get_inverse(" + t + "), " + t + ")"), identity4, 2e-6, "inverse · " + t);
    expect_near(numbers("mat4.mult(" + t + ", mat4.get_inverse(" + t + "))"), identity4, 2e-6, t + " · inverse");
  }
  // Singular matrices invert to the identity; so does one with NaN.
  EXPECT_EQ(show("mat4.get_inverse(" + lua_table(b) + ")"), show("mat4.from_axisangle({0, 0, 0}, 0)"));
  // An empty table reads as a matrix of zeros, which has no inverse.
  EXPECT_EQ(show("mat4.get_inverse({})"), show("mat4.from_axisangle({0, 0, 0}, 0)"));
  EXPECT_EQ(show("mat4.get_inverse({0/0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})"),
            show("mat4.from_axisangle({0, 0, 0}, 0)"));
  // The second column is twice the first, so the determinant is 0.
  EXPECT_EQ(show("mat3.get_inverse({1, 2, 3, 2, 4, 6, 0, 1, 0})"), "{1, 0, 0, 0, 1, 0, 0, 0, 1}");

  const char *m3 = "{2, 1, 0, -1, 3, 2, 0.5, 0, 4}";
  expect_near(numbers(std::string("mat3.mult(mat3.get_inverse(") + m3 + "), " + m3 + ")"), identity3, 1e-6, "mat3 inverse");
  // Two cases fix the conventions. Multiplying on the right by a matrix that swaps two axes swaps
  // the columns of the left factor, giving {1, 2, 3, 7, 8, 9, 4, 5, 6}. mult_vec3 of {0, 1, 0}
  // gives column 1, {4, 5, 6}, whereas vec3.mult_mat3 works with the rows.
  expect_cases(*this, {
                          {"mat3.determinant({1, 0, 0, 0, 1, 0, 0, 0, 1})", "1"},
                          {"mat3.determinant({2, 0, 0, 0, 3, 0, 0, 0, 4})", "24"},
                          {"mat3.determinant({0, 1, 0, 1, 0, 0, 0, 0, 1})", "-1"},
                          {"mat3.determinant({1, 2, 3, 4, 5, 6, 7, 8, 9})", "0"},
                          {"mat3.determinant({0.1, 0, 0, 0, 1, 0, 0, 0, 1})", "0.10000000149011612"},
                          {"mat3.mult({1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 0, 0, 0, 0, 1, 0, 1, 0})", "{1, 2, 3, 7, 8, 9, 4, 5, 6}"},
                          {"mat3.mult_vec3({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 0})", "{4, 5, 6}"},
                          {"mat3.add({1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1})", "{2, 3, 4, 5, 6, 7, 8, 9, 10}"},
                          {"mat3.accum_sub({1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1})", "{0, 1, 2, 3, 4, 5, 6, 7, 8}"},
                          {"mat3.accum_scale({1, 2, 3, 4, 5, 6, 7, 8, 9}, -1)", "{-1, -2, -3, -4, -5, -6, -7, -8, -9}"},
                          {"mat3.get_transpose({1, 2, 3, 4, 5, 6, 7, 8, 9})", "{1, 4, 7, 2, 5, 8, 3, 6, 9}"},
                      });
  // The rotation-and-translation inverse agrees with the general one.
  std::string rt = "(function() local m = mat4.from_axisangle({1, 2, 2}, 0.8) mat4.set_translation(m, {3, -4, 5}) return m end)()";
  // Compared just for a rotation with a translation; nothing here covers get_inverse_rot_trans on
  // a scaled matrix. The text in rt wraps a function because set_translation returns nothing and
  // so cannot stand inside an expression.
  expect_near(numbers("mat4.get_inverse_rot_trans(" + rt + ")"), numbers("mat4.get_inverse(" + rt + ")"), 1e-6, "rot_trans");
}

TEST_F(MathModules, ScaleIsTheLengthOfTheAxes) {
  // set_scale replaces the length of each axis rather than multiplying it. get_scale returns
  // lengths, so the -4 set here comes back as 4. The results are taken after all changes to r,
  // except s, which was read before.
  const char *code = R"(
    local r = mat4.from_axisangle({0, 1, 0}, 0.5)
    mat4.set_translation(r, {1, 2, 3})
    local s = mat4.get_scale(r)
    mat4.set_scale(r, {2, 3, -4})
    local z = {}
    mat4.set_scale(z, {5, 6, 7})
    return s, mat4.get_scale(r), mat4.get_translation(r), z
  )";
  std::string err = run(code);
  // Fatal on failure, because the checks below read the four results by stack position.
  ASSERT_EQ(err, "");
  // Like numbers, but for any stack slot, since four results are on the stack at once. All its
  // calls have to come before the numbers call at the end of this test, which clears the stack.
  auto get = [&](int idx) {
    std::vector<double> v;
    for (int i = 1; i <= (int)lua_objlen(L, idx); i++) {
      lua_rawgeti(L, idx, i);
      v.push_back(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    return v;
  };
  expect_near(get(1), {1, 1, 1}, 1e-6, "scale of a rotation");
  expect_near(get(2), {2, 3, 4}, 1e-6, "scale after set_scale");
  expect_near(get(3), {1, 2, 3}, 0, "translation kept");
  // The empty table is filled up to sixteen elements, with the scale on the diagonal and the last
  // corner left at 0, not 1.
  expect_near(get(4), {5, 0, 0, 0, 0, 6, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0}, 0, "zero axes take the scale along their own axis");
  // set_scale keeps the rotation: the scaled x axis still points where the rotated one did.
  expect_near(numbers("(function() local m = mat4.from_axisangle({0, 0, 1}, math.pi / 2) "
                      "mat4.set_scale(m, {2, 1, 1}) return mat4.get_col(m, 0) end)()"),
              {0, 2, 0, 0}, 1e-6, "rotated axis scaled");
}

TEST_F(MathModules, FromUvTurnsUOntoV) {
  // Lengths differ on purpose of the check: just the directions count. The last two pairs point in
  // opposite directions, where u × v is zero and gives no axis to turn about, so another axis has
  // to be found.
  const char *pairs[][2] = {
      {"{1, 0, 0}", "{0, 1, 0}"}, {"{1, 2, 3}", "{-2, 0.5, 1}"}, {"{0, 0, 5}", "{0, 0, -2}"}, {"{3, 0, 0}", "{-1, 0, 0}"}};
  for (const auto &p : pairs) {
    std::string u = p[0], v = p[1];
    expect_near(numbers("mat3.mult_vec3(mat3.from_uv(" + u + ", " + v + "), vec3.normalize(" + u + "))"),
                numbers("vec3.normalize(" + v + ")"), 1e-6, u + " onto " + v);
    // Turning u onto v is not enough by itself: for opposite vectors a mirror would do that too,
    // but its determinant is -1.
    expect_near(numbers("mat3.determinant(mat3.from_uv(" + u + ", " + v + "))"), {1}, 1e-6, u + " " + v + " is a rotation");
    // Tolerance 0: both modules have to give the same floats for the upper left 3 × 3 part.
    expect_near(numbers("mat3.from_mat4(mat4.from_uv(" + u + ", " + v + "))"), numbers("mat3.from_uv(" + u + ", " + v + ")"),
                0, "mat4 and mat3 agree");
  }
  // The axis is u × v: a vector along it stays put.
  expect_near(numbers("mat3.mult_vec3(mat3.from_uv({1, 0, 0}, {0, 1, 0}), {0, 0, 1})"), {0, 0, 1}, 1e-7, "axis");
  // The vectors are parallel, so there is nothing to turn; the zero vector in the next check has
  // no direction and gives the identity as well.
  EXPECT_EQ(show("mat3.from_uv({1, 0, 0}, {2, 0, 0})"), "{1, 0, 0, 0, 1, 0, 0, 0, 1}");
  EXPECT_EQ(show("mat3.from_uv({0, 0, 0}, {2, 0, 0})"), "{1, 0, 0, 0, 1, 0, 0, 0, 1}");
}

TEST_F(MathModules, ProjectionsAndLookAtFollowOpenGL) {
  const struct {
    double fovy, aspect, n, f;
  } persp[] = {{60, 4.0 / 3, 0.1, 100}, {90, 1, 1, 10}, {30, 0.5, 2, 3}};
  for (const auto &p : persp) {
    std::string call = "mat4.perspective(" + number_text(p.fovy) + ", " + number_text(p.aspect) + ", " +
                       number_text(p.n) + ", " + number_text(p.f) + ")";
    mat want = glu_perspective(p.fovy, p.aspect, p.n, p.f);
    std::vector<double> got = numbers(call);
    // The bound is 1e-6 up to magnitude 1 and grows with the entry beyond that. The last case has
    // 2 * 3 * 2 / (2 - 3) = -12, which allows 1.2e-5.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << call << " " << i;
  }
  // The third volume has its bottom above its top and a negative near distance, as used for
  // drawing in pixels.
  const double volumes[][6] = {{-1, 1, -1, 1, 1, 10}, {-2, 3, -0.5, 1.5, 0.5, 50}, {0, 640, 480, 0, -1, 1}};
  for (const auto &v : volumes) {
    std::string args;
    for (int i = 0; i < 6; i++) args += (i ? ", " : "") + number_text(v[i]);
    expect_near(numbers("mat4.ortho(" + args + ")"), as_vector(gl_ortho(v[0], v[1], v[2], v[3], v[4], v[5])), 1e-6,
                "ortho " + args);
    // A frustum needs a positive near distance, so the pixel volume with near = -1 goes through
    // ortho alone.
    if (v[4] > 0)
      expect_near(numbers("mat4.frustum(" + args + ")"), as_vector(gl_frustum(v[0], v[1], v[2], v[3], v[4], v[5])), 1e-5,
                  "frustum " + args);
  }
  // The up vectors need not be perpendicular to the view or of unit length: one is (0, 1, 0.3),
  // another (0, 0, 2). None is parallel to its view, which keeps the lengths in glu_look_at above
  // zero.
  const struct {
    double eye[3], center[3], up[3];
  } views[] = {{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}}, {{3, 4, -2}, {1, 0, 1}, {0, 1, 0.3}}, {{1, 1, 1}, {0, 0, 0}, {0, 0, 2}}};
  for (const auto &v : views) {
    auto t = [](const double(&x)[3]) {
      return std::string("{") + number_text(x[0]) + ", " + number_text(x[1]) + ", " + number_text(x[2]) + "}";
    };
    std::string call = "mat4.look_at(" + t(v.eye) + ", " + t(v.center) + ", " + t(v.up) + ")";
    expect_near(numbers(call), as_vector(glu_look_at(v.eye, v.center, v.up)), 2e-6, call);
  }
  // Volumes OpenGL refuses give the identity; a degenerate view gives no NaN.
  const char *refused[] = {"mat4.ortho(1, 1, 0, 1, 0, 1)", "mat4.frustum(-1, 1, -1, 1, 0, 10)",
                           "mat4.frustum(-1, 1, -1, 1, 1, 1)", "mat4.perspective(0, 1, 1, 10)",
                           "mat4.perspective(60, 0, 1, 10)", "mat4.perspective(60, 1, 5, 5)"};
  // Each entry breaks one condition: no width, near at 0, near equal to far, no opening angle, no
  // aspect, near equal to far again. The identity has to come back exactly.
  for (const char *r : refused) expect_near(numbers(r), identity4, 0, r);
  // A NaN is the one value that differs from itself, so x ~= x finds it. Here eye and center
  // coincide and up is zero, so no direction is defined.
  EXPECT_EQ(show("(function() for _, x in ipairs(mat4.look_at({1, 1, 1}, {1, 1, 1}, {0, 0, 0})) do "
                 "if x ~= x then return 'nan' end end return 'finite' end)()"),
            "'finite'");
}

// The same builders against the OpenGL implementation itself, where a context can be had.
TEST_F(MathModules, BuildersMatchTheGLMatrixStack) {
  std::string why;
  // Without a context the test is skipped with the reason, not failed; the formulas above still
  // cover the builders in that case.
  if (!make_gl_test_context_current(&why)) GTEST_SKIP() << why;
  reset_gl_test_state();
  // The lambdas capture nothing, so they convert to plain function pointers. Each Lua text and its
  // GL call have to carry the same numbers; the angle is the one difference, as glRotated takes
  // degrees.
  const struct {
    std::string lua;
    void (*gl)();
  } cases[] = {
      {"mat4.perspective(50, 1.5, 0.5, 80)", [] { gluPerspective(50, 1.5, 0.5, 80); }},
      {"mat4.frustum(-1, 2, -0.5, 1, 0.5, 20)", [] { glFrustum(-1, 2, -0.5, 1, 0.5, 20); }},
      {"mat4.ortho(-3, 2, -1, 4, -5, 7)", [] { glOrtho(-3, 2, -1, 4, -5, 7); }},
      {"mat4.look_at({2, 3, 4}, {0, 1, -1}, {0.2, 1, 0})", [] { gluLookAt(2, 3, 4, 0, 1, -1, 0.2, 1, 0); }},
      {"mat4.from_axisangle({1, -2, 0.5}, 40 * math.pi / 180)", [] { glRotated(40, 1, -2, 0.5); }},
      {"mat4.from_quat(quat.from_axisangle({1, -2, 0.5}, 40 * math.pi / 180))", [] { glRotated(40, 1, -2, 0.5); }},
  };
  for (const auto &c : cases) {
    // Projections go through the modelview stack as well, because just the resulting matrix is of
    // interest. The identity has to be loaded each time, since these GL calls multiply the current
    // matrix instead of replacing it.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    c.gl();
    GLfloat m[16];
    // OpenGL returns the matrix column by column, the order of the module's tables, so the
    // elements compare index by index.
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    std::vector<double> want(m, m + 16);
    std::vector<double> got = numbers(c.lua);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 2e-6 * std::max(1.0, std::fabs(want[i]))) << c.lua << " " << i;
  }
  // Leaves the modelview matrix neutral for whatever uses the context next.
  glLoadIdentity();
  // A GL call with invalid arguments leaves the matrix alone and sets an error, so this confirms
  // that the reference matrices came from accepted calls.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---- printing --------------------------------------------------------------------------

TEST_F(MathModules, PrintPostsOneLinePerRow) {
  std::vector<std::string> lines;
  // Collects the lines in order. The sink refers to the local vector and is taken down again
  // before any check runs.
  auto old = tavo::set_console_sink([&](tavo::console_level, const std::string &line) { lines.push_back(line); });
  std::string r4 = results("return mat4.print({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})");
  std::string r3 = results("return mat3.print({1, 2, 3, 4, 5, 6, 7, 8, 9})");
  // Missing elements count as 0. Elements 1 and 2 both lie in column 0, so -2 opens the second
  // printed row instead of following 0.1 in the first.
  std::string rs = results("return mat3.print({0.1, -2})");
  tavo::set_console_sink(old);
  // Empty text means neither a result nor an error, since an error would start with "error: ".
  EXPECT_EQ(r4, "");
  EXPECT_EQ(r3, "");
  EXPECT_EQ(rs, "");
  const std::vector<std::string> want = {
      "1.000000 5.000000 9.000000 13.000000",
      "2.000000 6.000000 10.000000 14.000000",
      "3.000000 7.000000 11.000000 15.000000",
      "4.000000 8.000000 12.000000 16.000000",
      "1.000000 4.000000 7.000000",
      "2.000000 5.000000 8.000000",
      "3.000000 6.000000 9.000000",
      "0.100000 0.000000 0.000000",
      "-2.000000 0.000000 0.000000",
      "0.000000 0.000000 0.000000",
  };
  // Comparing the whole list also catches an extra, missing or misplaced line, such as a heading
  // or a blank between matrices.
  EXPECT_EQ(lines, want);
}

// LuaJIT builds give the small vector operations Lua forms; Lua 5.1 builds keep the native
// functions. Either way every argument list gives what the native function gives: the
// same numbers to the last bit, the same error text at the same position.
TEST_F(MathModules, VectorOperationsGiveWhatTheNativeFunctionsGive) {
  // The fixture's state was set up by open_math_modules; the second one below calls each module's
  // opener directly and so supplies the reference results.
  lua_State *forms = L;
  lua_State *native = luaL_newstate();
  luaL_openlibs(native);
  for (int (*open)(lua_State *) : {open_vec2_module, open_vec3_module, open_vec4_module, open_quat_module,
                                   open_mat3_module, open_mat4_module})
    open(native);
  lua_settop(native, 0);
  // Checked against debug.getinfo below, so the test fails if the fixture's functions are not of
  // the expected kind and two equal sets would be compared.
  const char *kind = fast_form_kind;
  std::vector<std::string> exprs;
  for (const auto &c : argument_error_cases) exprs.push_back(c.expr);
  // The first rows stress rounding to single precision: 1e-40 is below the normal range, 16777217
  // is 2^24 + 1 and has no exact single, and 3e39 overflows to infinity. The two metatables reveal
  // access that is not raw, one by supplying 5s and the other by raising an error.
  const char *tables[] = {
      "{1, 2, 3, 4}", "{0.1, 0.2, 0.3, 0.7}", "{1e-40, -0.0, 16777217, 3e38}", "{3e38 * 10, -1e39, 0/0, 1}",
      "{1, 2}", "{}", "{'1', 2, 3, 4}", "{1, 'x', 3, 4}", "{1, nil, 3, 4}", "{1, 2, {}, 4}",
      "setmetatable({}, {__index = function() return 5 end})", "setmetatable({1, 2, 3, 4}, {__index = error})",
      "'1'", "5", "nil", "true"};
  // 1e-46 is nonzero as a double but rounds to 0 as a single, so a division shows at which point
  // the rounding takes place.
  const char *scalars[] = {"2", "0.1", "0", "-0.0", "1e-46", "3e38 * 10", "0/0", "'2'", "'x'", "{}", "nil"};
  for (const char *m : {"vec2", "vec3", "vec4"}) {
    for (const char *op : {"add", "sub", "mult", "scale", "div", "dot"}) {
      std::string f = std::string(m) + "." + op;
      ASSERT_EQ(results("return debug.getinfo(" + f + ").what"), std::string("'") + kind + "'") << f;
      // Converting to std::string makes this compare the text; two char pointers would compare
      // addresses.
      bool with_number = op == std::string("scale") || op == std::string("div");
      for (const char *a : tables) {
        if (with_number)
          for (const char *k : scalars) exprs.push_back(f + "(" + a + ", " + k + ")");
        else
          for (const char *b : tables) exprs.push_back(f + "(" + a + ", " + b + ")");
      }
      exprs.push_back(f + "()");
      // A surplus argument has to be ignored by both kinds of function.
      exprs.push_back(f + "({1, 2, 3, 4}, {4, 3, 2, 1}, 'extra')");
    }
  }
  int errors = 0;
  for (const std::string &e : exprs) {
    // The helpers follow L, so switching it runs the same expression in the other state. Comparing
    // text lets a NaN match a NaN and still tells -0 from 0.
    L = forms;
    std::string got = show(e);
    L = native;
    std::string want = show(e);
    EXPECT_EQ(got, want) << e;
    if (want.rfind("error: ", 0) == 0) {
      // An expression that raises an error would end the loop below in its first pass, so it is
      // counted and left out of the repeat.
      errors++;
      continue;
    }
    // Again from a loop hot enough for LuaJIT to compile it.
    L = forms;
    // The assignment keeps the last pass's value, so the result of the repeated runs has to print
    // the same as the single native call.
    EXPECT_EQ(results("local r for i = 1, 200 do r = " + e + " end return r"), want) << e << " in a loop";
  }
  // Has to happen before native is closed: TearDown closes L, which would otherwise still be the
  // native state.
  L = forms;
  // Both kinds of outcome were compared.
  EXPECT_GT(errors, 0);
  EXPECT_LT(errors, (int)exprs.size());
  lua_close(native);
}

} // namespace
