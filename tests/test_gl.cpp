// test_gl.cpp: the gl module on a bare Lua state with a real OpenGL context: enumerant
// lookups, masks, table readers, the state-setting calls and the vertex-style calls.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "host/zek_gl.h"
#include "support/gl_lua_test.h"
#include "support/gl_test_context.h"
#include "support/lua_text.h"

// Drives the gl module by running short Lua chunks and then asks OpenGL itself what came of them,
// through state queries, pixel reads or feedback mode. A chunk's result is its error text, with
// the empty string for success, so one table of cases can hold calls that work and calls that are
// refused. The fixtures build on each other: evaluating and querying first, then points in
// feedback mode, then a comparison of two Lua states. They share one OpenGL context, whose error
// flag stays set until read, so expected errors are read at once. This getter is weak: its address
// is null when nothing defines it.
extern "C" t_zek_gl_proctable *_zek_gl_get_proctable(void) __attribute__((weak));

namespace {

// Adds ways to evaluate a Lua expression and to read state straight from OpenGL, so that a
// binding's effect is judged without going through another binding. A pushed value stays on the
// Lua stack until the test removes it.
class GlTest : public GlLuaTest {
protected:
  // Pushes the value of a Lua expression.
  void push(const std::string &expr) {
    // The "return " prefix turns the expression into a chunk, whose results luaL_dostring leaves
    // on the stack. On failure the message lies there instead and goes into the report. A failed
    // ASSERT leaves only this helper, so the calling test still runs on.
    ASSERT_EQ(luaL_dostring(L, ("return " + expr).c_str()), 0) << lua_tostring(L, -1);
  }

  uint32_t enum_of(const std::string &expr) {
    push(expr);
    // Reads the value on top of the stack without owning it; the pop below removes it. Anything
    // the lookup itself left behind would therefore show up in a later check that the stack is
    // empty.
    uint32_t value = enum_from_arg(L, -1);
    lua_pop(L, 1);
    return value;
  }

  std::vector<float> floats(GLenum pname, int n) {
    // glGet writes as many values as the state has, whatever n says, so there is room for 16, a
    // whole matrix. The filler -99 makes an entry that OpenGL did not write stand out. Cutting to
    // n afterwards lets the result be compared with a list of just the wanted length; n must not
    // pass 16.
    std::vector<float> v(16, -99.0f);
    glGetFloatv(pname, v.data());
    v.resize(n);
    return v;
  }

  std::vector<int> ints(GLenum pname, int n) {
    // Sixteen entries for the same reason as in floats(): a query for one value may write several,
    // as GL_VIEWPORT writes four even if n is 1.
    std::vector<int> v(16, -99);
    glGetIntegerv(pname, v.data());
    v.resize(n);
    return v;
  }
};

void expect_near(const std::vector<float> &got, const std::vector<float> &want, const std::string &what) {
  // The loop indexes got by the length of want, so a shorter got has to end the helper here. The
  // tolerance of 1e-5 is absolute and allows for values such as 0.1 that a float cannot hold
  // exactly.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}

// --- The enumerant table -----------------------------------------------------------------

TEST(GlEnumTable, HasItsRowsInOrderWithOneNameEach) {
  // The table ends at a row without a name, so the loop counts up to that row and leaves it out.
  // The two sets then drop repeats, which is how the row count can be set against distinct names
  // and distinct values.
  int rows = 0;
  std::set<std::string> names;
  std::set<uint32_t> values;
  while (gl_enum_table[rows].name) {
    names.insert(gl_enum_table[rows].name);
    values.insert(gl_enum_table[rows].value);
    rows++;
  }
  EXPECT_EQ(rows, 838);
  EXPECT_EQ(names.size(), 838u);
  // 838 rows with 838 names means no name occurs twice, while 796 values means that 42 rows repeat
  // a value of an earlier row. Which name such a value gives back is settled by the test of
  // enum_name below.
  EXPECT_EQ(values.size(), 796u);

  // The first row of each group, and the last row.
  const std::map<int, const char *> firsts = {
      {1, "VERSION_1_1"}, {6, "ACCUM"}, {441, "CLIENT_ALL_ATTRIB_BITS"}, {442, "POLYGON_OFFSET_FACTOR"},
      {533, "BGR"}, {647, "ALIASED_LINE_WIDTH_RANGE"}, {648, "TEXTURE0"}, {746, "MULTISAMPLE_BIT"},
      {747, "DEPTH_COMPONENT16"}, {755, "QUERY_COUNTER_BITS"}, {760, "FOG_COORD"}, {797, "ARRAY_BUFFER"},
      {808, "FOG_COORD_ARRAY_BUFFER_BINDING"}, {828, "TEXTURE_RECTANGLE_ARB"}, {832, "POINT_SPRITE"},
      {837, "VERTEX_PROGRAM_POINT_SIZE"}, {838, "FOG_COORDINATE_ARRAY_BUFFER_BINDING"}};
  // The rows in the list count from 1, hence the subtraction: row 838 is index 837, the last one
  // before the terminator. A row put in or taken out shifts the rows after it and shows up here by
  // its number.
  for (const auto &[row, name] : firsts) EXPECT_STREQ(gl_enum_table[row - 1].name, name) << "row " << row;
}

// The rows carry the headers' GL_ values, which the compiler checks; what is left to see is the
// one row that keeps a value of its own, and the names the table leaves out.
TEST(GlEnumTable, KeepsItsOwnAllAttribBitsAndLeavesNamesOut) {
  std::map<std::string, uint32_t> table;
  for (const gl_enum_row *row = gl_enum_table; row->name; row++) table[row->name] = row->value;
  // count() comes first because operator[] on the map would add a missing name with the value 0
  // and so hide that the row is gone.
  ASSERT_TRUE(table.count("ALL_ATTRIB_BITS"));
  EXPECT_EQ(table["ALL_ATTRIB_BITS"], 0x000FFFFFu);
  EXPECT_NE(table["ALL_ATTRIB_BITS"], (uint32_t)GL_ALL_ATTRIB_BITS);
  // TEXTURE12 is a gap within a run: the lookup cases below find TEXTURE11 and TEXTURE13 but not
  // this one. Filling the gap would change what scripts see, and the row counts above as well.
  EXPECT_FALSE(table.count("TEXTURE12"));
  EXPECT_FALSE(table.count("SRC2_RGB"));
}

// --- Lookups -----------------------------------------------------------------------------

TEST_F(GlTest, EnumFromArgLooksUpWholeStringsAndTruncatesNumbers) {
  // Text has to match a name exactly, so a prefix, another case, a trailing space or zero byte,
  // joined names and numeric text all give UNKNOWN_ENUM. Numbers drop their fraction and keep the
  // low 32 bits: 4294967296 + 5 gives 5. As a result -2 and 4294967294 cannot be told from an
  // unknown name. Values that are neither text nor number give 0, so callers have to test the type
  // themselves.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"'DEPTH_TEST'", 0x0B71},
      {"'GL_DEPTH_TEST'", UNKNOWN_ENUM},
      {"'depth_test'", UNKNOWN_ENUM},
      {"'DEPTH_TEST '", UNKNOWN_ENUM},
      {"'COLOR_BUFFER_BIT,DEPTH_BUFFER_BIT'", UNKNOWN_ENUM},
      {"'COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT'", UNKNOWN_ENUM},
      {"'3042'", UNKNOWN_ENUM},
      {"'DEPTH_TEST\\0'", UNKNOWN_ENUM},
      {"''", UNKNOWN_ENUM},
      {"string.rep('A', 100)", UNKNOWN_ENUM},
      {"'FOG_COORDINATE_ARRAY_BUFFER_BINDIN' .. 'G'", 0x889D},
      {"3042", 3042},
      {"3042.9", 3042},
      {"-3042.9", (uint32_t)-3042},
      {"-1", 0xFFFFFFFF},
      {"-2", UNKNOWN_ENUM},
      {"4294967294", UNKNOWN_ENUM},
      {"4294967296 + 5", 5},
      {"'TEXTURE12'", UNKNOWN_ENUM},
      {"'SRC2_RGB'", UNKNOWN_ENUM},
      {"'TEXTURE11'", 0x84CB},
      {"'TEXTURE13'", 0x84CD},
      {"'CLIENT_ALL_ATTRIB_BITS'", 0xFFFFFFFF},
      {"'FOG_COORDINATE_ARRAY_BUFFER_BINDING'", 0x889D},
      {"nil", 0},
      {"{}", 0},
      {"true", 0},
  };
  for (const auto &[expr, want] : cases) EXPECT_EQ(enum_of(expr), want) << expr;
  // Each lookup, found or not, must have left the stack as it was.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GlTest, EnumNameGivesTheLastRowOfASharedValue) {
  // Where rows share a value, the later row wins: 0x889D stands in row 808 as
  // FOG_COORD_ARRAY_BUFFER_BINDING and in row 838 as FOG_COORDINATE_ARRAY_BUFFER_BINDING, and the
  // latter comes back. Reordering the table would thus change the names given to scripts.
  // 0xFFFFFFFF gives null although CLIENT_ALL_ATTRIB_BITS has that value; the reverse table holds
  // it under -1.
  const std::vector<std::pair<uint32_t, const char *>> cases = {
      {0, "NO_ERROR"}, {1, "CLIENT_PIXEL_STORE_BIT"}, {2, "CLIENT_VERTEX_ARRAY_BIT"}, {4, "TRIANGLES"},
      {8, "QUAD_STRIP"}, {0x100, "DEPTH_BUFFER_BIT"}, {0x200, "ACCUM_BUFFER_BIT"}, {0x400, "FRONT_LEFT"},
      {0x800, "EXP"}, {0x1000, "TEXTURE_WIDTH"}, {0x2000, "S"}, {0x4000, "LIGHT0"},
      {0x0B12, "SMOOTH_POINT_SIZE_RANGE"}, {0x0B13, "SMOOTH_POINT_SIZE_GRANULARITY"},
      {0x0B22, "SMOOTH_LINE_WIDTH_RANGE"}, {0x0B23, "SMOOTH_LINE_WIDTH_GRANULARITY"},
      {0x0BF1, "INDEX_LOGIC_OP"}, {0x1003, "TEXTURE_INTERNAL_FORMAT"}, {0x8451, "FOG_COORDINATE"},
      {0x8453, "CURRENT_FOG_COORDINATE"}, {0x8454, "FOG_COORDINATE_ARRAY_TYPE"},
      {0x8455, "FOG_COORDINATE_ARRAY_STRIDE"}, {0x8456, "FOG_COORDINATE_ARRAY_POINTER"},
      {0x8457, "FOG_COORDINATE_ARRAY"}, {0x8580, "SOURCE0_RGB"}, {0x8581, "SOURCE1_RGB"},
      {0x8588, "SOURCE0_ALPHA"}, {0x8589, "SOURCE1_ALPHA"}, {0x858A, "SOURCE2_ALPHA"},
      {0x889D, "FOG_COORDINATE_ARRAY_BUFFER_BINDING"}, {0x0B71, "DEPTH_TEST"}, {0x000FFFFF, "ALL_ATTRIB_BITS"},
      {0x20000000, "MULTISAMPLE_BIT"}, {0x1234, nullptr}, {0xFFFFFFFF, nullptr}, {UNKNOWN_ENUM, nullptr},
  };
  for (const auto &[value, want] : cases) {
    const char *got = enum_name(L, value);
    if (want)
      EXPECT_STREQ(got, want) << std::hex << value;
    else
      EXPECT_EQ(got, nullptr) << std::hex << value;
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

// The registered functions of the module, part by part.
int registered_gl_functions() {
  // Two nested lists are walked: the outer one ends at a null pointer, and each part ends at an
  // entry without a name. A name registered in two parts is counted twice here but is one key in
  // the Lua table, which is how the registry test notices it.
  int n = 0;
  for (const luaL_Reg *const *part = gl_function_parts; *part; part++)
    for (const luaL_Reg *r = *part; r->name; r++) n++;
  return n;
}

// The native binding of gl.name as its part registers it.
lua_CFunction registered_gl_function(const char *name) {
  // A plain search in registration order, so the first entry with the name wins.
  for (const luaL_Reg *const *part = gl_function_parts; *part; part++)
    for (const luaL_Reg *r = *part; r->name; r++)
      if (std::strcmp(r->name, name) == 0) return r->func;
  // Null stands for a name that no part registers; the caller has to test for it before pushing
  // the function.
  return nullptr;
}

TEST_F(GlTest, RegistryTablesHoldEveryRowAndGlHoldsNoConstants) {
  // Every registered function, each once: two parts naming one function would leave fewer.
  EXPECT_EQ(run("local functions = 0 for k, v in pairs(gl) do functions = functions + 1 end\n"
                "assert(functions == " + std::to_string(registered_gl_functions()) + ", functions)"),
            "");
  // The reverse table holds one entry per value, hence 796 against 838 names, and each of its
  // names must lead back to the same value. The Lua side stores the all-ones value as -1, while
  // enum_from_arg hands it to C as 0xFFFFFFFF. DEPTH_TEST is 0x0B71, which is 2929. The loop over
  // gl also checks that no constant has slipped in among the functions.
  EXPECT_EQ(run(R"(
    local reg = debug.getregistry()
    local s2e, e2s = reg.LuaGL_string_to_enum_table, reg.LuaGL_enum_to_string_table
    local names, values = 0, 0
    for k, v in pairs(s2e) do
      assert(type(k) == "string" and type(v) == "number", k)
      assert(gl[k] == nil, "gl carries the constant " .. k)
      names = names + 1
    end
    for k, v in pairs(e2s) do
      assert(s2e[v] == k, v)
      values = values + 1
    end
    assert(names == 838, names)
    assert(values == 796, values)
    assert(s2e.CLIENT_ALL_ATTRIB_BITS == -1)
    assert(e2s[-1] == "CLIENT_ALL_ATTRIB_BITS")
    assert(s2e.DEPTH_TEST == 2929)
    for k, v in pairs(gl) do assert(type(v) == "function", k) end
    assert(package.loaded.gl == gl)
    assert(type(glu) == "table" and type(glu.Perspective) == "function")
  )"),
            "");
}

// --- Masks -------------------------------------------------------------------------------

TEST(GlMask, FromTextReadsBinaryDigitsAndSkipsOtherCharacters) {
  // The first digit gets bit length - 1 and each further digit the bit below the one before it. In
  // "1 1" the length is 3, so the first 1 sets bit 2, the space uses up no bit and the second 1
  // sets bit 1, which gives 6. In "1x0" the 1 sets bit 2 and the 0 leaves bit 1 clear, which gives
  // 4.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"", 0}, {"1010", 10}, {"11111111", 255}, {"0000000011110000", 0xF0}, {"1x0", 4},
      {"1 1", 0b110},  // positions count from the text's length; a skipped character takes none
      {"0001", 1}, {std::string(32, '1'), 0xFFFFFFFF},
      {std::string(40, '1'), 0xFFFFFFFF},       // digits past bit 31 are dropped
      {"1" + std::string(32, '0'), 0},          // bit 32 is dropped
      {"1" + std::string(31, '0'), 0x80000000}};
  for (const auto &[text, want] : cases) EXPECT_EQ(mask_from_text(text.c_str()), want) << text;
}

TEST(GlMask, ToTextWritesTheLow16Bits) {
  // The highest bit comes first and the text has 16 digits, leading zeros included: A, B, C and D
  // become 1010, 1011, 1100 and 1101. In 0x10001 bit 16 is lost and only the last digit is 1.
  EXPECT_STREQ(mask_to_text(0xABCD), "1010101111001101");
  EXPECT_STREQ(mask_to_text(0x10001), "0000000000000001");
  EXPECT_STREQ(mask_to_text(0), "0000000000000000");
  EXPECT_STREQ(mask_to_text(0xFFFFFFFF), "1111111111111111");
}

// --- Table readers -----------------------------------------------------------------------

TEST_F(GlTest, FlatReadersConvertEveryEntryAndLeaveTheStack) {
  // One entry of each kind: a number, a numeric text, a text that is no number and a boolean. The
  // number readers turn the text '2' into 2 and give 0 for the last two rather than fail.
  push("{1, '2', 'x', true}");
  lua_pushinteger(L, 7);  // something above the table, which negative indices must skip
  {
    double *d = nullptr;
    // The return value is the entry count, and the reader stores a new array in the pointer, which
    // the caller hands to release_array. The count is asserted first because the comparison reads
    // four entries.
    ASSERT_EQ(read_double_array(L, -2, &d), 4);
    EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{1, 2, 0, 0}));
    release_array(d);
    float *f = nullptr;
    ASSERT_EQ(read_float_array(L, -2, &f), 4);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2, 0, 0}));
    release_array(f);
    GLint *i = nullptr;
    ASSERT_EQ(read_int_array(L, 1, &i), 4);
    EXPECT_EQ(std::vector<GLint>(i, i + 4), (std::vector<GLint>{1, 2, 0, 0}));
    release_array(i);
    GLubyte *b = nullptr;
    ASSERT_EQ(read_byte_array(L, 1, &b), 4);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{1, 2, 0, 0}));
    release_array(b);
    GLboolean *t = nullptr;
    ASSERT_EQ(read_bool_array(L, 1, &t), 4);
    // The boolean reader goes by Lua truth, where only nil and false are false, so 'x' counts as 1
    // here although the number readers give 0 for it.
    EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{1, 1, 1, 1}));
    release_array(t);
  }
  // The table and the 7 above it are still there after five readers, two of them called with index
  // -2.
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 0);

  // These entries try the narrowing: fractions are cut toward zero, so -2.7 gives -2, and
  // 4294967297, which is 2^32 + 1, keeps its low 32 bits and gives 1.
  push("{-2.7, 3.9, 4294967297, 263, -1, 0.1, false}");
  GLint *i = nullptr;
  ASSERT_EQ(read_int_array(L, 1, &i), 7);
  EXPECT_EQ(std::vector<GLint>(i, i + 5), (std::vector<GLint>{-2, 3, 1, 263, -1}));
  release_array(i);
  GLubyte *b = nullptr;
  read_byte_array(L, 1, &b);
  // Bytes keep the low 8 bits without clamping: 263 - 256 is 7, and -1 becomes 255.
  EXPECT_EQ(std::vector<int>(b + 3, b + 5), (std::vector<int>{7, 255}));
  release_array(b);
  float *f = nullptr;
  read_float_array(L, 1, &f);
  // Exact equality is meant: the double 0.1 narrowed to float must be the same float as the
  // literal.
  EXPECT_EQ(f[5], 0.1f);
  release_array(f);
  GLboolean *t = nullptr;
  read_bool_array(L, 1, &t);
  EXPECT_EQ(t[6], 0);
  release_array(t);
  lua_settop(L, 0);

  push("{}");
  // The pointer starts with a bogus address to show that the reader sets it even when it has
  // nothing to store. Were it left alone, release_array would be handed that address.
  double *d = reinterpret_cast<double *>(1);
  EXPECT_EQ(read_double_array(L, 1, &d), 0);
  release_array(d);
  f = reinterpret_cast<float *>(1);
  EXPECT_EQ(read_float_array(L, 1, &f), 0);
  EXPECT_EQ(f, nullptr);  // no array for an empty table
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(GlTest, RowReadersReadRowsOrFail) {
  // A table of rows and what reading it should give: -1 rows stands for a refusal, and values
  // lists the entries row after row.
  struct row_case {
    const char *table;
    int rows, cols;
    std::vector<double> values;
  };
  // The first row sets the width. {1, 2, 3} followed by {4} gives 3 columns with the second row
  // filled up with zeros; {1, 2} followed by {3, 4, 5} gives 2 columns and drops the 5. An entry
  // that is not a table, even after good rows, makes the whole read fail, and so does an empty
  // table.
  const std::vector<row_case> cases = {
      {"{{1, 2, 3}, {4}}", 2, 3, {1, 2, 3, 4, 0, 0}},
      {"{{1, 2}, {3, 4, 5}, {'6', 'x'}}", 3, 2, {1, 2, 3, 4, 6, 0}},
      {"{1, 2}", -1, 0, {}},
      {"{{1, 2}, 5}", -1, 0, {}},
      {"{}", -1, 0, {}},
  };
  for (const row_case &c : cases) {
    push(c.table);
    // The nil lies above the table so that index -2 can be tried as well as index 1; a reader that
    // pushes values must not lose track of a negative index.
    lua_pushnil(L);
    int cols = 0;
    double *d = nullptr;
    EXPECT_EQ(read_double_rows(L, -2, &d, &cols), c.rows) << c.table;
    float *f = nullptr;
    int fcols = 0;
    EXPECT_EQ(read_float_rows(L, 1, &f, &fcols), c.rows) << c.table;
    GLubyte *b = nullptr;
    int bcols = 0;
    EXPECT_EQ(read_byte_rows(L, 1, &b, &bcols), c.rows) << c.table;
    // Only a successful read has an array to look into. The values are small whole numbers, so the
    // one list of doubles serves the float and byte readers as well.
    if (c.rows > 0) {
      EXPECT_EQ(cols, c.cols) << c.table;
      EXPECT_EQ(fcols, c.cols);
      EXPECT_EQ(bcols, c.cols);
      EXPECT_EQ(std::vector<double>(d, d + c.values.size()), c.values) << c.table;
      EXPECT_EQ(std::vector<double>(f, f + c.values.size()), c.values) << c.table;
      EXPECT_EQ(std::vector<double>(b, b + c.values.size()), c.values) << c.table;
    } else {
      EXPECT_EQ(d, nullptr);
    }
    // The release runs for refused tables too, where the pointer may still be null, so
    // release_array has to accept null.
    release_array(d);
    release_array(f);
    release_array(b);
    EXPECT_EQ(lua_gettop(L), 2) << c.table;
    lua_settop(L, 0);
  }
}

// --- Errors of the state-setting calls ---------------------------------------------------

TEST_F(GlTest, ArgumentsAreTestedBeforeNamesAreChecked) {
  // The general rule is that a wrong type anywhere beats an unknown name: gl.BlendFunc('BOGUS',
  // {}) reports the argument. AlphaFunc and StencilFunc differ, as they look up the name before
  // they test their last argument. Ortho, PointSize, PolygonOffset, PixelZoom and PassThrough
  // report a bad number with the name error's text. Scripts may compare these texts, so each
  // function's choice is fixed here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gl.Enable('GL_DEPTH_TEST')", name_error("Enable")},
      {"gl.Enable()", arg_error("Enable")},
      {"gl.Enable({})", arg_error("Enable")},
      {"gl.Enable(-2)", name_error("Enable")},
      {"gl.Disable(true)", arg_error("Disable")},
      {"gl.Begin('TRIANGLE')", name_error("Begin")},
      {"gl.MatrixMode('modelview')", name_error("MatrixMode")},
      {"gl.PushAttrib('BOGUS')", name_error("PushAttrib")},
      {"gl.BlendEquation('BOGUS')", name_error("BlendEquation")},
      {"gl.BlendEquation(nil)", arg_error("BlendEquation")},
      {"gl.BlendFunc('BOGUS', {})", arg_error("BlendFunc")},
      {"gl.BlendFunc('ONE', 'BOGUS')", name_error("BlendFunc")},
      {"gl.Hint('FOG_HINT')", arg_error("Hint")},
      {"gl.StencilOp('KEEP', 'KEEP', 'BOGUS')", name_error("StencilOp")},
      {"gl.StencilOp('BOGUS', 'KEEP')", arg_error("StencilOp")},
      {"gl.AlphaFunc('BOGUS', 'x')", name_error("AlphaFunc")},
      {"gl.AlphaFunc('GREATER', 'x')", arg_error("AlphaFunc")},
      {"gl.Accum('ACCUM')", arg_error("Accum")},
      {"gl.BindTexture('BOGUS', 'x')", arg_error("BindTexture")},
      {"gl.BindTexture('BOGUS', 1)", name_error("BindTexture")},
      {"gl.DrawArrays('BOGUS', 0)", arg_error("DrawArrays")},
      {"gl.DrawArrays('BOGUS', 0, 3)", name_error("DrawArrays")},
      {"gl.NewList('x', 'COMPILE')", arg_error("NewList")},
      {"gl.NewList(1, 'COMPIL')", name_error("NewList")},
      {"gl.CopyPixels(0, 0, 1, 1, 'BOGUS')", name_error("CopyPixels")},
      {"gl.CopyPixels(0, 0, 1, 'x', 'COLOR')", arg_error("CopyPixels")},
      {"gl.StencilFunc('BOGUS', 1, {})", name_error("StencilFunc")},
      {"gl.StencilFunc('ALWAYS', 1, {})", arg_error("StencilFunc")},
      {"gl.StencilFunc('ALWAYS', 'x', 1)", arg_error("StencilFunc")},
      {"gl.Viewport(0, 0, 'x', 1)", arg_error("Viewport")},
      {"gl.Scissor(0, 0, 1)", arg_error("Scissor")},
      {"gl.Rotate(90, 0, 0)", arg_error("Rotate")},
      {"gl.Frustum(-1, 1, -1, 1, 1, 'x')", arg_error("Frustum")},
      {"gl.Ortho(0, 1, 0, 1, -1, 'x')", name_error("Ortho")},
      {"gl.PointSize('x')", name_error("PointSize")},
      {"gl.PolygonOffset(1, nil)", name_error("PolygonOffset")},
      {"gl.PixelZoom({}, 1)", name_error("PixelZoom")},
      {"gl.PassThrough()", name_error("PassThrough")},
      {"gl.ClearColor(1, 0, 0)", arg_error("ClearColor")},
      {"gl.LineWidth('wide')", arg_error("LineWidth")},
      {"gl.DeleteLists(1)", arg_error("DeleteLists")},
      {"gl.MapGrid(10, 0, 'x')", arg_error("MapGrid")},
      {"gl.MapGrid(10, 0, 1, 10, 0, 'x')", arg_error("MapGrid")},
      {"gl.EvalPoint('x')", arg_error("EvalPoint")},
      {"gl.EvalPoint(1, 'x', 'ignored')", arg_error("EvalPoint")},
      {"gl.DepthMask(1)", arg_error("DepthMask")},
      {"gl.ColorMask(true, true, true, 1)", arg_error("ColorMask")},
      {"gl.StencilMask({})", arg_error("StencilMask")},
      {"gl.IndexMask(true)", arg_error("IndexMask")},
      {"gl.LineStipple('x', '1')", arg_error("LineStipple")},
      {"gl.LineStipple(1, {})", arg_error("LineStipple")},
      {"gl.Light('LIGHT0', 'POSITION', 'x')", arg_error("Light")},
      {"gl.Light('LIGHT0', 'POSITON', {0, 0, 1, 0})", name_error("Light")},
      {"gl.Light({}, 'BOGUS', 1)", arg_error("Light")},
      {"gl.Material('FRONT', 'SHININESS')", arg_error("Material")},
      {"gl.LightModel('LIGHT_MODEL_TWO_SIDE', true)", arg_error("LightModel")},
      {"gl.Fog('FOG_MODE', true)", arg_error("Fog")},
      {"gl.Fog('FOG_MOD', 1)", name_error("Fog")},
      {"gl.TexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER', false)", arg_error("TexParameter")},
      {"gl.TexGen('S', 'TEXTURE_GEN_MODE', true)", arg_error("TexGen")},
      {"gl.TexEnv('TEXTURE_ENV_MODE', true)", arg_error("TexEnv")},
      {"gl.TexEnv('BOGUS', 8448)", name_error("TexEnv")},
      {"gl.TexEnv({}, 8448)", arg_error("TexEnv")},
      {"gl.PixelStore('UNPACK_ALIGNMENT', 'x')", arg_error("PixelStore")},
      {"gl.PixelTransfer('RED_SCALE', {})", arg_error("PixelTransfer")},
      {"gl.PixelMap('PIXEL_MAP_I_TO_I', 1)", arg_error("PixelMap")},
      {"gl.PixelMap('BOGUS', {})", name_error("PixelMap")},
      {"gl.ClipPlane('BOGUS', 1)", arg_error("ClipPlane")},
      {"gl.ClipPlane('BOGUS', {})", name_error("ClipPlane")},
  };
  // The whole text is compared, so a prefix with chunk name and line would fail the case.
  for (const auto &[code, want] : cases) EXPECT_EQ(run(code), want) << code;
  // The messages carry no position: they are exactly the text.
  EXPECT_EQ(run("local ok, e = pcall(gl.Viewport) assert(e == \"" + arg_error("Viewport") + "\", e)"), "");
}

// --- State set from names, numbers, booleans and masks -----------------------------------

TEST_F(GlTest, EnableTakesANameOrItsNumber) {
  EXPECT_EQ(run("gl.Enable('DEPTH_TEST')"), "");
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  // 2929 is 0x0B71, the value of DEPTH_TEST, so the number has to switch off what the name
  // switched on.
  EXPECT_EQ(run("gl.Disable(2929)"), "");
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  // The fraction is cut off as in enum_from_arg, which leaves 2929; rounding would give 2930,
  // another enumerant.
  EXPECT_EQ(run("gl.Enable(2929.7)"), "");
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(run("gl.EnableClientState('VERTEX_ARRAY')"), "");
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_EQ(run("gl.DisableClientState(" + std::to_string(GL_VERTEX_ARRAY) + ")"), "");
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, StateReadsBackAsSet) {
  // A chunk, the state to query after it, and the expected values; the length of want also says
  // how many values are compared.
  struct state_case {
    const char *code;
    GLenum pname;
    std::vector<int> want;
  };
  // Numbers lose their fraction toward zero, so 640.7 gives 640 and -3.9 gives -3, and numeric
  // text such as '2' is taken as a number. Masks may be numbers or binary text: '1111' is 15. The
  // stipple pattern keeps 16 bits, so 0x1F0F0 becomes 0xF0F0. Calls that set two states appear
  // twice, once for each query.
  const std::vector<state_case> cases = {
      {"gl.Viewport(0.9, 0, 640.7, 480)", GL_VIEWPORT, {0, 0, 640, 480}},
      {"gl.Viewport(-3.9, '2', 10, 20)", GL_VIEWPORT, {-3, 2, 10, 20}},
      {"gl.Scissor(1, 2, 30, 40)", GL_SCISSOR_BOX, {1, 2, 30, 40}},
      {"gl.BlendFunc('SRC_ALPHA', 'ONE_MINUS_SRC_ALPHA')", GL_BLEND_SRC, {GL_SRC_ALPHA}},
      {"gl.BlendFunc(1, 'ONE_MINUS_SRC_ALPHA')", GL_BLEND_DST, {GL_ONE_MINUS_SRC_ALPHA}},
      {"gl.DepthFunc('LEQUAL')", GL_DEPTH_FUNC, {GL_LEQUAL}},
      {"gl.CullFace('FRONT')", GL_CULL_FACE_MODE, {GL_FRONT}},
      {"gl.FrontFace('CW')", GL_FRONT_FACE, {GL_CW}},
      {"gl.ShadeModel('FLAT')", GL_SHADE_MODEL, {GL_FLAT}},
      {"gl.LogicOp('XOR')", GL_LOGIC_OP_MODE, {GL_XOR}},
      {"gl.MatrixMode('PROJECTION')", GL_MATRIX_MODE, {GL_PROJECTION}},
      {"gl.PolygonMode('FRONT_AND_BACK', 'LINE')", GL_POLYGON_MODE, {GL_LINE, GL_LINE}},
      {"gl.Hint('FOG_HINT', 'NICEST')", GL_FOG_HINT, {GL_NICEST}},
      {"gl.ColorMaterial('FRONT', 'DIFFUSE')", GL_COLOR_MATERIAL_PARAMETER, {GL_DIFFUSE}},
      {"gl.StencilOp('KEEP', 'INCR', 'REPLACE')", GL_STENCIL_PASS_DEPTH_FAIL, {GL_INCR}},
      {"gl.StencilFunc('EQUAL', 3, '1111')", GL_STENCIL_VALUE_MASK, {15}},
      {"gl.StencilFunc('EQUAL', 3.7, 255)", GL_STENCIL_REF, {3}},
      {"gl.AlphaFunc('GREATER', 0.5)", GL_ALPHA_TEST_FUNC, {GL_GREATER}},
      {"gl.ClearStencil(7)", GL_STENCIL_CLEAR_VALUE, {7}},
      {"gl.DepthMask(false)", GL_DEPTH_WRITEMASK, {0}},
      {"gl.ColorMask(true, false, true, false)", GL_COLOR_WRITEMASK, {1, 0, 1, 0}},
      {"gl.StencilMask('11111111')", GL_STENCIL_WRITEMASK, {255}},
      {"gl.StencilMask(255.9)", GL_STENCIL_WRITEMASK, {255}},
      {"gl.StencilMask('1111 0000')", GL_STENCIL_WRITEMASK, {0x1E0}},  // nine characters, eight digits
      {"gl.LineStipple(1, '1111000011110000')", GL_LINE_STIPPLE_PATTERN, {0xF0F0}},
      {"gl.LineStipple(3, 0x1F0F0)", GL_LINE_STIPPLE_PATTERN, {0xF0F0}},
      {"gl.LineStipple(3, 0x1F0F0)", GL_LINE_STIPPLE_REPEAT, {3}},
      {"gl.ListBase(12)", GL_LIST_BASE, {12}},
      {"gl.MapGrid(10, 0, 1)", GL_MAP1_GRID_SEGMENTS, {10}},
      {"gl.MapGrid(10, 0, 1, 20, 0)", GL_MAP1_GRID_SEGMENTS, {10}},  // five arguments: 1-D
      {"gl.MapGrid(10, 0, 1, 20, 0, 1)", GL_MAP2_GRID_SEGMENTS, {10, 20}},
      {"gl.PixelStore('UNPACK_ALIGNMENT', 2)", GL_UNPACK_ALIGNMENT, {2}},
      {"gl.PixelStore('PACK_SWAP_BYTES', true)", GL_PACK_SWAP_BYTES, {1}},
      {"gl.PixelTransfer('MAP_COLOR', true)", GL_MAP_COLOR, {1}},
      {"gl.PixelTransfer('INDEX_SHIFT', '3')", GL_INDEX_SHIFT, {3}},
      {"gl.Fog('FOG_MODE', 'LINEAR')", GL_FOG_MODE, {GL_LINEAR}},
      {"gl.Fog('FOG_MODE', '9729')", GL_FOG_MODE, {GL_LINEAR}},  // a numeric text is a number
      {"gl.LightModel('LIGHT_MODEL_TWO_SIDE', 1)", GL_LIGHT_MODEL_TWO_SIDE, {1}},
      {"gl.LightModel('LIGHT_MODEL_COLOR_CONTROL', {0x81FA})", GL_LIGHT_MODEL_COLOR_CONTROL,
       {GL_SEPARATE_SPECULAR_COLOR}},
  };
  // The state is not reset between rows, so each row must query something that its own chunk sets.
  for (const state_case &c : cases) {
    ASSERT_EQ(run(c.code), "") << c.code;
    EXPECT_EQ(ints(c.pname, (int)c.want.size()), c.want) << c.code;
    // Reading the error flag within the loop ties an error to its row and clears it for the next
    // one.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.code;
  }
}

TEST_F(GlTest, FloatStateReadsBackAsSet) {
  struct state_case {
    const char *code;
    GLenum pname;
    std::vector<float> want;
  };
  // Short tables are filled up with 0, alpha included: {0.5} as fog colour reads back as 0.5, 0,
  // 0, 0 and not with OpenGL's usual alpha of 1. An empty table sets all four values to 0 rather
  // than leaving the old ones.
  const std::vector<state_case> cases = {
      {"gl.ClearColor(1, 0.5, '0.25', 0)", GL_COLOR_CLEAR_VALUE, {1, 0.5f, 0.25f, 0}},
      {"gl.ClearAccum(0.5, 0, 0, 1)", GL_ACCUM_CLEAR_VALUE, {0.5f, 0, 0, 1}},
      {"gl.ClearDepth(0.25)", GL_DEPTH_CLEAR_VALUE, {0.25f}},
      {"gl.DepthRange(0.1, 0.9)", GL_DEPTH_RANGE, {0.1f, 0.9f}},
      {"gl.LineWidth(2)", GL_LINE_WIDTH, {2}},
      {"gl.PointSize(3)", GL_POINT_SIZE, {3}},
      {"gl.PolygonOffset(1.5, 2)", GL_POLYGON_OFFSET_FACTOR, {1.5f}},
      {"gl.PolygonOffset(1.5, 2)", GL_POLYGON_OFFSET_UNITS, {2}},
      {"gl.PixelZoom(2, -1)", GL_ZOOM_X, {2}},
      {"gl.PixelZoom(2, -1)", GL_ZOOM_Y, {-1}},
      {"gl.AlphaFunc('LESS', 0.75)", GL_ALPHA_TEST_REF, {0.75f}},
      {"gl.Fog('FOG_DENSITY', 0.5)", GL_FOG_DENSITY, {0.5f}},
      {"gl.Fog('FOG_COLOR', {1, 0, 0.5, 1})", GL_FOG_COLOR, {1, 0, 0.5f, 1}},
      {"gl.Fog('FOG_COLOR', {0.5})", GL_FOG_COLOR, {0.5f, 0, 0, 0}},  // a short table reads 0 for the rest
      {"gl.LightModel('LIGHT_MODEL_AMBIENT', {0.1, 0.2, 0.3, 1})", GL_LIGHT_MODEL_AMBIENT, {0.1f, 0.2f, 0.3f, 1}},
      {"gl.LightModel('LIGHT_MODEL_AMBIENT', {})", GL_LIGHT_MODEL_AMBIENT, {0, 0, 0, 0}},
      {"gl.PixelTransfer('RED_SCALE', 2)", GL_RED_SCALE, {2}},
  };
  for (const state_case &c : cases) {
    ASSERT_EQ(run(c.code), "") << c.code;
    expect_near(floats(c.pname, (int)c.want.size()), c.want, c.code);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.code;
  }
}

TEST_F(GlTest, MatrixCallsChangeTheCurrentMatrix) {
  struct matrix_case {
    const char *code;
    GLenum pname;
    std::vector<float> want;
  };
  // OpenGL lists matrices column by column. Rotating by 90 degrees about z therefore starts with
  // the column 0, 1, 0, 0. For Ortho(0, 2, 0, 4, -1, 1) the scales are 2/2, 2/4 and -2/2, and the
  // last column holds -1, -1, 0. For Frustum with near 1 and far 3, the depth terms are -(3 + 1)/2
  // = -2 and -2*3*1/2 = -3.
  const std::vector<matrix_case> cases = {
      {"gl.Scale(2, 3, 4)", GL_MODELVIEW_MATRIX, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
      {"gl.Rotate(90, 0, 0, 1)", GL_MODELVIEW_MATRIX, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"gl.Scale(2, 2, 2) gl.PushMatrix() gl.Scale(5, 5, 5) gl.PopMatrix()", GL_MODELVIEW_MATRIX,
       {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
      {"gl.Scale(2, 2, 2) gl.LoadIdentity()", GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"gl.MatrixMode('PROJECTION') gl.Ortho(0, 2, 0, 4, -1, 1)", GL_PROJECTION_MATRIX,
       {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}},
      {"gl.MatrixMode('PROJECTION') gl.Frustum(-1, 1, -1, 1, 1, 3)", GL_PROJECTION_MATRIX,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}},
  };
  for (const matrix_case &c : cases) {
    // These calls multiply into the current matrix, and some rows switch to the projection matrix,
    // so without a reset a row would start from what the one before it left.
    reset_gl_test_state();
    ASSERT_EQ(run(c.code), "") << c.code;
    expect_near(floats(c.pname, 16), c.want, c.code);
  }
}

TEST_F(GlTest, PushAttribTakesOneNameOrANumberForSeveralGroups) {
  // Depths are compared with what was there at the start, so the test does not depend on an empty
  // stack.
  GLint depth0 = ints(GL_ATTRIB_STACK_DEPTH, 1)[0];
  ASSERT_EQ(run("gl.PushAttrib('ALL_ATTRIB_BITS') gl.Enable('FOG') gl.DepthFunc('GREATER')"), "");
  EXPECT_EQ(ints(GL_ATTRIB_STACK_DEPTH, 1)[0], depth0 + 1);
  ASSERT_EQ(run("gl.PopAttrib()"), "");
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  // LESS is OpenGL's initial depth function; the pop has to bring it back after GREATER was set
  // inside the pushed group.
  EXPECT_EQ(ints(GL_DEPTH_FUNC, 1)[0], GL_LESS);

  // 0x5000: the colour-buffer and transform groups, not the depth group.
  ASSERT_EQ(run("gl.PushAttrib(0x5000) gl.ClearColor(1, 1, 1, 1) gl.Enable('NORMALIZE') gl.DepthFunc('GREATER')"
                " gl.PopAttrib()"),
            "");
  expect_near(floats(GL_COLOR_CLEAR_VALUE, 4), {0, 0, 0, 0}, "colour group restored");
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
  // GREATER stays because 0x5000 is 0x4000 plus 0x1000 and the depth group's bit is not among
  // them. This shows that the number is passed on as given and not widened to all groups.
  EXPECT_EQ(ints(GL_DEPTH_FUNC, 1)[0], GL_GREATER);

  // Client state has a stack of its own, apart from the one above, so its depth and its pop are
  // checked separately.
  GLint client0 = ints(GL_CLIENT_ATTRIB_STACK_DEPTH, 1)[0];
  ASSERT_EQ(run("gl.PushClientAttrib('CLIENT_PIXEL_STORE_BIT') gl.PixelStore('PACK_ALIGNMENT', 8)"), "");
  EXPECT_EQ(ints(GL_CLIENT_ATTRIB_STACK_DEPTH, 1)[0], client0 + 1);
  ASSERT_EQ(run("gl.PopClientAttrib()"), "");
  // 4 is OpenGL's initial pack alignment, back in place of the 8 set after the push.
  EXPECT_EQ(ints(GL_PACK_ALIGNMENT, 1)[0], 4);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, ClearTakesNamesNotNumbers) {
  glClearColor(1, 0, 0, 1);
  ASSERT_EQ(run("gl.Clear('COLOR_BUFFER_BIT')"), "");
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 0, 255}));

  // Several names joined by '|' or ',' clear every buffer they name.
  glClearColor(0, 0, 1, 1);
  // Depth gets a value of its own in each round, so reading it back proves that this very call
  // cleared the depth buffer and that the colour was not the only thing done.
  glClearDepth(0.25);
  testing::internal::CaptureStdout();
  ASSERT_EQ(run("gl.Clear('COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT')"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing printed
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 0, 255, 255}));
  float depth = -1;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_NEAR(depth, 0.25f, 1e-4);

  glClearColor(0, 1, 0, 1);
  glClearDepth(0.75);
  // The order is turned round and there are blanks on both sides of the comma: blanks around a
  // name are not part of it.
  ASSERT_EQ(run("gl.Clear('DEPTH_BUFFER_BIT , COLOR_BUFFER_BIT')"), "");
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 255, 0, 255}));
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_NEAR(depth, 0.75f, 1e-4);

  // The buffer is green now, so a refused call that cleared after all would turn it white.
  glClearColor(1, 1, 1, 1);
  // 16384 is the value of COLOR_BUFFER_BIT, yet Clear refuses numbers, unlike Enable. A trailing
  // or doubled '|' leaves an empty name, which counts as unknown. The text may have 256
  // characters: 256 are still looked up, 257 are an argument error. The last row has 240 blanks
  // and 33 more characters, 273 in all, so its two good names are not even reached.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"gl.Clear(16384)", arg_error("Clear")},
      {"gl.Clear()", arg_error("Clear")},
      {"gl.Clear('GL_COLOR_BUFFER_BIT')", name_error("Clear")},
      {"gl.Clear('COLOR_BUFFER_BIT|BOGUS')", name_error("Clear")},
      {"gl.Clear('COLOR_BUFFER_BIT|')", name_error("Clear")},
      {"gl.Clear('COLOR_BUFFER_BIT||DEPTH_BUFFER_BIT')", name_error("Clear")},
      {"gl.Clear(string.rep('A', 257))", arg_error("Clear")},
      {"gl.Clear(string.rep('A', 256))", name_error("Clear")},  // looked up, and unknown
      {"gl.Clear(string.rep(' ', 240) .. 'COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT')", arg_error("Clear")},
  };
  for (const auto &[code, want] : errors) EXPECT_EQ(run(code), want) << code;
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 255, 0, 255}));  // none of them cleared
}

TEST_F(GlTest, BlendEquationGoesThroughTheHostTableOrSaysItCannot) {
  // The address of the weak function is tested before the call, since calling it while undefined
  // would jump to null. Whether the table exists, and whether it has the entry, decides which of
  // the two outcomes below is right.
  t_zek_gl_proctable *procs = _zek_gl_get_proctable ? _zek_gl_get_proctable() : nullptr;
  std::string result = run("gl.BlendEquation('FUNC_SUBTRACT')");
  if (procs && procs->glBlendEquation) {
    EXPECT_EQ(result, "");
    EXPECT_EQ(ints(GL_BLEND_EQUATION, 1)[0], GL_FUNC_SUBTRACT);
  } else {
    // Without the entry point the script gets an error that names the function, and the equation
    // must still be OpenGL's initial FUNC_ADD.
    EXPECT_NE(result.find("gl.BlendEquation"), std::string::npos) << result;
    EXPECT_EQ(ints(GL_BLEND_EQUATION, 1)[0], GL_FUNC_ADD);
  }
}

TEST_F(GlTest, ListsCompileAndCall) {
  // COMPILE records without running, so the clear colour may change only when the list is called.
  // ClearColor serves as the content because its effect can be queried.
  ASSERT_EQ(run("gl.NewList(5, 'COMPILE') gl.ClearColor(0, 1, 0, 1) gl.EndList()"), "");
  EXPECT_TRUE(glIsList(5));
  expect_near(floats(GL_COLOR_CLEAR_VALUE, 4), {0, 0, 0, 0}, "compiled, not run");
  ASSERT_EQ(run("gl.CallList(5)"), "");
  expect_near(floats(GL_COLOR_CLEAR_VALUE, 4), {0, 1, 0, 1}, "run by CallList");
  ASSERT_EQ(run("gl.DeleteLists(5, 1)"), "");
  EXPECT_FALSE(glIsList(5));
  // OpenGL ignores the name-stack calls outside selection mode, so there is no state to compare;
  // the check is that they run and leave no error.
  ASSERT_EQ(run("gl.InitNames() gl.PushName(3) gl.LoadName(4) gl.PopName() gl.Flush() gl.Finish()"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, TexEnvTakesTwoOrThreeArguments) {
  GLint mode = 0;
  // With two arguments the target is left out and stands for TEXTURE_ENV. 8448 is 0x2100, the
  // value of MODULATE.
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_MODE', 8448)"), "");
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_MODULATE);
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV', 'TEXTURE_ENV_MODE', 'DECAL')"), "");
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_DECAL);

  // Two names take the three-argument form with nothing as the value: OpenGL refuses it.
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_MODE', 'MODULATE')"), "");
  // Reading the flag also clears it, so the final check of this test sees later errors only. The
  // mode must still be DECAL from the call before.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_DECAL);

  float color[4] = {0};
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_COLOR', {1, 0, 0, 1})"), "");
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
  expect_near(std::vector<float>(color, color + 4), {1, 0, 0, 1}, "env colour");
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_COLOR', {0.5})"), "");
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
  expect_near(std::vector<float>(color, color + 4), {0.5f, 0, 0, 0}, "short env colour");

  GLint replace = 0;
  // The target is not TEXTURE_ENV here, which shows that the three-argument form passes its first
  // name on. The text 'TRUE' has to arrive as 1.
  ASSERT_EQ(run("gl.TexEnv('POINT_SPRITE', 'COORD_REPLACE', 'TRUE')"), "");
  glGetTexEnviv(GL_POINT_SPRITE, GL_COORD_REPLACE, &replace);
  EXPECT_EQ(replace, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, LightAndMaterialTakeANumberOrATable) {
  float v[4] = {0};
  ASSERT_EQ(run("gl.Light('LIGHT0', 'SPOT_CUTOFF', 45)"), "");
  glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, v);
  EXPECT_FLOAT_EQ(v[0], 45);
  // OpenGL multiplies a light's position by the modelview matrix when it is set. The values come
  // back as given only because the matrix in force leaves them alone.
  ASSERT_EQ(run("gl.Light(16384, 4611, {0, 0, 1, 0})"), "");  // LIGHT0, POSITION
  glGetLightfv(GL_LIGHT0, GL_POSITION, v);
  expect_near(std::vector<float>(v, v + 4), {0, 0, 1, 0}, "position");
  // Text entries are converted as in other tables, and the missing third and fourth values become
  // 0.
  ASSERT_EQ(run("gl.Light('LIGHT1', 'DIFFUSE', {0.5, '0.25'})"), "");
  glGetLightfv(GL_LIGHT1, GL_DIFFUSE, v);
  expect_near(std::vector<float>(v, v + 4), {0.5f, 0.25f, 0, 0}, "short diffuse");
  ASSERT_EQ(run("gl.Light('LIGHT1', 'SPECULAR', {})"), "");
  glGetLightfv(GL_LIGHT1, GL_SPECULAR, v);
  expect_near(std::vector<float>(v, v + 4), {0, 0, 0, 0}, "empty specular");

  ASSERT_EQ(run("gl.Material('FRONT', 'SHININESS', 10)"), "");
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_FLOAT_EQ(v[0], 10);
  ASSERT_EQ(run("gl.Material('FRONT_AND_BACK', 'AMBIENT', {0.1, 0.2, 0.3, 0.4})"), "");
  // The material was set for both faces at once; reading the back face shows that the setting did
  // not stop at the front.
  glGetMaterialfv(GL_BACK, GL_AMBIENT, v);
  expect_near(std::vector<float>(v, v + 4), {0.1f, 0.2f, 0.3f, 0.4f}, "ambient");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, TextureParametersAndGeneration) {
  // The name comes from OpenGL directly, so the test has a texture of its own to change and to
  // delete at the end.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  ASSERT_EQ(run("gl.BindTexture('TEXTURE_2D', " + std::to_string(tex) + ")"), "");
  EXPECT_EQ(ints(GL_TEXTURE_BINDING_2D, 1)[0], (int)tex);
  GLint value = 0;
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER', 'NEAREST')"), "");
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MAG_FILTER', '9728')"), "");  // numeric text
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  float border[4] = {0};
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_BORDER_COLOR', {1, 0, 1, 1})"), "");
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  expect_near(std::vector<float>(border, border + 4), {1, 0, 1, 1}, "border");
  // The flag must be clear before the call that is meant to fail, otherwise the INVALID_ENUM read
  // after it could come from an earlier call.
  ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // An unknown value name is not checked: it reaches OpenGL, which refuses it.
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER', 'BOGUS')"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  // A refused value leaves the filter at NEAREST, as set above.
  EXPECT_EQ(value, GL_NEAREST);
  glDeleteTextures(1, &tex);

  ASSERT_EQ(run("gl.TexGen('S', 'TEXTURE_GEN_MODE', 'OBJECT_LINEAR')"), "");
  glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &value);
  EXPECT_EQ(value, GL_OBJECT_LINEAR);
  ASSERT_EQ(run("gl.TexGen('T', 'TEXTURE_GEN_MODE', 0x2400)"), "");  // EYE_LINEAR as a number
  glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &value);
  EXPECT_EQ(value, GL_EYE_LINEAR);
  double plane[4] = {0};
  // The object plane is stored as given, unlike the eye plane, which OpenGL transforms by the
  // modelview matrix. Small whole numbers survive the way through float, so exact equality holds.
  ASSERT_EQ(run("gl.TexGen('S', 'OBJECT_PLANE', {1, 2, 3, 4})"), "");
  glGetTexGendv(GL_S, GL_OBJECT_PLANE, plane);
  EXPECT_EQ(std::vector<double>(plane, plane + 4), (std::vector<double>{1, 2, 3, 4}));
  ASSERT_EQ(run("gl.TexGen('S', 'OBJECT_PLANE', {9})"), "");
  glGetTexGendv(GL_S, GL_OBJECT_PLANE, plane);
  EXPECT_EQ(std::vector<double>(plane, plane + 4), (std::vector<double>{9, 0, 0, 0}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, ClipPlanesAndPixelMaps) {
  double eq[4] = {0};
  // OpenGL transforms a clip plane by the inverse of the modelview matrix when it is set, so this
  // exact comparison needs a matrix that changes nothing. 0.5 has an exact binary form and comes
  // back unrounded.
  ASSERT_EQ(run("gl.ClipPlane('CLIP_PLANE0', {1, 0, 0, 0.5})"), "");
  glGetClipPlane(GL_CLIP_PLANE0, eq);
  EXPECT_EQ(std::vector<double>(eq, eq + 4), (std::vector<double>{1, 0, 0, 0.5}));
  ASSERT_EQ(run("gl.ClipPlane('CLIP_PLANE1', {})"), "");
  glGetClipPlane(GL_CLIP_PLANE1, eq);
  EXPECT_EQ(std::vector<double>(eq, eq + 4), (std::vector<double>{0, 0, 0, 0}));

  ASSERT_EQ(run("gl.PixelMap('PIXEL_MAP_R_TO_R', {0, 0.5, 1, 1})"), "");
  // The map's size is the number of table entries, not an argument of its own.
  EXPECT_EQ(ints(GL_PIXEL_MAP_R_TO_R_SIZE, 1)[0], 4);
  float map[4] = {0};
  glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, map);
  expect_near(std::vector<float>(map, map + 4), {0, 0.5f, 1, 1}, "map");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  ASSERT_EQ(run("gl.PixelMap('PIXEL_MAP_R_TO_R', {})"), "");  // OpenGL refuses an empty map
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);
  // The refused call must have left the four entries from before in place.
  EXPECT_EQ(ints(GL_PIXEL_MAP_R_TO_R_SIZE, 1)[0], 4);
}

TEST_F(GlTest, DrawArraysDrawsFromTheInstalledArrays) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3d(0, 1, 0);
  ASSERT_EQ(run("gl.VertexPointer({-1, -1, 1, -1, -1, 1}, 2)"
                " gl.EnableClientState('VERTEX_ARRAY') gl.DrawArrays('TRIANGLES', 0, 3)"
                " gl.DisableClientState('VERTEX_ARRAY')"),
            "");
  // The triangle fills the lower-left half of the 64 x 64 picture: 5 + 5 lies well below the
  // diagonal, 58 + 58 beyond it.
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(58, 58), (std::vector<int>{0, 0, 0, 255}));

  // Clearing first makes sure that the green pixel read next comes from ArrayElement and not from
  // DrawArrays. The arrays installed by the first chunk are used again; only the client state has
  // to be switched on once more.
  glClear(GL_COLOR_BUFFER_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  ASSERT_EQ(run("gl.Begin('TRIANGLES') gl.ArrayElement(0) gl.ArrayElement(1) gl.ArrayElement(2) gl.End()"), "");
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 255, 0, 255}));

  // CopyPixels copies the lower-left corner up to the raster position.
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3d(1, 0, 0);
  glRectd(-1, -1, -0.5, -0.5);  // pixels 0..15
  glRasterPos2d(0, 0);          // pixel 32, 32
  // The 8 x 8 block lands on pixels 32 to 39 in both directions, so (36, 36) turns red, while (44,
  // 44) lies outside the copy and stays black.
  ASSERT_EQ(run("gl.CopyPixels(0, 0, 8, 8, 'COLOR')"), "");
  EXPECT_EQ(pixel(36, 36), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(44, 44), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Counts and sizes that would make OpenGL read past the arrays, overrun its own buffers or walk
// billions of names are refused with the argument error, and nothing reaches OpenGL.
TEST_F(GlTest, DrawsCopiesAndRangesRefuseWhatOpenGLWouldOverrunOrWalk) {
  // The limit depends on the OpenGL implementation, so the sizes that are just too large are
  // worked out from it: one more than the largest viewport each way.
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  const std::string wide = std::to_string(dims[0] + 1), tall = std::to_string(dims[1] + 1);
  // Three vertices and three colours installed and enabled before each case.
  const std::string arrays = "gl.VertexPointer({{0, 0}, {1, 0}, {0, 1}}) gl.ColorPointer({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3)"
                             " gl.EnableClientState('VERTEX_ARRAY') gl.EnableClientState('COLOR_ARRAY') ";
  // With both arrays off nothing is read from memory, so these cases reach the separate cap on the
  // count.
  const std::string no_arrays = "gl.DisableClientState('VERTEX_ARRAY') gl.DisableClientState('COLOR_ARRAY') ";
  struct refusal_case {
    std::string code, error;
  };
  // With arrays on, first + count may not pass the 3 installed vertices: 2 + 1 is accepted, 1 + 3
  // is refused. Taking 2^31 for both is there because a 32-bit sum would wrap to 0. With arrays
  // off, 65536 is the largest count, and even a negative first passes since no memory is read.
  // DeleteLists has the same cap, and CopyPixels is bounded by the viewport limits.
  const std::vector<refusal_case> cases = {
      {arrays + "gl.DrawArrays('POINTS', 0, 3)", ""},
      {arrays + "gl.DrawArrays('POINTS', 2, 1)", ""},
      {arrays + "gl.DrawArrays('POINTS', 0, 0)", ""},
      {arrays + "gl.DrawArrays('POINTS', 0, 4)", arg_error("DrawArrays")},
      {arrays + "gl.DrawArrays('POINTS', 1, 3)", arg_error("DrawArrays")},
      {arrays + "gl.DrawArrays('POINTS', -1, 2)", arg_error("DrawArrays")},
      {arrays + "gl.DrawArrays('POINTS', 2^31, 2^31)", arg_error("DrawArrays")},
      // The colours alone bound the count when the vertex array is off.
      {arrays + "gl.DisableClientState('VERTEX_ARRAY') gl.DrawArrays('POINTS', 0, 4)", arg_error("DrawArrays")},
      // An enabled array with no installed memory behind it reads nothing.
      {arrays + "gl.EnableClientState('NORMAL_ARRAY') gl.DrawArrays('POINTS', 0, 1)", arg_error("DrawArrays")},
      {no_arrays + "gl.DrawArrays('POINTS', 0, 65536)", ""},
      {no_arrays + "gl.DrawArrays('POINTS', -5, 10)", ""},
      {no_arrays + "gl.DrawArrays('POINTS', 0, 65537)", arg_error("DrawArrays")},
      {no_arrays + "gl.DrawArrays('POINTS', 0, 2^31)", arg_error("DrawArrays")},
      {arrays + "gl.ArrayElement(2)", ""},
      {arrays + "gl.ArrayElement(3)", arg_error("ArrayElement")},
      {arrays + "gl.ArrayElement(9729)", arg_error("ArrayElement")},
      {arrays + "gl.ArrayElement(-1)", arg_error("ArrayElement")},
      {no_arrays + "gl.ArrayElement(9729)", ""},
      {"gl.DeleteLists(1, 65536)", ""},
      {"gl.DeleteLists(1, 65537)", arg_error("DeleteLists")},
      {"gl.DeleteLists(1, 2^31)", arg_error("DeleteLists")},
      {"gl.CopyPixels(0, 0, 8, 8, 'COLOR')", ""},
      {"gl.CopyPixels(0, 0, 1, " + tall + ", 'COLOR')", arg_error("CopyPixels")},
      {"gl.CopyPixels(0, 0, " + wide + ", 1, 'DEPTH')", arg_error("CopyPixels")},
      {"gl.CopyPixels(0, 0, 2^31, 2^31, 'COLOR')", arg_error("CopyPixels")},
  };
  for (const refusal_case &c : cases) {
    // Saves array pointers and enables so that each case starts from the same client state;
    // otherwise the arrays of one case would still be on in a later one.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    EXPECT_EQ(run(c.code), c.error) << c.code;
    glPopClientAttrib();
    // A refused call must not have reached OpenGL, so the flag has to be clear for refused and
    // accepted cases alike.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.code;
  }
  // OpenGL keeps its own errors: a negative count or range reaches it.
  EXPECT_EQ(run("gl.DrawArrays('POINTS', 0, -1)"), "");
  // Here OpenGL's own error is the expected outcome: the binding raised nothing and passed the
  // negative count on. Reading it clears the flag for the next call.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(run("gl.CopyPixels(0, 0, -1, 1, 'COLOR')"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);
}

// Between Begin and End OpenGL answers no query: ArrayElement checks against the arrays as
// gl.Begin found them, records no error of its own, and a Begin that OpenGL refused does not
// keep that view once the arrays change.
TEST_F(GlTest, ArrayElementBetweenBeginAndEndChecksTheArraysBeginFound) {
  ASSERT_EQ(run("gl.VertexPointer({{0, 0}, {1, 0}, {0, 1}}) gl.EnableClientState('VERTEX_ARRAY')"), "");
  EXPECT_EQ(run("gl.Begin('TRIANGLES') gl.ArrayElement(0) gl.ArrayElement(1) gl.ArrayElement(2) gl.End()"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // The error ends the chunk with the primitive still open, so gl.End has to run in a chunk of its
  // own. Until then glGetError cannot be asked.
  EXPECT_EQ(run("gl.Begin('POINTS') gl.ArrayElement(3)"), arg_error("ArrayElement"));
  EXPECT_EQ(run("gl.End()"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // A Begin that OpenGL refuses (TEXTURE_2D is no primitive): the arrays may change after it.
  EXPECT_EQ(run("gl.Begin('TEXTURE_2D')"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  EXPECT_EQ(run("gl.VertexPointer({{0, 0}})"), "");
  // Index 1 was within the three vertices installed earlier but is past the single one installed
  // now. If the refused Begin had kept its view of the arrays, this would pass and read beyond the
  // new array.
  EXPECT_EQ(run("gl.ArrayElement(1)"), arg_error("ArrayElement"));
  EXPECT_EQ(run("gl.ArrayElement(0)"), "");
  EXPECT_EQ(run("gl.End()"), "");
  glGetError();  // the End without a Begin

  // A Begin that OpenGL did not open through gl.Begin: nothing can be asked, nothing is read.
  glBegin(GL_POINTS);
  std::string inside = run("gl.ArrayElement(0)");
  glEnd();
  // Index 0 would be within the array, yet it is refused: the limits cannot be queried inside a
  // primitive that gl.Begin did not record.
  EXPECT_EQ(inside, arg_error("ArrayElement"));
  glGetError();
}

// --- Vertex-style calls ------------------------------------------------------------------

TEST_F(GlTest, BeginVertexEndDrawsARedTriangle) {
  // The three corners use three forms of Vertex: two numbers, a table of three and four numbers.
  // All of them have to work for the triangle to cover its half.
  ASSERT_EQ(run(R"(
    gl.ClearColor(0, 0, 0, 1)
    gl.Clear("COLOR_BUFFER_BIT")
    gl.Color(1, 0, 0)
    gl.Begin("TRIANGLES")
    gl.Vertex(-1, -1)
    gl.Vertex({1, -1, 0})
    gl.Vertex(-1, 1, 0, 1)
    gl.End()
  )"),
            "");
  glFinish();
  // The triangle covers the lower-left half, below the diagonal from (0, 64) to (64, 0).
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{255, 0, 0, 255}));
  // For a pixel the sum of x and y decides: 20 + 30 = 50 is below 64 and red, while 40 + 40 = 80
  // is above it and black.
  EXPECT_EQ(pixel(20, 30), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(58, 58), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(40, 40), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Window coordinates and clip w of the points a chunk draws, read through feedback mode.
class GlFeedbackTest : public GlTest {
protected:
  // Runs the chunk between glBegin and glEnd with rendering diverted into a buffer. The error text
  // goes out through the pointer, so a case can check both the error and the points drawn before
  // it.
  std::vector<std::vector<float>> points(const std::string &code, std::string *error) {
    // At 13 values a point, 4096 values hold 315 points. The vector has to live until the mode is
    // switched back, because OpenGL writes into it until then.
    std::vector<float> buffer(4096, 0);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glBegin(GL_POINTS);
    *error = run(code);
    // Reached even when the chunk failed, since run gives the error back as text. Leaving the
    // primitive open would make the mode switch below fail.
    glEnd();
    // Leaving feedback mode returns how many values were written, or a negative number if the
    // buffer was too small; the loop then finds no point.
    int n = glRenderMode(GL_RENDER);
    std::vector<std::vector<float>> result;
    // Each point: its token, x y z w, a colour and texture coordinates of four values each.
    for (int i = 0; i + 12 < n && buffer[i] == GL_POINT_TOKEN; i += 13)
      result.push_back({buffer[i + 1], buffer[i + 2], buffer[i + 3], buffer[i + 4]});
    return result;
  }
};

// Where a vertex of clip coordinates (x, y, z, w) lands in the 64 x 64 viewport.
std::vector<float> window(float x, float y, float z, float w) {
  // Clip coordinates are divided by w and mapped from -1..1 to 0..64, and depth to 0..1. For (1,
  // 2, 3, 4) that gives x = (0.25 + 1) * 32 = 40, y = 48 and z = 0.875, with w kept as 4.
  return {(x / w + 1) * 32, (y / w + 1) * 32, (z / w + 1) / 2, w};
}

TEST_F(GlFeedbackTest, VertexTakesTwoToFourNumbersOrATable) {
  struct vertex_case {
    const char *code;
    std::string error;
    std::vector<std::vector<float>> want;
  };
  // A first argument that is a table is used alone, and what follows it is ignored. As plain
  // arguments, texts that are no numbers are errors, even in fifth place, whereas inside a table
  // they read as 0. Tables with fewer than two entries draw nothing and raise nothing. Drawn
  // points need |x|, |y| and |z| no larger than w, since OpenGL clips others away and feedback
  // would not show them. The last row keeps the point drawn before the error.
  const std::vector<vertex_case> cases = {
      {"gl.Vertex(0.5, -0.5)", "", {window(0.5f, -0.5f, 0, 1)}},
      {"gl.Vertex(1, '0.5')", "", {window(1, 0.5f, 0, 1)}},
      {"gl.Vertex(0.5, 0.5, 0.5)", "", {window(0.5f, 0.5f, 0.5f, 1)}},
      {"gl.Vertex(0, '0', 0)", "", {window(0, 0, 0, 1)}},
      {"gl.Vertex(0.5, 'x', 0.5)", arg_error("Vertex"), {}},
      {"gl.Vertex({0.5, 0.5}, 1, 1)", "", {window(0.5f, 0.5f, 0, 1)}},
      {"gl.Vertex(1, 2, 3, 4)", "", {window(1, 2, 3, 4)}},
      {"gl.Vertex(1, 2, 3, 4, 5)", "", {window(1, 2, 3, 4)}},
      {"gl.Vertex({0.25, 0.75})", "", {window(0.25f, 0.75f, 0, 1)}},
      {"gl.Vertex({1, 2, 3, 4, 5})", "", {window(1, 2, 3, 4)}},
      {"gl.Vertex({0.5, 'x', 0.5})", "", {window(0.5f, 0, 0.5f, 1)}},
      {"gl.Vertex({1})", "", {}},
      {"gl.Vertex({})", "", {}},
      {"gl.Vertex(1)", arg_error("Vertex"), {}},
      {"gl.Vertex()", arg_error("Vertex"), {}},
      {"gl.Vertex(1, 'x')", arg_error("Vertex"), {}},
      {"gl.Vertex(1, 2, 3, 4, 'x')", arg_error("Vertex"), {}},
      {"gl.Vertex(0, 0) gl.Vertex(nil, 1)", arg_error("Vertex"), {window(0, 0, 0, 1)}},
  };
  for (const vertex_case &c : cases) {
    std::string error;
    std::vector<std::vector<float>> got = points(c.code, &error);
    EXPECT_EQ(error, c.error) << c.code;
    ASSERT_EQ(got.size(), c.want.size()) << c.code;
    for (size_t i = 0; i < got.size(); i++) expect_near(got[i], c.want[i], c.code);
  }
}

// The bindings may hand numbers to OpenGL through other entry points than the double-array
// ones (registers instead of memory): what OpenGL stores must be the same to the bit. With a
// viewport of 2 x 2 pixels at (-1, -1), feedback gives back x and y as stored, and clip w.
TEST_F(GlFeedbackTest, VertexColorAndNormalStoreWhatTheDoubleEntryPointsStore) {
  // Picked to expose a different rounding on the way to float. 1 + 0x1p-24 lies exactly between
  // two floats, 0x1p-130 is a float only in subnormal form, 1e-300 becomes 0, and -0.0 differs
  // from 0 in its sign bit alone.
  const double values[] = {0.1,         -1.0 / 3,        0.7,        1 + 0x1p-24,  1 - 0x1p-25, 0x1.000003p-1,
                           0x1.0000018p-1, 0x1.0000008p-1, 0x1p-130, -0x1.8p-140, -0.0,        0.99999999999,
                           -0.5 - 0x1p-26, 1e-300,         -1};
  // Comparing the bits is stricter than comparing floats, where -0.0 equals 0.
  auto bits = [](const std::vector<float> &v) {
    std::vector<uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
  };
  // The script reads the numbers from globals a, b, c, d: exactly the doubles C passes.
  auto set_global = [&](const char *name, double v) {
    lua_pushnumber(L, v);
    lua_setglobal(L, name);
  };
  // Drawn twice: as it is, and with x and z swapped by the modelview matrix, so that z too
  // comes back exactly (as window x).
  static const double swap_xz[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  // Gives the feedback values of one vertex as bits. With v set, OpenGL is called directly with k
  // numbers, which is the reference; with v null the chunk is run instead and k plays no part. The
  // colour values in the feedback are compared along with the position.
  auto fed_back = [&](const std::string &code, const double *v, int k) {
    std::vector<float> all;
    for (bool swapped : {false, true}) {
      // The first round uses the matrix as it stands, the second one the swap; loading the
      // identity after each round keeps the swap out of the next call.
      if (swapped) glLoadMatrixd(swap_xz);
      std::vector<float> buffer(64, -7.0f);
      glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
      glRenderMode(GL_FEEDBACK);
      glBegin(GL_POINTS);
      std::string error;
      if (v) {
        if (k == 2) glVertex2dv(v);
        if (k == 3) glVertex3dv(v);
        if (k == 4) glVertex4dv(v);
      } else {
        error = run(code);
      }
      glEnd();
      int n = glRenderMode(GL_RENDER);
      glLoadIdentity();
      EXPECT_EQ(error, "") << code;
      // A count of zero or below adds nothing, so a point clipped in both rounds gives an empty
      // result.
      all.insert(all.end(), buffer.begin(), buffer.begin() + (n > 0 ? n : 0));
    }
    return bits(all);
  };
  auto current = [&](GLenum pname, int n) {
    std::vector<float> v(4, -7.0f);
    glGetFloatv(pname, v.data());
    v.resize(n);
    return bits(v);
  };
  // The window position is centre plus half the size times the coordinate. Here the centre is -1 +
  // 1 = 0 and half the size is 1, so nothing is added or scaled and no bits are lost on the way.
  glViewport(-1, -1, 2, 2);
  int points = 0;
  const int count = (int)(sizeof values / sizeof values[0]);
  for (int i = 0; i < count; i++) {
    // The steps of 5, 9 and 3 around the 15 values combine each one with different neighbours.
    // Adding 2 keeps w at 1 or above, as the smallest value is -1, so the division by w is well
    // defined.
    double v[4] = {values[i], values[(i + 5) % count], values[(i + 9) % count], 2 + values[(i + 3) % count]};
    set_global("a", v[0]);
    set_global("b", v[1]);
    set_global("c", v[2]);
    set_global("d", v[3]);
    const std::string a = "a", b = "b", c = "c", d = "d";
    for (int k = 2; k <= 4; k++) {
      std::string args = a + ", " + b + (k > 2 ? ", " + c : "") + (k > 3 ? ", " + d : "");
      std::vector<uint32_t> want = fed_back("", v, k);
      EXPECT_EQ(fed_back("gl.Vertex(" + args + ")", nullptr, k), want) << values[i] << ", " << k << " numbers";
      EXPECT_EQ(fed_back("gl.Vertex({" + args + "})", nullptr, k), want) << values[i] << ", table of " << k;
      // Counts the comparisons that had something to compare: a clipped point is empty on both
      // sides and would agree whatever the binding did.
      if (!want.empty()) points++;
    }
    for (int k = 3; k <= 4; k++) {
      std::string args = a + ", " + b + ", " + c + (k > 3 ? ", " + d : "");
      if (k == 3)
        glColor3d(v[0], v[1], v[2]);
      else
        glColor4d(v[0], v[1], v[2], v[3]);
      std::vector<uint32_t> want = current(GL_CURRENT_COLOR, 4);
      // Another colour is set between the reference and the call under test, so that a gl.Color
      // that did nothing could not pass with the reference still in place.
      glColor4d(0.2, 0.4, 0.6, 0.8);
      ASSERT_EQ(run("gl.Color(" + args + ")"), "");
      EXPECT_EQ(current(GL_CURRENT_COLOR, 4), want) << "Color, " << values[i] << ", " << k << " numbers";
      glColor4d(0.2, 0.4, 0.6, 0.8);
      ASSERT_EQ(run("gl.Color({" + args + "})"), "");
      EXPECT_EQ(current(GL_CURRENT_COLOR, 4), want) << "Color, " << values[i] << ", table of " << k;
    }
    glNormal3d(v[0], v[1], v[2]);
    std::vector<uint32_t> want = current(GL_CURRENT_NORMAL, 3);
    // Overwrites the reference normal for the same reason as with the colour.
    glNormal3d(0, 0, 1);
    ASSERT_EQ(run("gl.Normal(" + a + ", " + b + ", " + c + ")"), "");
    EXPECT_EQ(current(GL_CURRENT_NORMAL, 3), want) << "Normal, " << values[i];
  }
  EXPECT_GT(points, 2 * count);  // the comparisons saw points, not empty feedback
}

TEST_F(GlFeedbackTest, TranslateAndMatricesMoveVertices) {
  struct matrix_case {
    std::string code;
    std::string error;
    std::vector<float> want;  // the window point of gl.Vertex(0, 0) after the code, if any
  };
  // Column by column, so the 13th number, 0.25, is the shift along x and the two 0.5 scale x and
  // y.
  const std::string m = "{0.5,0,0,0, 0,0.5,0,0, 0,0,1,0, 0.25,0,0,1}";
  // In the MultMatrix row the origin first moves to 0.25 through the matrix and then by 0.5
  // through the earlier Translate, which gives 0.75. Translate fills a short table with zeros but
  // wants three plain numbers, and a matrix with 15 entries is refused.
  const std::vector<matrix_case> cases = {
      {"gl.Translate(0.5, 0.25, 0)", "", window(0.5f, 0.25f, 0, 1)},
      {"gl.Translate({0.5, 0.25})", "", window(0.5f, 0.25f, 0, 1)},
      {"gl.Translate({})", "", window(0, 0, 0, 1)},
      {"gl.Translate(0.5, 0.25)", arg_error("Translate"), {}},
      {"gl.Translate()", arg_error("Translate"), {}},
      {"gl.Translate(0.5, 0.25, 0, 'x')", arg_error("Translate"), {}},
      {"gl.LoadMatrix({0.5,0,0,0, 0,0.5,0,0, 0,0,1,0, 0.25,0.5,0,1})", "", window(0.25f, 0.5f, 0, 1)},
      {"gl.Translate(0.5, 0, 0) gl.MultMatrix(" + m + ")", "", window(0.75f, 0, 0, 1)},
      {"gl.LoadMatrix({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0})", arg_error("LoadMatrix"), {}},
      {"gl.MultMatrix('x')", arg_error("MultMatrix"), {}},
  };
  for (const matrix_case &c : cases) {
    reset_gl_test_state();
    ASSERT_EQ(run(c.code), c.error) << c.code;
    if (!c.error.empty()) continue;
    std::string error;
    // OpenGL allows no matrix calls between glBegin and glEnd, where points() runs its chunk, so
    // the matrix was set in a chunk of its own before this.
    std::vector<std::vector<float>> got = points("gl.Vertex(0, 0)", &error);
    ASSERT_EQ(got.size(), 1u) << c.code;
    expect_near(got[0], c.want, c.code);
  }
}

TEST_F(GlFeedbackTest, EvalCoordEvaluatesTheEnabledMap) {
  // Two control points, (0, 0, 0) and (1, 1, 0), make a straight line, so parameter 0.25 gives the
  // point (0.25, 0.25, 0) without any curve arithmetic.
  static const double line[] = {0, 0, 0, 1, 1, 0};
  glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 2, line);
  glEnable(GL_MAP1_VERTEX_3);
  struct eval_case {
    const char *code;
    std::string error;
    std::vector<std::vector<float>> want;
  };
  const std::vector<eval_case> cases = {
      {"gl.EvalCoord(0.5)", "", {window(0.5f, 0.5f, 0, 1)}},
      {"gl.EvalCoord({0.25})", "", {window(0.25f, 0.25f, 0, 1)}},
      {"gl.EvalCoord('0.75')", "", {window(0.75f, 0.75f, 0, 1)}},
      {"gl.EvalCoord()", "", {}},
      {"gl.EvalCoord('x')", arg_error("EvalCoord"), {}},
      {"gl.EvalCoord(0.5, 'x')", arg_error("EvalCoord"), {}},
  };
  for (const eval_case &c : cases) {
    std::string error;
    std::vector<std::vector<float>> got = points(c.code, &error);
    EXPECT_EQ(error, c.error) << c.code;
    ASSERT_EQ(got.size(), c.want.size()) << c.code;
    for (size_t i = 0; i < got.size(); i++) expect_near(got[i], c.want[i], c.code);
  }
  // Switches the map off again so that it does not stay enabled in the shared context.
  glDisable(GL_MAP1_VERTEX_3);
}

TEST_F(GlTest, AttributeCallsSetTheCurrentValues) {
  struct current_case {
    const char *code;
    std::string error;
    GLenum pname;
    std::vector<float> want;
  };
  // The functions differ when values are missing. Color, RasterPos and a table for TexCoord skip
  // the call without an error, while Normal raises one. TexCoord drops a fifth plain number but
  // skips a table of five. EdgeFlag refuses the number 1 as an argument, yet takes it inside a
  // table as true; that row sets false first so that the 1 read back can only come from the table.
  const std::vector<current_case> cases = {
      {"gl.Color(1, 0.5, 0.25)", "", GL_CURRENT_COLOR, {1, 0.5f, 0.25f, 1}},
      {"gl.Color(1, 0.5, 0.25, 0.5, 'ignored')", "", GL_CURRENT_COLOR, {1, 0.5f, 0.25f, 0.5f}},
      {"gl.Color({0, 1, 0})", "", GL_CURRENT_COLOR, {0, 1, 0, 1}},
      {"gl.Color({0, 1, 0, 0.5, 1})", "", GL_CURRENT_COLOR, {0, 1, 0, 0.5f}},
      {"gl.Color(1, 0)", "", GL_CURRENT_COLOR, {0.2f, 0.4f, 0.6f, 0.8f}},  // no call
      {"gl.Color({1, 0})", "", GL_CURRENT_COLOR, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"gl.Color()", "", GL_CURRENT_COLOR, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"gl.Color(1, 'x', 0)", arg_error("Color"), GL_CURRENT_COLOR, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"gl.Normal(0, 1, 0)", "", GL_CURRENT_NORMAL, {0, 1, 0}},
      {"gl.Normal({1, 0, 0, 9})", "", GL_CURRENT_NORMAL, {1, 0, 0}},
      {"gl.Normal({1, 0})", arg_error("Normal"), GL_CURRENT_NORMAL, {0, 0, 1}},
      {"gl.Normal(1, 0)", arg_error("Normal"), GL_CURRENT_NORMAL, {0, 0, 1}},
      {"gl.TexCoord(0.5)", "", GL_CURRENT_TEXTURE_COORDS, {0.5f, 0, 0, 1}},
      {"gl.TexCoord({1, 2})", "", GL_CURRENT_TEXTURE_COORDS, {1, 2, 0, 1}},
      {"gl.TexCoord(1, 2, 3)", "", GL_CURRENT_TEXTURE_COORDS, {1, 2, 3, 1}},
      {"gl.TexCoord(1, 2, 3, 4, 5)", "", GL_CURRENT_TEXTURE_COORDS, {1, 2, 3, 4}},
      {"gl.TexCoord({1, 2, 3, 4, 5})", "", GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},  // no call
      {"gl.TexCoord({})", "", GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"gl.TexCoord()", arg_error("TexCoord"), GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"gl.TexCoord(1, {})", arg_error("TexCoord"), GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"gl.RasterPos(0, 0)", "", GL_CURRENT_RASTER_POSITION, {32, 32, 0.5f, 1}},
      {"gl.RasterPos({-1, -1, -1})", "", GL_CURRENT_RASTER_POSITION, {0, 0, 0, 1}},
      {"gl.RasterPos(0.5, 0.5, 0, 2)", "", GL_CURRENT_RASTER_POSITION, {40, 40, 0.5f, 2}},
      {"gl.RasterPos(0.5)", "", GL_CURRENT_RASTER_POSITION, {0, 0, 0.5f, 1}},  // no call
      {"gl.RasterPos(0.5, 'x')", arg_error("RasterPos"), GL_CURRENT_RASTER_POSITION, {0, 0, 0.5f, 1}},
      {"gl.Index(3)", "", GL_CURRENT_INDEX, {3}},
      {"gl.Index({5, 6})", "", GL_CURRENT_INDEX, {5}},
      {"gl.Index({})", "", GL_CURRENT_INDEX, {0}},
      {"gl.Index('x')", arg_error("Index"), GL_CURRENT_INDEX, {1}},
      {"gl.EdgeFlag(false)", "", GL_EDGE_FLAG, {0}},
      {"gl.EdgeFlag({false})", "", GL_EDGE_FLAG, {0}},
      {"gl.EdgeFlag(false) gl.EdgeFlag({1})", "", GL_EDGE_FLAG, {1}},
      {"gl.EdgeFlag(1)", arg_error("EdgeFlag"), GL_EDGE_FLAG, {1}},
  };
  // Known values are set before each case, so a call that was skipped or refused shows as these
  // values read back, such as 0.2, 0.4, 0.6, 0.8 for the colour. The raster position (-1, -1) is
  // the window's corner and reads back as 0, 0, 0.5, 1.
  for (const current_case &c : cases) {
    glColor4f(0.2f, 0.4f, 0.6f, 0.8f);
    glNormal3f(0, 0, 1);
    glTexCoord4f(0, 0, 0, 1);
    glIndexf(1);
    glEdgeFlag(GL_TRUE);
    glRasterPos2d(-1, -1);
    EXPECT_EQ(run(c.code), c.error) << c.code;
    expect_near(floats(c.pname, (int)c.want.size()), c.want, c.code);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, RectTakesFourNumbersOrTwoTables) {
  struct rect_case {
    const char *code;
    std::string error;
    bool lower_left_red;
  };
  const std::vector<rect_case> cases = {
      {"gl.Rect(-1, -1, 0, 0)", "", true},
      {"gl.Rect({-1, -1}, {0, 0, 9})", "", true},
      {"gl.Rect({-1}, {0, 0})", "", false},  // a short table reads 0: an empty rectangle
      {"gl.Rect({0, 0}, 1)", arg_error("Rect"), false},
      {"gl.Rect(-1, -1, 0)", arg_error("Rect"), false},
  };
  for (const rect_case &c : cases) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3d(1, 0, 0);
    EXPECT_EQ(run(c.code), c.error) << c.code;
    // The rectangle from -1 to 0 covers pixels 0 to 31, so (16, 16) is in its middle and (48, 48)
    // must stay black in each case.
    EXPECT_EQ(pixel(16, 16)[0], c.lower_left_red ? 255 : 0) << c.code;
    EXPECT_EQ(pixel(48, 48)[0], 0) << c.code;
  }
}


// --- The same calls in both forms ---------------------------------------------------------
// LuaJIT builds give the vertex-style calls Lua forms that call OpenGL through the FFI; Lua
// 5.1 builds keep the native bindings. Either way, every form of every argument list must
// do what the native binding does: same error text, same results, same OpenGL state.

class GlBothFormsTest : public GlTest {
protected:
  // What one call left: its error text or result count, the points fed back, the current
  // attributes, the modelview matrix and OpenGL's error. Numbers are compared as written
  // ("nan" equals "nan").
  struct outcome {
    std::string said;
    std::vector<std::string> fed_back;
    std::vector<std::string> state;
    GLenum gl_error;
    // Compares the four members in turn; the hot-loop check relies on it to compare two whole runs
    // at once.
    bool operator==(const outcome &) const = default;
  };

  static std::string text(double v) {
    char buf[40];
    // 17 significant digits tell any two different doubles apart, and -0 is written with its sign,
    // so equal text means equal numbers.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }

  static std::vector<double> doubles(GLenum pname, int n) {
    std::vector<double> v(16, -99.0);
    glGetDoublev(pname, v.data());
    v.resize(n);
    return v;
  }

  // Runs a chunk in s with OpenGL in feedback mode; in_points: between glBegin(GL_POINTS) and glEnd.
  static outcome run_with(lua_State *s, const std::string &code, bool in_points) {
    // Both Lua states drive the same OpenGL context. Resetting it and setting the attributes anew
    // before each run keeps what the first run left from colouring the second.
    reset_gl_test_state();
    glColor4d(0.2, 0.4, 0.6, 0.8);
    glNormal3d(0, 0, 1);
    glTexCoord4d(0, 0, 0, 1);
    glRasterPos4d(0, 0, 0, 1);
    glIndexd(1);
    glEdgeFlag(GL_TRUE);
    // The hot loops write the most: 100 rounds of two points at 13 values each are 2600 values, so
    // 4096 is enough. A buffer that overflowed would give a negative count and an empty
    // comparison.
    std::vector<float> buffer(4096, -7.0f);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    if (in_points) glBegin(GL_POINTS);
    outcome o;
    o.said = run_in(s, code);
    // When the chunk has closed the primitive itself through gl.End, this glEnd is one too many
    // and sets the error flag, but it does so in both runs alike.
    if (in_points) glEnd();
    int n = glRenderMode(GL_RENDER);
    for (int i = 0; i < n; i++) o.fed_back.push_back(text(buffer[i]));
    // Asked after glEnd, since OpenGL does not answer inside a primitive, and before the queries
    // below, so that it tells of the run alone.
    o.gl_error = glGetError();
    for (auto [pname, count] : std::vector<std::pair<GLenum, int>>{{GL_CURRENT_COLOR, 4},
                                                                    {GL_CURRENT_NORMAL, 3},
                                                                    {GL_CURRENT_TEXTURE_COORDS, 4},
                                                                    {GL_CURRENT_RASTER_POSITION, 4},
                                                                    {GL_CURRENT_RASTER_POSITION_VALID, 1},
                                                                    {GL_CURRENT_INDEX, 1},
                                                                    {GL_EDGE_FLAG, 1},
                                                                    {GL_MODELVIEW_MATRIX, 16}}) {
      for (double v : doubles(pname, count)) o.state.push_back(text(v));
    }
    return o;
  }
};

TEST_F(GlBothFormsTest, EveryArgumentListGivesWhatTheNativeBindingGives) {
  // The same module with the native bindings in place of whatever forms it installed.
  lua_State *native = open_state();
  // These are the functions that are compared. One that gains another form elsewhere has to be
  // added here, or it goes unchecked.
  const char *const names[] = {"Vertex", "Color", "Normal", "TexCoord", "RasterPos", "Translate", "Rotate",
                                "Scale", "Index", "EdgeFlag", "EvalCoord", "Begin", "End"};
  std::vector<luaL_Reg> bindings;
  for (const char *name : names) bindings.push_back({name, registered_gl_function(name)});
  lua_getglobal(native, "gl");
  for (const luaL_Reg &b : bindings) {
    // A name that no part registers gives a null function here; stopping now keeps it from being
    // pushed and called later.
    ASSERT_NE(b.func, nullptr) << b.name;
    lua_pushcfunction(native, b.func);
    // The function on top is stored in gl, which lies just below it, and is popped, so the table
    // is on top again for the next name.
    lua_setfield(native, -2, b.name);
  }
  lua_pop(native, 1);
  // The forms are really there in LuaJIT builds, and only there.
  const char *kind = fast_form_kind;
  // Lua's debug library reports "C" for a native function and "Lua" for one written in Lua.
  // Without this check, a build whose other forms were never installed would compare the native
  // bindings with themselves and pass.
  for (const luaL_Reg &b : bindings)
    EXPECT_EQ(run(std::string("assert(debug.getinfo(gl.") + b.name + ").what == '" + kind + "')"), "") << b.name;

  static const double line[] = {0, 0, 0, 1, 1, 0};
  static const double patch[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 2, line);
  // The four control points are the corners of the unit square, 3 numbers apart in one direction
  // and 6 in the other, so parameters (0.5, 0.25) give the point (0.5, 0.25, 0).
  glMap2d(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, patch);
  // Covers missing, nil and extra arguments, numeric and other text, tables of zero to five
  // entries, and numbers that are hard to pass on unchanged: not-a-number from 0/0, infinity from
  // 1e300 * 1e300, negative zero and values past 32 bits.
  const std::vector<std::string> lists = {
      "", "nil", "1", "'1'", "'x'", "true", "false", "{}", "{1}", "{1, 2}", "{1, 2, 3}", "{1, 2, 3, 4}",
      "{1, 2, 3, 4, 5}", "{0.5, 'x', 0.25}", "0.5, 0.25", "0.5, '0.25'", "0.5, nil", "nil, 0.5", "0.5, {}",
      "0.5, 0.25, 0.125", "0.5, 0.25, 0.125, nil", "0.5, 0.25, nil", "'0.5', 0.25, 0.125", "0.5, 0.25, true",
      "0/0, 1, 2", "1e300 * 1e300, -2, 3", "-0.0, 0.5, 2", "90, 0, 0, 1", "0.5, 0.25, 0.125, 2",
      "0.5, 0.25, 0.125, '2'", "0.5, 0.25, 0.125, 2, 9", "0.5, 0.25, 0.125, 2, 'x'", "{0.5, 0.25}, 3, 'x'",
      "true, 'x'", "4294967296.5", "1e10", "-1", "2.5", "0, 'x'"};
  const char *in_points[] = {"Vertex", "Color", "Normal", "TexCoord", "Index", "EdgeFlag", "EvalCoord"};
  // OpenGL refuses these between glBegin and glEnd, so they run without an open primitive; inside
  // one, both forms would merely show the same refusal.
  const char *outside[] = {"RasterPos", "Translate", "Rotate", "Scale"};
  // Each call also says how many results it gave: none, as the bindings give.
  auto call = [](const char *f, const std::string &args) {
    return std::string("local n = select('#', gl.") + f + "(" + args + ")) assert(n == 0, n .. ' results')";
  };
  std::vector<std::pair<std::string, bool>> calls;
  for (const std::string &args : lists) {
    for (const char *f : in_points) calls.push_back({call(f, args), true});
    for (const char *f : outside) calls.push_back({call(f, args), false});
  }
  // Begin and End, whole primitives and halves of them.
  for (const char *mode :
       {"'POINTS'", "'LINES'", "'POINT'", "'4'", "0", "4", "0.5", "-1", "2147483648", "4294967296", "1e10", "0/0",
        "-2", "{}", "true", "nil", "'POINTS', 'x'", ""}) {
    std::string begin = std::string("gl.Begin(") + mode + ")";
    // With two vertices both points and lines leave something in the feedback, so a wrong mode
    // would show there. If Begin raises, the rest of the chunk does not run and no primitive is
    // left open.
    calls.push_back({begin + " gl.Vertex(0.5, 0.25) gl.Vertex(0, 1) gl.End()", false});
    calls.push_back({begin + " gl.End('x', 1)", false});
  }
  calls.push_back({call("End", ""), false});
  calls.push_back({call("End", "1, 2"), true});
  glEnable(GL_MAP1_VERTEX_3);
  int errors = 0;
  for (const auto &[code, points] : calls) {
    // The same text runs in both states, and the native one is the reference for the comparisons
    // below.
    outcome fast = run_with(L, code, points), slow = run_with(native, code, points);
    EXPECT_EQ(fast.said, slow.said) << code;
    EXPECT_EQ(fast.fed_back, slow.fed_back) << code;
    EXPECT_EQ(fast.state, slow.state) << code;
    EXPECT_EQ(fast.gl_error, slow.gl_error) << code;
    // A chunk that raises would leave the loop in its first round, so only chunks that succeed are
    // worth repeating; the others are counted.
    if (!slow.said.empty()) {
      errors++;
    } else {  // again from a loop hot enough for LuaJIT to compile it
      std::string loop = "for i = 1, 100 do " + code + " end";
      EXPECT_EQ(run_with(L, loop, points), run_with(native, loop, points)) << loop;
    }
    if (code == call("EvalCoord", "0.5, 0.25")) {  // the map of two dimensions as well
      // Only one of the two maps is on at a time, so the vertex fed back comes from the map of two
      // dimensions. The first one is switched on again afterwards because the remaining calls
      // expect it.
      glDisable(GL_MAP1_VERTEX_3);
      glEnable(GL_MAP2_VERTEX_3);
      EXPECT_EQ(run_with(L, code, true), run_with(native, code, true));
      glDisable(GL_MAP2_VERTEX_3);
      glEnable(GL_MAP1_VERTEX_3);
    }
  }
  glDisable(GL_MAP1_VERTEX_3);
  // The table holds both outcomes: the comparison saw errors and calls that ran.
  EXPECT_GT(errors, 0);
  EXPECT_LT(errors, (int)calls.size());
  // The second state was opened by this test, so it is closed here, after the last run that uses
  // it.
  lua_close(native);
}

}  // namespace
