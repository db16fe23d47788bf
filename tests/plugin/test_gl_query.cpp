// test_gl_query.cpp: the gl queries and read-back on a real OpenGL context: state queries and
// their counts, names back from values, errors, generated names, selection and feedback
// records, pixels and texture images, and the two enumerant test functions.
#define GL_GLEXT_PROTOTYPES 1 // buffer objects, for the pixel-pack forms

#include <gtest/gtest.h>

#include <lua.hpp>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "support/gl_lua_test.h"
#include "support/gl_test_context.h"
#include "support/lua_text.h"

namespace {

// Each helper evaluates a Lua expression through results, so one path handles the stack and
// reports script errors. The tests set state by direct OpenGL calls or through run, read it back
// through the gl module, and compare text or numbers.
class GlQueryTest : public GlTextureTest {
protected:
  // An ASSERT that fails between RenderMode('SELECT') and RenderMode('RENDER') leaves the test
  // early with the context still selecting. Going back to GL_RENDER first hands the base teardown
  // a context that draws pixels again instead of writing hit or feedback records.
  void TearDown() override {
    glRenderMode(GL_RENDER);
    GlTextureTest::TearDown();
  }

  // Every result of an expression list, as text: numbers with %.14g, nil as "nil", a table
  // as "{a, b}" of its list entries.
  std::vector<std::string> results(const std::string &expr) {
    std::vector<std::string> out;
    int top = lua_gettop(L);
    // The added return makes the text an expression list, so statements such as assignments cannot
    // be passed here; they go through run.
    std::string code = "return " + expr;
    std::string err = run_chunk(L, code, nullptr, LUA_MULTRET);
    if (!err.empty()) {
      ADD_FAILURE() << expr << ": " << err;
      return out;
    }
    // Results are the slots above the old top. With top 0, gl.Get('DEPTH_RANGE') leaves its values
    // at 1 and 2. A nil in the middle or at the end still holds a slot, so it is counted and keeps
    // its place.
    for (int i = top + 1; i <= lua_gettop(L); i++) out.push_back(value_text(L, i));
    lua_settop(L, top);
    return out;
  }

  // For an expression that must give exactly one result. Any other count is a non-fatal failure,
  // and the first result, or an empty text when there is none, is still returned for the caller to
  // compare.
  std::string one(const std::string &expr) {
    std::vector<std::string> r = results(expr);
    EXPECT_EQ(r.size(), 1u) << expr;
    return r.empty() ? "" : r[0];
  }

  // Each result passes through its 14-digit text before std::stod. Exact comparisons therefore
  // suit values that such text holds in full, like 0.125, but not 1/3. A "nil" or a table text
  // makes std::stod throw.
  std::vector<double> numbers(const std::string &expr) {
    std::vector<double> out;
    for (const std::string &r : results(expr)) out.push_back(std::stod(r));
    return out;
  }
};

// glGetDoublev is never told how much room it has and writes as many values as the pname owns. The
// vector is therefore oversized first and cut to n only afterwards; 512 entries must be enough for
// the longest list asked, the compressed formats.
std::vector<double> doubles_of(GLenum pname, int n) {
  std::vector<double> v(512, 0);
  glGetDoublev(pname, v.data());
  v.resize(n);
  return v;
}

// --- State queries -----------------------------------------------------------------------------

TEST_F(GlQueryTest, GetReturnsCountValuesAsSeparateResults) {
  glMatrixMode(GL_MODELVIEW);
  glTranslated(1, 2, 3);
  std::vector<double> m = numbers("gl.Get('MODELVIEW_MATRIX')");
  ASSERT_EQ(m.size(), 16u);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[12], 1); // column-major: the translation is the last column
  EXPECT_EQ(m[13], 2);
  EXPECT_EQ(m[14], 3);
  EXPECT_EQ(m[15], 1);
  EXPECT_EQ(list("gl.GetArray('VIEWPORT')"), (std::vector<double>{0, 0, GL_TEST_WIDTH, GL_TEST_HEIGHT}));
  glLineWidth(2);
  EXPECT_EQ(numbers("gl.Get('LINE_WIDTH')"), (std::vector<double>{2}));
  // The pname given as its number must reach the same state as the name on the line before.
  EXPECT_EQ(numbers("gl.Get(2849)"), (std::vector<double>{2}));
  EXPECT_EQ(numbers("gl.Get('CURRENT_NORMAL')"), (std::vector<double>{0, 0, 1}));

  // Pnames for which OpenGL writes more than one value give all of them.
  GLint formats = 0;
  // How many compressed formats exist depends on the driver, so the count of that row is read from
  // OpenGL. A driver that lists none makes the row expect no results.
  glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
  const struct {
    const char *pname;
    GLenum value;
    int count;
  } counts[] = {
      {"LINE_WIDTH_RANGE", GL_LINE_WIDTH_RANGE, 2},
      {"SMOOTH_LINE_WIDTH_RANGE", GL_SMOOTH_LINE_WIDTH_RANGE, 2},
      {"ALIASED_LINE_WIDTH_RANGE", GL_ALIASED_LINE_WIDTH_RANGE, 2},
      {"ALIASED_POINT_SIZE_RANGE", GL_ALIASED_POINT_SIZE_RANGE, 2},
      {"POINT_SIZE_RANGE", GL_POINT_SIZE_RANGE, 2},
      {"DEPTH_RANGE", GL_DEPTH_RANGE, 2},
      {"MAX_VIEWPORT_DIMS", GL_MAX_VIEWPORT_DIMS, 2},
      {"POLYGON_MODE", GL_POLYGON_MODE, 2},
      {"POINT_DISTANCE_ATTENUATION", GL_POINT_DISTANCE_ATTENUATION, 3},
      {"BLEND_COLOR", GL_BLEND_COLOR, 4},
      {"CURRENT_SECONDARY_COLOR", GL_CURRENT_SECONDARY_COLOR, 4},
      {"COLOR_WRITEMASK", GL_COLOR_WRITEMASK, 4},
      {"SCISSOR_BOX", GL_SCISSOR_BOX, 4},
      {"TRANSPOSE_MODELVIEW_MATRIX", GL_TRANSPOSE_MODELVIEW_MATRIX, 16},
      {"TRANSPOSE_PROJECTION_MATRIX", GL_TRANSPOSE_PROJECTION_MATRIX, 16},
      {"PROJECTION_MATRIX", GL_PROJECTION_MATRIX, 16},
      {"COMPRESSED_TEXTURE_FORMATS", GL_COMPRESSED_TEXTURE_FORMATS, formats},
  };
  // The same pname goes through the three functions: Get must give its values as separate results
  // and GetArray as one table, both equal to what OpenGL reports directly. For GetConst only the
  // number of results is compared, because the names depend on the values.
  for (const auto &c : counts) {
    std::vector<double> want = doubles_of(c.value, c.count);
    std::string p = std::string("'") + c.pname + "'";
    EXPECT_EQ(numbers("gl.Get(" + p + ")"), want) << c.pname;
    EXPECT_EQ(list("gl.GetArray(" + p + ")"), want) << c.pname;
    EXPECT_EQ(results("gl.GetConst(" + p + ")").size(), (size_t)c.count) << c.pname;
  }
  // The translation made at the start of the test is still in force. Transposed, its x, y and z
  // move from entries 12, 13 and 14 to 3, 7 and 11, so 1 and 2 are looked for at 3 and 7.
  std::vector<double> t = numbers("gl.Get('TRANSPOSE_MODELVIEW_MATRIX')");
  EXPECT_EQ(t[3], 1);
  EXPECT_EQ(t[7], 2);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // A missing argument or a table is an argument error, while an unknown name is a name error. The
  // number -2 belongs with the names: as 32 unsigned bits it is 4294967294, the value gl.test_enum
  // gives for a name it does not know.
  for (const char *f : {"Get", "GetArray", "GetConst"}) {
    std::string fn = std::string("gl.") + f;
    EXPECT_EQ(run(fn + "()"), arg_error(f));
    EXPECT_EQ(run(fn + "({})"), arg_error(f));
    EXPECT_EQ(run(fn + "('VIEW_PORT')"), name_error(f));
    EXPECT_EQ(run(fn + "(-2)"), name_error(f));
  }
}

TEST_F(GlQueryTest, GetConstNamesEachValue) {
  ASSERT_EQ(run("gl.MatrixMode('PROJECTION')"), "");
  EXPECT_EQ(results("gl.GetConst('MATRIX_MODE')"), (std::vector<std::string>{"PROJECTION"}));
  ASSERT_EQ(run("gl.MatrixMode('MODELVIEW')"), "");
  EXPECT_EQ(results("gl.GetConst('MATRIX_MODE')"), (std::vector<std::string>{"MODELVIEW"}));
  glEnable(GL_DEPTH_TEST);
  // GetConst looks up the value of the state, not its meaning. An enabled capability reads as 1,
  // and the name found for 1 is CLIENT_PIXEL_STORE_BIT; a disabled one reads as 0 and becomes
  // NO_ERROR.
  EXPECT_EQ(results("gl.GetConst('DEPTH_TEST')"), (std::vector<std::string>{"CLIENT_PIXEL_STORE_BIT"}));
  glDisable(GL_DEPTH_TEST);
  EXPECT_EQ(results("gl.GetConst('DEPTH_TEST')"), (std::vector<std::string>{"NO_ERROR"}));
  // Values without a name come back as nil, in their place.
  ASSERT_EQ(enum_name(L, 63), nullptr);
  ASSERT_EQ(enum_name(L, 61), nullptr);
  // The four numbers are picked for their names: 0 gives NO_ERROR, 4 gives TRIANGLES, and 63 and
  // 61 have none, as just asserted. Two nils at the end show that trailing results are not
  // dropped.
  glViewport(0, 4, 63, 61);
  EXPECT_EQ(results("gl.GetConst('VIEWPORT')"), (std::vector<std::string>{"NO_ERROR", "TRIANGLES", "nil", "nil"}));
  glCullFace(GL_FRONT);
  EXPECT_EQ(results("gl.GetConst('CULL_FACE_MODE')"), (std::vector<std::string>{"FRONT"}));
}

TEST_F(GlQueryTest, MaskPnamesGiveSixteenBinaryDigits) {
  ASSERT_EQ(run("gl.StencilMask(-1)"), "");
  // The mask was set from -1, which has every bit set, yet the text stops at sixteen digits.
  EXPECT_EQ(results("gl.Get('STENCIL_WRITEMASK')"), (std::vector<std::string>{"1111111111111111"}));
  ASSERT_EQ(run("gl.StencilMask(0xF0)"), "");
  EXPECT_EQ(results("gl.Get('STENCIL_WRITEMASK')"), (std::vector<std::string>{"0000000011110000"}));
  // GetArray gives the same mask as a plain number: 0xF0 is 240, where Get gives
  // "0000000011110000".
  EXPECT_EQ(list("gl.GetArray('STENCIL_WRITEMASK')"), (std::vector<double>{240}));
  ASSERT_EQ(run("gl.LineStipple(1, '1111000011110000')"), "");
  EXPECT_EQ(one("gl.Get('LINE_STIPPLE_PATTERN')"), "1111000011110000");
  ASSERT_EQ(run("gl.StencilFunc('ALWAYS', 0, 0x10F)"), "");
  EXPECT_EQ(one("gl.Get('STENCIL_VALUE_MASK')"), "0000000100001111");
  // Nothing here sets the index mask, so only the single result is checked and not its digits.
  EXPECT_EQ(results("gl.Get('INDEX_WRITEMASK')").size(), 1u);
  EXPECT_EQ(one("gl.GetArray('STENCIL_VALUE_MASK')"), "{271}");
}

TEST_F(GlQueryTest, GetErrorNamesTheErrorThenClearsIt) {
  ASSERT_EQ(run("gl.Enable(12345)"), "");
  // Enabling 12345 raises no Lua error: the number goes through to OpenGL, which records the
  // error. Reading it clears the flag, hence NO_ERROR on the second call.
  EXPECT_EQ(one("gl.GetError()"), "INVALID_ENUM");
  EXPECT_EQ(one("gl.GetError()"), "NO_ERROR");
  glMatrixMode(GL_MODELVIEW);
  // The modelview stack holds one matrix here, and OpenGL refuses to pop the last one.
  glPopMatrix();
  EXPECT_EQ(one("gl.GetError()"), "STACK_UNDERFLOW");
  glLineWidth(-1);
  EXPECT_EQ(one("gl.GetError('ignored')"), "INVALID_VALUE");
}

TEST_F(GlQueryTest, TestEnumAndTestStringExposeTheConversions) {
  const struct {
    const char *expr, *want;
  } cases[] = {
      {"gl.test_enum('DEPTH_TEST')", "2929"},
      {"gl.test_enum('GL_DEPTH_TEST')", "4294967294"},
      {"gl.test_enum('CLIENT_ALL_ATTRIB_BITS')", "4294967295"},
      {"gl.test_enum('')", "4294967294"},
      {"gl.test_string(2929)", "DEPTH_TEST"},
      {"gl.test_string('2929')", "DEPTH_TEST"},
      {"gl.test_string(2929.7)", "DEPTH_TEST"},
      {"gl.test_string(0)", "NO_ERROR"},
      {"gl.test_string(1)", "CLIENT_PIXEL_STORE_BIT"},
      {"gl.test_string(0x4000)", "LIGHT0"},
      {"gl.test_string(-1)", "nil"},
      {"gl.test_string(0x1234)", "nil"},
      {"gl.test_string(4294967296 + 2929)", "DEPTH_TEST"},
  };
  // An unknown name becomes 4294967294 and not 4294967295, because CLIENT_ALL_ATTRIB_BITS really
  // has all 32 bits set. In the other direction a number loses its fraction and wraps at 32 bits:
  // 2929.7 and 4294967296 + 2929 both end as 2929. Where names share a value one of them wins;
  // 0x4000 is also COLOR_BUFFER_BIT, and LIGHT0 is expected.
  for (const auto &c : cases) EXPECT_EQ(one(c.expr), c.want) << c.expr;
  // The two functions differ in strictness: test_enum refuses a number outright, while test_string
  // accepts a text if it reads as a number, so '2929' passes above and 'DEPTH_TEST' fails below.
  for (const char *bad : {"gl.test_enum(2929)", "gl.test_enum()", "gl.test_enum({})"})
    EXPECT_EQ(run(bad), "incorrect argument to function gl.test_enum") << bad;
  for (const char *bad : {"gl.test_string('DEPTH_TEST')", "gl.test_string()", "gl.test_string(true)"})
    EXPECT_EQ(run(bad), "incorrect argument to function gl.test_string") << bad;
}

// --- Object and parameter queries --------------------------------------------------------------

TEST_F(GlQueryTest, TextureEnvironmentGenerationAndParameters) {
  // The defaults of a context no one has changed, then what the setters set.
  EXPECT_EQ(one("gl.GetTexEnv('TEXTURE_ENV_MODE')"), "MODULATE");
  EXPECT_EQ(one("gl.GetTexEnv('TEXTURE_ENV_COLOR')"), "{0, 0, 0, 0}");
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV', 'TEXTURE_ENV_MODE', 'DECAL') gl.TexEnv('TEXTURE_ENV_COLOR', {1, 0, 0.5, 1})"), "");
  EXPECT_EQ(one("gl.GetTexEnv('TEXTURE_ENV_MODE')"), "DECAL");
  // The number 8704 must select the same parameter as TEXTURE_ENV_MODE in the call before.
  EXPECT_EQ(one("gl.GetTexEnv(8704)"), "DECAL");
  EXPECT_EQ(one("gl.GetTexEnv('TEXTURE_ENV_COLOR')"), "{1, 0, 0.5, 1}");
  // TEXTURE_ENV is a real OpenGL name, but a target and not a parameter, so it is refused just
  // like a misspelt one.
  EXPECT_EQ(run("gl.GetTexEnv('TEXTURE_ENV')"), name_error("GetTexEnv"));
  EXPECT_EQ(run("gl.GetTexEnv('TEXTURE_ENV_MODUS')"), name_error("GetTexEnv"));
  EXPECT_EQ(run("gl.GetTexEnv()"), arg_error("GetTexEnv"));

  EXPECT_EQ(one("gl.GetTexGen('S', 'TEXTURE_GEN_MODE')"), "EYE_LINEAR");
  EXPECT_EQ(one("gl.GetTexGen('S', 'OBJECT_PLANE')"), "{1, 0, 0, 0}");
  EXPECT_EQ(one("gl.GetTexGen('T', 'OBJECT_PLANE')"), "{0, 1, 0, 0}");
  ASSERT_EQ(run("gl.TexGen('S', 'TEXTURE_GEN_MODE', 'SPHERE_MAP')"), "");
  // The mode comes back as a name and the planes as tables of four, so the shape of the result
  // follows the parameter that is asked.
  EXPECT_EQ(one("gl.GetTexGen('S', 'TEXTURE_GEN_MODE')"), "SPHERE_MAP");
  EXPECT_EQ(run("gl.GetTexGen('S')"), arg_error("GetTexGen"));
  EXPECT_EQ(run("gl.GetTexGen('X', 'OBJECT_PLANE')"), name_error("GetTexGen"));

  EXPECT_EQ(one("gl.GetTexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER')"), "NEAREST_MIPMAP_LINEAR");
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER', 'LINEAR')"), "");
  EXPECT_EQ(one("gl.GetTexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER')"), "LINEAR");
  EXPECT_EQ(one("gl.GetTexParameter('TEXTURE_2D', 'TEXTURE_BORDER_COLOR')"), "{0, 0, 0, 0}");
  EXPECT_EQ(one("gl.GetTexParameter('TEXTURE_2D', 'TEXTURE_PRIORITY')"), "1");
  // Residency is a flag, and its value 1 goes through the same number-to-name lookup that GetConst
  // shows, which gives CLIENT_PIXEL_STORE_BIT. The priority before it stays a number.
  EXPECT_EQ(one("gl.GetTexParameter('TEXTURE_2D', 'TEXTURE_RESIDENT')"), "CLIENT_PIXEL_STORE_BIT");
  EXPECT_EQ(run("gl.GetTexParameter('TEXTURE_2D')"), arg_error("GetTexParameter"));
  // Unknown names go to OpenGL, which refuses them.
  ASSERT_EQ(run("gl.GetTexParameter('TEXTURE_2X', 'TEXTURE_MIN_FILTER')"), "");
  // This read also clears the error, which the NO_ERROR check at the end of the test depends on.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);

  ASSERT_EQ(run("gl.TexImage(0, 3, 'RGB', {{1,0,0, 0,1,0, 0,0,1}, {0,0,1, 1,1,1, 0,0,0}})"), "");
  // Each of the two rows holds nine numbers; at three per RGB texel that is a width of 3, and the
  // number of rows is the height.
  EXPECT_EQ(one("gl.GetTexLevelParameter('TEXTURE_2D', 0, 'TEXTURE_WIDTH')"), "3");
  EXPECT_EQ(one("gl.GetTexLevelParameter('TEXTURE_2D', 0, 'TEXTURE_HEIGHT')"), "2");
  EXPECT_EQ(run("gl.GetTexLevelParameter('TEXTURE_2D', 'x', 'TEXTURE_WIDTH')"), arg_error("GetTexLevelParameter"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, QueriesOpenGLRefusesGiveZerosNeverStaleMemory) {
  // OpenGL writes nothing (or what it never set) for a name it rejects: the script sees zeros,
  // the same on every call, whatever was on the stack before.
  struct row {
    const char *expr;
    const char *expected;
  } rows[] = {
      {"gl.GetTexLevelParameter('TEXTURE_2D', 0, 'BLEND')", "0"},
      {"gl.GetTexLevelParameter('BLEND', 0, 'TEXTURE_WIDTH')", "0"},
      {"gl.GetTexParameter('BLEND', 'TEXTURE_BORDER_COLOR')", "{0, 0, 0, 0}"},
      {"gl.GetTexParameter('BLEND', 'TEXTURE_PRIORITY')", "0"},
      {"gl.GetLight('BLEND', 'AMBIENT')", "{0, 0, 0, 0}"},
      {"gl.GetMaterial('BLEND', 'DIFFUSE')", "{0, 0, 0, 0}"},
      {"gl.GetTexGen('BLEND', 'OBJECT_PLANE')", "{0, 0, 0, 0}"},
      {"gl.GetTexEnv('TEXTURE_ENV_COLOR')", "{0, 0, 0, 0}"},
      {"gl.GetClipPlane('BLEND')", "{0, 0, 0, 0}"},
      {"gl.GetArray('TEXTURE_ENV')", "{0}"},
  };
  // A refused query must still have the shape of an accepted one: a bare 0 for single values, four
  // zeros for colours and planes. The TEXTURE_ENV_COLOR row is a query OpenGL accepts, and its
  // zeros are the default colour.
  for (const row &r : rows) {
    SCOPED_TRACE(r.expr);
    for (int call = 0; call < 3; call++) {
      // Leave other numbers on the stack below, as a long script would.
      ASSERT_EQ(run("local t = {} for i = 1, 64 do t[i] = i * 12345.678 end"), "");
      EXPECT_EQ(one(r.expr), r.expected) << "call " << call;
    }
    // The refused calls of this row leave errors behind. Draining them here keeps one row's errors
    // from reaching the next row or test.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
}

TEST_F(GlQueryTest, LightsMaterialsClipPlanesMapsAndPixelMaps) {
  EXPECT_EQ(one("gl.GetLight('LIGHT0', 'POSITION')"), "{0, 0, 1, 0}");
  EXPECT_EQ(one("gl.GetLight('LIGHT0', 'DIFFUSE')"), "{1, 1, 1, 1}");
  // Only LIGHT0 starts with a white diffuse colour; the other lights start black with alpha 1.
  EXPECT_EQ(one("gl.GetLight('LIGHT1', 'DIFFUSE')"), "{0, 0, 0, 1}");
  EXPECT_EQ(one("gl.GetLight('LIGHT0', 'SPOT_DIRECTION')"), "{0, 0, -1}");
  // Single-valued light and material parameters come back as a table of one entry, unlike
  // GetTexParameter, which gives a bare number for a priority.
  EXPECT_EQ(one("gl.GetLight('LIGHT0', 'SPOT_CUTOFF')"), "{180}");
  EXPECT_EQ(run("gl.GetLight('LIGHT0')"), arg_error("GetLight"));
  EXPECT_EQ(run("gl.GetLight('LIGHT8', 'POSITION')"), name_error("GetLight"));
  std::vector<double> ambient = list("gl.GetMaterial('FRONT', 'AMBIENT')");
  ASSERT_EQ(ambient.size(), 4u);
  // OpenGL keeps the default 0.2 as a float, which is not exactly the double 0.2, so these are
  // compared with a tolerance.
  EXPECT_NEAR(ambient[0], 0.2, 1e-6);
  EXPECT_NEAR(ambient[3], 1, 1e-6);
  EXPECT_EQ(one("gl.GetMaterial('FRONT', 'COLOR_INDEXES')"), "{0, 1, 1}");
  EXPECT_EQ(one("gl.GetMaterial('BACK', 'SHININESS')"), "{0}");
  EXPECT_EQ(run("gl.GetMaterial('FRONTS', 'AMBIENT')"), name_error("GetMaterial"));

  ASSERT_EQ(run("gl.ClipPlane('CLIP_PLANE2', {1, 2, 3, 4})"), "");
  // OpenGL transforms a clip plane by the inverse of the modelview matrix when it is set. The same
  // four numbers come back only because that matrix is the identity here.
  EXPECT_EQ(one("gl.GetClipPlane('CLIP_PLANE2')"), "{1, 2, 3, 4}");
  EXPECT_EQ(run("gl.GetClipPlane('CLIP_PLANE9')"), name_error("GetClipPlane"));

  ASSERT_EQ(run("gl.Map('MAP1_VERTEX_3', 0, 2, {0,0,0, 1,0,0, 1,1,0, 0,1,0})"), "");
  EXPECT_EQ(one("gl.GetMap('MAP1_VERTEX_3', 'COEFF')"), "{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}");
  // Twelve numbers at three per vertex make four control points, hence order 4.
  EXPECT_EQ(one("gl.GetMap('MAP1_VERTEX_3', 'ORDER')"), "{4}");
  EXPECT_EQ(one("gl.GetMap('MAP1_VERTEX_3', 'DOMAIN')"), "{0, 2}");
  // Rows are v steps of u points; OpenGL gives the points back u by u.
  ASSERT_EQ(run("gl.Map('MAP2_TEXTURE_COORD_2', 0, 1, -1, 1, {{0,0, 1,0, 2,0}, {0,1, 1,1, 2,1}})"), "");
  // The two rows passed in are v = 0 and v = 1, with three u points each. Read back, u = 0 comes
  // first with both its v points, (0,0) and (0,1), then (1,0) and (1,1), then (2,0) and (2,1). The
  // order {3, 2} is u first, then v.
  EXPECT_EQ(one("gl.GetMap('MAP2_TEXTURE_COORD_2', 'COEFF')"), "{0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1}");
  EXPECT_EQ(one("gl.GetMap('MAP2_TEXTURE_COORD_2', 'ORDER')"), "{3, 2}");
  EXPECT_EQ(one("gl.GetMap('MAP2_TEXTURE_COORD_2', 'DOMAIN')"), "{0, 1, -1, 1}");
  EXPECT_EQ(one("gl.GetMap('MAP1_INDEX', 'DOMAIN')"), "{0, 1}"); // a one-point map writes two bounds
  EXPECT_EQ(run("gl.GetMap('MAP1_VERTEX_3')"), arg_error("GetMap"));
  EXPECT_EQ(run("gl.GetMap('MAP1_VERTEX_3', 'COEF')"), name_error("GetMap"));

  ASSERT_EQ(run("gl.PixelMap('PIXEL_MAP_I_TO_G', {0, 0.25, 0.5, 1})"), "");
  // Pixel maps indexed by colour index need a power of two as their size, so four entries are
  // used. The R_TO_R map below was never set and shows OpenGL's default of a single 0.
  EXPECT_EQ(one("gl.GetPixelMap('PIXEL_MAP_I_TO_G')"), "{0, 0.25, 0.5, 1}");
  EXPECT_EQ(one("gl.GetPixelMap('PIXEL_MAP_R_TO_R')"), "{0}");
  EXPECT_EQ(run("gl.GetPixelMap('PIXEL_MAP_X')"), name_error("GetPixelMap"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, StringsEnabledCapsListsAndTextures) {
  std::string vendor = one("gl.GetString('VENDOR')");
  EXPECT_EQ(vendor, reinterpret_cast<const char *>(glGetString(GL_VENDOR)));
  EXPECT_FALSE(one("gl.GetString('VERSION')").empty());
  EXPECT_EQ(run("gl.GetString('VENDORS')"), name_error("GetString"));
  ASSERT_EQ(run("gl.GetString(0x1F04)"), ""); // not a string name: OpenGL gives none
  EXPECT_EQ(one("gl.GetString(0x1F04)"), "nil");
  // Both GetString calls with 0x1F04 left the same error flag, so one read clears it for the final
  // check.
  glGetError();

  EXPECT_EQ(one("gl.IsEnabled('BLEND')"), "false");
  glEnable(GL_BLEND);
  EXPECT_EQ(one("gl.IsEnabled('BLEND')"), "true");
  EXPECT_EQ(run("gl.IsEnabled('BLENDING')"), name_error("IsEnabled"));

  // GenLists gives the first of two consecutive names. The text is kept for building later calls
  // and the number for the direct OpenGL calls.
  std::string first = one("gl.GenLists(2)");
  GLuint list = (GLuint)std::stoul(first);
  EXPECT_GT(list, 0u);
  glNewList(list, GL_COMPILE);
  glEndList();
  EXPECT_EQ(one("gl.IsList(" + first + ")"), "true");
  // Both names of the range are freed, not only the one that was compiled.
  glDeleteLists(list, 2);
  EXPECT_EQ(one("gl.IsList(" + first + ")"), "false");
  EXPECT_EQ(one("gl.GenLists(1e9)"), "0"); // a range OpenGL would stall on making
  EXPECT_EQ(run("gl.IsList('x')"), arg_error("IsList"));
  EXPECT_EQ(run("gl.GenLists()"), arg_error("GenLists"));

  // OpenGL calls a name a texture only once it has been bound, so the fixture's own texture is
  // asked about and not a freshly generated name.
  EXPECT_EQ(one("gl.IsTexture(" + std::to_string(texture_2d) + ")"), "true");
  EXPECT_EQ(run("gl.IsTexture({})"), arg_error("IsTexture"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, GenTexturesGivesOneNameOrAListOfAtMostSixteen) {
  const struct {
    const char *call;
    int names; // 1: a single number
  } cases[] = {
      {"gl.GenTextures()", 1},
      {"gl.GenTextures(1)", 1},
      {"gl.GenTextures(0)", 1},
      {"gl.GenTextures(-4)", 1},
      {"gl.GenTextures('x')", 1},
      {"gl.GenTextures(0/0)", 1},
      {"gl.GenTextures(3)", 3},
      {"gl.GenTextures('2')", 2},
      {"gl.GenTextures(16)", 16},
      {"gl.GenTextures(100)", 16},
      {"gl.GenTextures(1e300)", 16},
  };
  // The count is held between 1 and 16. Zero, -4, a text that is no number and NaN all end as one
  // name; 100 and 1e300, which fits no int, end as sixteen. One name comes as a plain number and
  // more as a list, so the result is read in two ways.
  for (const auto &c : cases) {
    int top = lua_gettop(L);
    ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.call).c_str()), 0) << c.call;
    ASSERT_EQ(lua_gettop(L), top + 1) << c.call;
    std::vector<GLuint> names;
    if (c.names == 1) {
      ASSERT_EQ(lua_type(L, -1), LUA_TNUMBER) << c.call;
      names.push_back((GLuint)lua_tonumber(L, -1));
    } else {
      ASSERT_TRUE(lua_istable(L, -1)) << c.call;
      ASSERT_EQ((int)lua_objlen(L, -1), c.names) << c.call;
      for (int i = 1; i <= c.names; i++) {
        lua_rawgeti(L, -1, i);
        names.push_back((GLuint)lua_tonumber(L, -1));
        lua_pop(L, 1);
      }
    }
    lua_settop(L, top);
    // Each name is compared with those before it: zero or a repeat would mean that part of the
    // list was not filled by OpenGL.
    for (size_t i = 0; i < names.size(); i++) {
      EXPECT_NE(names[i], 0u) << c.call;
      for (size_t j = 0; j < i; j++) EXPECT_NE(names[i], names[j]) << c.call;
    }
    // Freed in every round, so the names of one case do not pile up for the next.
    glDeleteTextures((GLsizei)names.size(), names.data());
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, AreTexturesResidentGivesAFlagPerTexture) {
  GLuint names[2];
  make_texel_textures(names, 2);
  std::string a = std::to_string(names[0]), b = std::to_string(names[1]);
  // When all textures are resident, OpenGL only returns true and leaves the caller's flag array
  // untouched. Ones in the result therefore have to be supplied by the module for that case.
  EXPECT_EQ(one("gl.AreTexturesResident({" + a + ", " + b + "})"), "{1, 1}");
  EXPECT_EQ(one("gl.AreTexturesResident({})"), "{}");
  EXPECT_EQ(run("gl.AreTexturesResident(" + a + ")"), arg_error("AreTexturesResident"));
  glDeleteTextures(2, names);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// --- Pointers and records ------------------------------------------------------------------------

TEST_F(GlQueryTest, GetPointerReadsOnlyTheModulesOwnArrays) {
  EXPECT_EQ(results("gl.GetPointer('VERTEX_ARRAY_POINTER', 3)").size(), 0u); // null: no result
  static const double outside[] = {1, 2, 3};
  glVertexPointer(3, GL_DOUBLE, 0, outside);
  EXPECT_EQ(results("gl.GetPointer('VERTEX_ARRAY_POINTER', 3)").size(), 0u); // memory it cannot vouch for
  ASSERT_EQ(run("gl.VertexPointer({1,2,3, 4,5,6}, 3)"), "");
  // The second argument is a number of values, not of vertices: 3 gives the first vertex. Asking
  // for 99 stops at the six values installed.
  EXPECT_EQ(one("gl.GetPointer('VERTEX_ARRAY_POINTER', 3)"), "{1, 2, 3}");
  EXPECT_EQ(one("gl.GetPointer('VERTEX_ARRAY_POINTER', 99)"), "{1, 2, 3, 4, 5, 6}");
  EXPECT_EQ(run("gl.GetPointer('VERTEX_ARRAY_POINTER')"), arg_error("GetPointer"));
  EXPECT_EQ(run("gl.GetPointer('VERTEX_ARRAY_POINTERS', 1)"), name_error("GetPointer"));
}

TEST_F(GlQueryTest, SelectionRecordsReachTheScript) {
  EXPECT_EQ(one("gl.SelectBuffer(4)"), "{0, 0, 0, 0}");
  ASSERT_EQ(run(R"(
    gl.SelectBuffer(64)
    gl.RenderMode("SELECT")
    gl.InitNames()
    gl.PushName(7)
    gl.Rect(-0.5, -0.5, 0.5, 0.5)
    gl.LoadName(9)
    gl.Rect(2, 2, 3, 3)
    gl.PopName()
    gl.RenderMode("RENDER")
  )"),
            "");
  // A hit record is the number of names, the smallest and largest depth, then the names. Entry 0
  // is therefore 1 and entry 3 is the name 7. The buffer started as zeros, so a 0 in entry 4 means
  // that no further record was written.
  std::vector<double> records = list("gl.GetPointer('SELECTION_BUFFER_POINTER', 8)");
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0], 1); // one name on the stack
  EXPECT_EQ(records[3], 7);
  EXPECT_EQ(records[4], 0); // the rectangle named 9 lay outside: no second record
  EXPECT_EQ(list("gl.GetPointer('SELECTION_BUFFER_POINTER', 1000)").size(), 64u);

  // SelectBuffer while selecting is refused by OpenGL, which keeps writing into the old buffer;
  // that buffer, and one left by a closed state, stay allocated.
  ASSERT_EQ(run("gl.SelectBuffer(16) gl.RenderMode('SELECT') gl.InitNames() gl.PushName(3)"), "");
  ASSERT_EQ(run("gl.SelectBuffer(100000)"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_OPERATION);
  ASSERT_EQ(run("gl.Rect(-1, -1, 1, 1) gl.RenderMode('RENDER')"), "");
  // The rectangle was drawn after the refused call, and its record, with name 3, is found in the
  // 16-entry buffer that OpenGL kept.
  records = list("gl.GetPointer('SELECTION_BUFFER_POINTER', 16)");
  ASSERT_EQ(records.size(), 16u);
  EXPECT_EQ(records[0], 1);
  EXPECT_EQ(records[3], 3);

  // The second state is closed while OpenGL is still selecting into the buffer it installed, so
  // the buffer has to outlive the state that asked for it.
  lua_State *other = open_state();
  luaL_dostring(other, "gl.SelectBuffer(32) gl.RenderMode('SELECT') gl.InitNames() gl.PushName(5) gl.Rect(-1, -1, 1, 1)");
  lua_close(other);
  EXPECT_GT(glRenderMode(GL_RENDER), 0); // writes the record after the state is gone
  // Read through the first state, which did not make this buffer: the module's knowledge of its
  // memory is not tied to one Lua state.
  EXPECT_EQ(list("gl.GetPointer('SELECTION_BUFFER_POINTER', 4)")[3], 5);

  EXPECT_EQ(run("gl.SelectBuffer()"), arg_error("SelectBuffer"));
  EXPECT_EQ(run("gl.SelectBuffer(1e9)"), arg_error("SelectBuffer"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, FeedbackRecordsReachTheScript) {
  ASSERT_EQ(run(R"(
    gl.FeedbackBuffer(32, "2D")
    gl.RenderMode("FEEDBACK")
    gl.Begin("POINTS") gl.Vertex(0, 0) gl.Vertex(0.5, -0.5) gl.End()
    gl.RenderMode("RENDER")
  )"),
            "");
  // Each point gives its token and two window coordinates. In a 64-pixel window (0, 0) lands on
  // 32, 32, and (0.5, -0.5) on 1.5 / 2 * 64 = 48 and 0.5 / 2 * 64 = 16. The seventh entry lies
  // past the records and is still 0.
  std::vector<double> records = list("gl.GetPointer('FEEDBACK_BUFFER_POINTER', 7)");
  EXPECT_EQ(records, (std::vector<double>{GL_POINT_TOKEN, 32, 32, GL_POINT_TOKEN, 48, 16, 0}));
  EXPECT_EQ(run("gl.FeedbackBuffer(32)"), arg_error("FeedbackBuffer"));
  EXPECT_EQ(run("gl.FeedbackBuffer('x', '2D')"), arg_error("FeedbackBuffer"));
  EXPECT_EQ(run("gl.FeedbackBuffer(32, '2E')"), name_error("FeedbackBuffer"));
  EXPECT_EQ(run("gl.FeedbackBuffer(1e9, '2D')"), arg_error("FeedbackBuffer"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, PolygonStippleReadsBackUnderAnyPackState) {
  GLubyte mask[128];
  // Seven is odd, so the 128 bytes are all different even after wrapping at 256. A byte out of
  // place or a row taken from the wrong offset cannot go unnoticed.
  for (int i = 0; i < 128; i++) mask[i] = (GLubyte)(i * 7 + 1);
  glPolygonStipple(mask);
  std::string want = "{";
  for (int i = 0; i < 128; i++) want += (i ? ", " : "") + std::to_string(mask[i]);
  want += "}";
  EXPECT_EQ(one("gl.GetPolygonStipple()"), want);
  // Rows of 64 bits, aligned to 8 and after two skipped rows: OpenGL writes 8 x 34 bytes.
  glPixelStorei(GL_PACK_ROW_LENGTH, 64);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_SKIP_ROWS, 2);
  // The script must see the same 128 bytes: the skipped rows and the four padding bytes after each
  // 4-byte row do not belong to the mask.
  EXPECT_EQ(one("gl.GetPolygonStipple()"), want);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// --- Pixels and texture images ---------------------------------------------------------------------

TEST_F(GlQueryTest, ReadPixelsGivesThePixelsBackAsANewList) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // One red, one green and one blue pixel. At four bytes each a row needs no padding, so the
  // unpack alignment does not matter.
  static const unsigned char image[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  glRasterPos2d(-1, -1);
  glDrawPixels(3, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
  ASSERT_EQ(run("dest = {7, 7}"), "");
  EXPECT_EQ(one("gl.ReadPixels(0, 0, 2, 1, 'RGBA', 'UNSIGNED_BYTE', dest)"), "{255, 0, 0, 255, 0, 255, 0, 255}");
  // The table passed as the destination only marks the argument as present; its two entries must
  // stay as they were.
  EXPECT_EQ(one("dest"), "{7, 7}");
  EXPECT_EQ(one("gl.ReadPixels(1, 0, 1, 1, 'RGBA', 'FLOAT', {})"), "{0, 1, 0, 1}");
  EXPECT_EQ(one("gl.ReadPixels(0, 0, 3, 1, 'GREEN', 'FLOAT', {})"), "{0, 1, 0}");
  // Rows of 3 RGB bytes padded to 4, a longer row length and skipped pixels: the values are the pixels.
  const char *pack = "gl.PixelStore('PACK_ALIGNMENT', 4) gl.PixelStore('PACK_ROW_LENGTH', 5) "
                     "gl.PixelStore('PACK_SKIP_PIXELS', 1) gl.PixelStore('PACK_SKIP_ROWS', 1)";
  ASSERT_EQ(run(pack), "");
  // Five RGB pixels are 15 bytes, padded to 16 a row. With one row and one pixel skipped, the
  // first pixel lies at byte 16 + 3 = 19 and the second row at 35. The list must hold just the 18
  // wanted values; the upper row is the cleared black.
  EXPECT_EQ(one("gl.ReadPixels(0, 0, 3, 2, 'RGB', 'UNSIGNED_BYTE', {})"),
            "{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}");
  // A packed type puts a whole pixel in one number, with red in the top byte, so the red pixel
  // reads as 0xFF0000FF and not as four values.
  EXPECT_EQ(one("gl.ReadPixels(0, 0, 1, 1, 'RGBA', 'UNSIGNED_INT_8_8_8_8', {})"), std::string("{").append(std::to_string(0xFF0000FFu)).append("}"));
  ASSERT_EQ(run("gl.PixelStore('PACK_ROW_LENGTH', 0) gl.PixelStore('PACK_SKIP_PIXELS', 0) gl.PixelStore('PACK_SKIP_ROWS', 0)"), "");
  // A negative width is not an argument error: it reaches OpenGL, and the script gets an empty
  // list.
  EXPECT_EQ(one("gl.ReadPixels(0, 0, -1, 1, 'RGBA', 'FLOAT', {})"), "{}");
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);

  const struct {
    const char *call;
    bool name;
  } refused[] = {
      {"gl.ReadPixels(0, 0, 1, 1, 'RGBA', 'FLOAT')", false},      // argument 7 missing
      {"gl.ReadPixels(0, 0, 1, 1, 'RGBA', 'FLOAT', nil)", false}, // no pixel-pack buffer bound
      {"gl.ReadPixels(0, 0, 1, 1, 'RGBA', 'FLOAT', 5)", false},
      {"gl.ReadPixels(0, 'y', 1, 1, 'RGBA', 'FLOAT', {})", false},
      {"gl.ReadPixels(0, 0, 1e6, 1e6, 'RGBA', 'FLOAT', {})", false}, // more than any buffer made
      {"gl.ReadPixels(0, 0, 1, 1, 'RGBAA', 'FLOAT', {})", true},
      {"gl.ReadPixels(0, 0, 1, 1, 'RGBA', 'FLOATS', {})", true},
  };
  // The flag tells which message is due: a name that is not known gives the name error, and
  // everything else about the arguments gives the argument error. No OpenGL error afterwards shows
  // that these calls were stopped before reading pixels.
  for (const auto &r : refused) EXPECT_EQ(run(r.call), r.name ? name_error("ReadPixels") : arg_error("ReadPixels")) << r.call;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, NullPointerFormsWriteIntoABoundPixelPackBuffer) {
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_EQ(run("gl.TexImage(0, 4, 'RGBA', {{0, 0, 1, 1}})"), "");
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  // While a buffer is bound here, OpenGL takes the pointer of a read as an offset into it, so nil
  // means offset 0 and is allowed.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  EXPECT_EQ(results("gl.ReadPixels(0, 0, 1, 1, 'RGBA', 'UNSIGNED_BYTE', nil)").size(), 0u);
  unsigned char bytes[4] = {};
  glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, 4, bytes);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0, 255, 0, 255}));
  // With the pixels gone into the buffer, GetTexImage still returns an empty table where
  // ReadPixels returns nothing at all. The blue texel overwrites the green pixel at offset 0.
  EXPECT_EQ(one("gl.GetTexImage('TEXTURE_2D', 0, 'RGBA', 'UNSIGNED_BYTE', nil)"), "{}");
  glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, 4, bytes);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0, 0, 255, 255}));
  // Left bound, the buffer would turn the client pointers of later reads into offsets.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlQueryTest, GetTexImageSizesItsBufferByFormatAndType) {
  ASSERT_EQ(run("gl.TexImage(0, 3, 'RGB', {{1,0,0, 0,1,0}, {0,0,1, 1,1,1}})"), "");
  const struct {
    const char *call, *want;
  } cases[] = {
      {"gl.GetTexImage('TEXTURE_2D', 0, 'RGB', 'FLOAT')", "{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}"},
      {"gl.GetTexImage('TEXTURE_2D', 0, 'RGB', 'UNSIGNED_BYTE')", "{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}"},
      {"gl.GetTexImage('TEXTURE_2D', 0, 'BGR', 'UNSIGNED_BYTE')", "{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}"},
      {"gl.GetTexImage('TEXTURE_2D', 0, 'RGBA', 'UNSIGNED_SHORT')",
       "{65535, 0, 0, 65535, 0, 65535, 0, 65535, 0, 0, 65535, 65535, 65535, 65535, 65535, 65535}"},
      {"gl.GetTexImage('TEXTURE_2D', 0, 'LUMINANCE_ALPHA', 'FLOAT')", "{1, 1, 0, 1, 0, 1, 1, 1}"},
      {"gl.GetTexImage('TEXTURE_2D', 0, 'GREEN', 'BYTE')", "{0, 127, 0, 127}"},
      {"gl.GetTexImage('TEXTURE_2D', 0, 'RGBA', 'UNSIGNED_INT_8_8_8_8')", "{4278190335, 16711935, 65535, 4294967295}"},
      {"gl.GetTexImage('TEXTURE_2D', 1, 'RGBA', 'FLOAT')", "{}"}, // no image at level 1
      {"gl.GetTexImage('TEXTURE_2D', 0, 'RGB', 'FLOAT', 'anything')", "{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}"},
  };
  // The 2 x 2 image gives a length that follows format and type: 12 values for RGB, 8 for
  // LUMINANCE_ALPHA, 4 for GREEN or for a packed type. Luminance is taken from red alone, so blue
  // reads as 0 there, and alpha is 1 because the image has none.
  for (const auto &c : cases) EXPECT_EQ(one(c.call), c.want) << c.call;
  // A packed row length and alignment only move where OpenGL writes.
  glPixelStorei(GL_PACK_ROW_LENGTH, 7);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  // Two RGB texels are 6 bytes, but rows now start 24 bytes apart: 7 * 3 = 21, rounded up to a
  // multiple of 8.
  EXPECT_EQ(one(cases[1].call), cases[1].want);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // An explicit nil as the fifth argument asks for the pixel-pack form and is refused with no
  // buffer bound, whereas leaving the argument out, as in the table above, returns the image.
  EXPECT_EQ(run("gl.GetTexImage('TEXTURE_2D', 0, 'RGB', 'FLOAT', nil)"), arg_error("GetTexImage"));
  EXPECT_EQ(run("gl.GetTexImage('TEXTURE_2D', 0, 'DEPTH_COMPONENT', 'FLOAT')"), name_error("GetTexImage"));
  EXPECT_EQ(run("gl.GetTexImage('TEXTURE_2D', 'x', 'RGB', 'FLOAT')"), arg_error("GetTexImage"));
  EXPECT_EQ(run("gl.GetTexImage('TEXTURE_2D', 0, 'RGB')"), arg_error("GetTexImage"));
}

} // namespace
