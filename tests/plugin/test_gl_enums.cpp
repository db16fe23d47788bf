// test_gl_enums.cpp: the gl module's enumerant table and its lookups, masks and the table
// readers, on a bare Lua state with a real OpenGL context.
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

#include "support/gl_test.h"
#include "support/gl_test_context.h"
#include "support/lua_text.h"

namespace {

// --- The enumerant table -----------------------------------------------------------------

TEST(GlEnumTable, HasItsRowsInOrderWithOneNameEach) {
  // A row with a null name ends the table, so it is not counted. Sets drop repeats: 838 names from
  // 838 rows means no name occurs twice, while 796 values means 42 rows repeat a value that
  // another row already has.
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
  EXPECT_EQ(values.size(), 796u);

  // The first row of each group, and the last row.
  const std::map<int, const char *> firsts = {
      {1, "VERSION_1_1"}, {6, "ACCUM"}, {441, "CLIENT_ALL_ATTRIB_BITS"}, {442, "POLYGON_OFFSET_FACTOR"}, {533, "BGR"}, {647, "ALIASED_LINE_WIDTH_RANGE"}, {648, "TEXTURE0"}, {746, "MULTISAMPLE_BIT"}, {747, "DEPTH_COMPONENT16"}, {755, "QUERY_COUNTER_BITS"}, {760, "FOG_COORD"}, {797, "ARRAY_BUFFER"}, {808, "FOG_COORD_ARRAY_BUFFER_BINDING"}, {828, "TEXTURE_RECTANGLE_ARB"}, {832, "POINT_SPRITE"}, {837, "VERTEX_PROGRAM_POINT_SIZE"}, {838, "FOG_COORDINATE_ARRAY_BUFFER_BINDING"}};
  // The keys are row numbers counted from 1, hence the subtraction: row 838, the last, is element
  // 837. Inserting or moving a row shifts every later group and fails here, naming the row.
  for (const auto &[row, name] : firsts) EXPECT_STREQ(gl_enum_table[row - 1].name, name) << "row " << row;
}

// The rows carry the headers' GL_ values, which the compiler checks; what is left to see is the
// one row that keeps a value of its own, and the names the table leaves out.
TEST(GlEnumTable, KeepsItsOwnAllAttribBitsAndLeavesNamesOut) {
  std::map<std::string, uint32_t> table;
  for (const gl_enum_row *row = gl_enum_table; row->name; row++) table[row->name] = row->value;
  // This has to come before the subscripts below, because operator[] on a map adds a missing key
  // with the value 0. The absent names are also tested with count, which adds nothing.
  ASSERT_TRUE(table.count("ALL_ATTRIB_BITS"));
  EXPECT_EQ(table["ALL_ATTRIB_BITS"], 0x000FFFFFu);
  EXPECT_NE(table["ALL_ATTRIB_BITS"], (uint32_t)GL_ALL_ATTRIB_BITS);
  EXPECT_FALSE(table.count("TEXTURE12"));
  EXPECT_FALSE(table.count("SRC2_RGB"));
}

// --- Lookups -----------------------------------------------------------------------------

TEST_F(GlTest, EnumFromArgLooksUpWholeStringsAndTruncatesNumbers) {
  // The first member is a Lua expression, the second the enum it must give. Numbers lose their
  // fraction towards zero and keep their low 32 bits: -3042.9 becomes -3042, that is 0xFFFFF41E,
  // and 4294967296 + 5 becomes 5. The number -2 therefore gives the same result as a failed
  // lookup. Strings must match a row's name in full, so '3042' is not read as a number, and a
  // trailing space or zero byte spoils the match. Values that are neither string nor number give
  // 0, not UNKNOWN_ENUM.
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
  EXPECT_EQ(lua_gettop(L), 0);
}

// Where rows share a value, the later row decides the name, so the order of the table is part of
// the behaviour. For example, FOG_COORD_ARRAY_BUFFER_BINDING in row 808 and
// FOG_COORDINATE_ARRAY_BUFFER_BINDING in row 838 are both 0x889D, and the name given is that of
// row 838.
TEST_F(GlTest, EnumNameGivesTheLastRowOfASharedValue) {
  const std::vector<std::pair<uint32_t, const char *>> cases = {
      {0, "NO_ERROR"},
      {1, "CLIENT_PIXEL_STORE_BIT"},
      {2, "CLIENT_VERTEX_ARRAY_BIT"},
      {4, "TRIANGLES"},
      {8, "QUAD_STRIP"},
      {0x100, "DEPTH_BUFFER_BIT"},
      {0x200, "ACCUM_BUFFER_BIT"},
      {0x400, "FRONT_LEFT"},
      {0x800, "EXP"},
      {0x1000, "TEXTURE_WIDTH"},
      {0x2000, "S"},
      {0x4000, "LIGHT0"},
      {0x0B12, "SMOOTH_POINT_SIZE_RANGE"},
      {0x0B13, "SMOOTH_POINT_SIZE_GRANULARITY"},
      {0x0B22, "SMOOTH_LINE_WIDTH_RANGE"},
      {0x0B23, "SMOOTH_LINE_WIDTH_GRANULARITY"},
      {0x0BF1, "INDEX_LOGIC_OP"},
      {0x1003, "TEXTURE_INTERNAL_FORMAT"},
      {0x8451, "FOG_COORDINATE"},
      {0x8453, "CURRENT_FOG_COORDINATE"},
      {0x8454, "FOG_COORDINATE_ARRAY_TYPE"},
      {0x8455, "FOG_COORDINATE_ARRAY_STRIDE"},
      {0x8456, "FOG_COORDINATE_ARRAY_POINTER"},
      {0x8457, "FOG_COORDINATE_ARRAY"},
      {0x8580, "SOURCE0_RGB"},
      {0x8581, "SOURCE1_RGB"},
      {0x8588, "SOURCE0_ALPHA"},
      {0x8589, "SOURCE1_ALPHA"},
      {0x858A, "SOURCE2_ALPHA"},
      {0x889D, "FOG_COORDINATE_ARRAY_BUFFER_BINDING"},
      {0x0B71, "DEPTH_TEST"},
      {0x000FFFFF, "ALL_ATTRIB_BITS"},
      {0x20000000, "MULTISAMPLE_BIT"},
      {0x1234, nullptr},
      {0xFFFFFFFF, nullptr},
      {UNKNOWN_ENUM, nullptr},
  };
  // A null expectation stands for a value that must have no name. That includes 0xFFFFFFFF,
  // although the registry table does hold a name under the key -1.
  for (const auto &[value, want] : cases) {
    const char *got = enum_name(L, value);
    if (want)
      EXPECT_STREQ(got, want) << std::hex << value;
    else
      EXPECT_EQ(got, nullptr) << std::hex << value;
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GlTest, RegistryTablesHoldEveryRowAndGlHoldsNoConstants) {
  // Every registered function, each once: two parts naming one function would leave fewer.
  EXPECT_EQ(run("local functions = 0 for k, v in pairs(gl) do functions = functions + 1 end\n"
                "assert(functions == " +
                std::to_string(registered_gl_functions()) + ", functions)"),
            "");
  // The check s2e[v] == k runs from value to name and back. The other direction would not hold for
  // each name, since 42 of them share a value whose entry names a different row. Values are stored
  // signed, which is why 0xFFFFFFFF appears as -1 in both tables.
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

// Against the rows themselves: a name cut short or a value with the wrong sign would still
// leave 838 names and 796 values, each table consistent with the other.
TEST_F(GlTest, RegistryTablesMapEveryRowBothWays) {
  // Later rows overwrite earlier ones here, so the map ends up with the same last-row names that
  // the registry table must hold. The cast to int32_t turns 0xFFFFFFFF into -1 to match the
  // registry's signed keys.
  std::map<int32_t, const char *> last_name;
  for (const gl_enum_row *row = gl_enum_table; row->name; row++) last_name[(int32_t)row->value] = row->name;
  // The stack is empty at this point, so the two tables land at indices 1 and 2, and the rest of
  // the test relies on those positions.
  lua_getfield(L, LUA_REGISTRYINDEX, "LuaGL_string_to_enum_table");
  lua_getfield(L, LUA_REGISTRYINDEX, "LuaGL_enum_to_string_table");
  ASSERT_TRUE(lua_istable(L, 1) && lua_istable(L, 2));
  for (const gl_enum_row *row = gl_enum_table; row->name; row++) {
    int32_t value = (int32_t)row->value;
    lua_pushstring(L, row->name);
    lua_rawget(L, 1);
    // The type is checked separately because lua_tonumber also accepts numeric strings and would
    // hide a value stored as text.
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << row->name;
    EXPECT_EQ(lua_tonumber(L, -1), (lua_Number)value) << row->name;
    lua_pushnumber(L, (lua_Number)value);
    lua_rawget(L, 2);
    ASSERT_EQ(lua_type(L, -1), LUA_TSTRING) << row->name;
    EXPECT_STREQ(lua_tostring(L, -1), last_name[value]) << row->name;
    // Removes the looked-up number and name, so that the stack does not grow over 838 rows.
    lua_pop(L, 2);
  }
  // Nothing besides the rows: every key in either table is one of them.
  int names = 0, values = 0;
  // lua_next takes the key off the stack and pushes the next key and value. Popping only the value
  // leaves the key for the next step, and at the end nothing is left above the two tables.
  for (lua_pushnil(L); lua_next(L, 1); lua_pop(L, 1)) names++;
  for (lua_pushnil(L); lua_next(L, 2); lua_pop(L, 1)) {
    ASSERT_EQ(lua_type(L, -2), LUA_TNUMBER);
    EXPECT_TRUE(last_name.count((int32_t)lua_tonumber(L, -2))) << lua_tonumber(L, -2);
    values++;
  }
  // The loop above found each row's name, so an equal count proves there are no further keys.
  EXPECT_EQ(names, GL_ENUM_ROW_COUNT);
  EXPECT_EQ(values, (int)last_name.size());
  lua_settop(L, 0);
}

// --- Masks -------------------------------------------------------------------------------

TEST(GlMask, FromTextReadsBinaryDigitsAndSkipsOtherCharacters) {
  // The bit position starts at the length minus one and moves down only when a digit is read. In
  // "1 1" the first digit sets bit 2, the space moves nothing and the second digit sets bit 1,
  // giving 6. With 40 ones, the first eight fall on bits 39 to 32 and are lost, and the rest fill
  // all 32 bits.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"", 0}, {"1010", 10}, {"11111111", 255}, {"0000000011110000", 0xF0}, {"1x0", 4}, {"1 1", 0b110}, // positions count from the text's length; a skipped character takes none
      {"0001", 1},
      {std::string(32, '1'), 0xFFFFFFFF},
      {std::string(40, '1'), 0xFFFFFFFF}, // digits past bit 31 are dropped
      {"1" + std::string(32, '0'), 0},    // bit 32 is dropped
      {"1" + std::string(31, '0'), 0x80000000}};
  for (const auto &[text, want] : cases) EXPECT_EQ(mask_from_text(text.c_str()), want) << text;
}

TEST(GlMask, ToTextWritesTheLow16Bits) {
  // The text is 16 digits wide, leading zeros included, with the highest bit first. 0x10001 loses
  // bit 16 and shows just its lowest bit.
  EXPECT_STREQ(mask_to_text(0xABCD), "1010101111001101");
  EXPECT_STREQ(mask_to_text(0x10001), "0000000000000001");
  EXPECT_STREQ(mask_to_text(0), "0000000000000000");
  EXPECT_STREQ(mask_to_text(0xFFFFFFFF), "1111111111111111");
}

// --- Table readers -----------------------------------------------------------------------

TEST_F(GlTest, FlatReadersConvertEveryEntryAndLeaveTheStack) {
  // The numeric readers convert '2' to 2 and give 0 for 'x' and true, so a bad entry keeps its
  // place instead of shortening the array.
  push("{1, '2', 'x', true}");
  lua_pushinteger(L, 7); // something above the table, which negative indices must skip
  {
    double *d = nullptr;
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
    // This reader goes by Lua truth rather than by number, so 'x' and true count as 1 here.
    GLboolean *t = nullptr;
    ASSERT_EQ(read_bool_array(L, 1, &t), 4);
    EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{1, 1, 1, 1}));
    release_array(t);
  }
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 0);

  // Integers are cut towards zero and then wrapped: 4294967297 is 2^32 + 1 and reads as 1. As
  // bytes, 263 is 256 + 7 and reads as 7, and -1 reads as 255.
  push("{-2.7, 3.9, 4294967297, 263, -1, 0.1, false}");
  GLint *i = nullptr;
  ASSERT_EQ(read_int_array(L, 1, &i), 7);
  EXPECT_EQ(std::vector<GLint>(i, i + 5), (std::vector<GLint>{-2, 3, 1, 263, -1}));
  release_array(i);
  GLubyte *b = nullptr;
  read_byte_array(L, 1, &b);
  EXPECT_EQ(std::vector<int>(b + 3, b + 5), (std::vector<int>{7, 255}));
  release_array(b);
  float *f = nullptr;
  read_float_array(L, 1, &f);
  EXPECT_EQ(f[5], 0.1f);
  release_array(f);
  GLboolean *t = nullptr;
  read_bool_array(L, 1, &t);
  EXPECT_EQ(t[6], 0);
  release_array(t);
  lua_settop(L, 0);

  push("{}");
  // A non-null start value shows whether the reader sets the pointer itself. If it left the
  // pointer alone, release_array would be handed the address 1.
  double *d = reinterpret_cast<double *>(1);
  EXPECT_EQ(read_double_array(L, 1, &d), 0);
  release_array(d);
  f = reinterpret_cast<float *>(1);
  EXPECT_EQ(read_float_array(L, 1, &f), 0);
  EXPECT_EQ(f, nullptr); // no array for an empty table
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(GlTest, RowReadersReadRowsOrFail) {
  // The first row fixes the column count. Shorter rows are filled with zeros, as {4} becomes 4, 0,
  // 0, and longer ones are cut, as {3, 4, 5} loses its 5. An empty outer table or an entry that is
  // not a table gives -1.
  struct row_case {
    const char *table;
    int rows, cols;
    std::vector<double> values;
  };
  const std::vector<row_case> cases = {
      {"{{1, 2, 3}, {4}}", 2, 3, {1, 2, 3, 4, 0, 0}},
      {"{{1, 2}, {3, 4, 5}, {'6', 'x'}}", 3, 2, {1, 2, 3, 4, 6, 0}},
      {"{1, 2}", -1, 0, {}},
      {"{{1, 2}, 5}", -1, 0, {}},
      {"{}", -1, 0, {}},
  };
  for (const row_case &c : cases) {
    push(c.table);
    // With nil on top, -2 and 1 both mean the table, so relative and absolute indices are both
    // tried.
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
    if (c.rows > 0) {
      EXPECT_EQ(cols, c.cols) << c.table;
      EXPECT_EQ(fcols, c.cols);
      EXPECT_EQ(bcols, c.cols);
      // The expected values are small whole numbers that double, float and byte all hold exactly,
      // so one list serves the three readers.
      EXPECT_EQ(std::vector<double>(d, d + c.values.size()), c.values) << c.table;
      EXPECT_EQ(std::vector<double>(f, f + c.values.size()), c.values) << c.table;
      EXPECT_EQ(std::vector<double>(b, b + c.values.size()), c.values) << c.table;
    } else {
      EXPECT_EQ(d, nullptr);
    }
    // These calls also run for the failing cases, where d has just been checked to be null.
    release_array(d);
    release_array(f);
    release_array(b);
    EXPECT_EQ(lua_gettop(L), 2) << c.table;
    // Clears the table and the nil, so that the next case's table is at index 1 again.
    lua_settop(L, 0);
  }
}

} // namespace
