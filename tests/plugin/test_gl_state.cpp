// test_gl_state.cpp: the gl module's state-setting calls on a real OpenGL context: the order of
// their argument checks, and state set from names, numbers, booleans, masks and tables.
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

// --- Errors of the state-setting calls ---------------------------------------------------

TEST_F(GlTest, ArgumentsAreTestedBeforeNamesAreChecked) {
  // The pairs fix which error wins when a call is wrong in two ways, and the order differs by
  // function: BlendFunc('BOGUS', {}) is an argument error, but AlphaFunc('BOGUS', 'x') and
  // StencilFunc('BOGUS', 1, {}) report the name first. Ortho, PointSize, PolygonOffset, PixelZoom
  // and PassThrough answer even a bad number with the name error. Scripts may compare these texts,
  // so they are matched exactly.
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
  // An empty text from run means that the chunk succeeded, so a call that wrongly accepts its
  // arguments shows up as a difference too.
  for (const auto &[code, want] : cases) EXPECT_EQ(run(code), want) << code;
  // The messages carry no position: they are exactly the text.
  EXPECT_EQ(run("local ok, e = pcall(gl.Viewport) assert(e == \"" + arg_error("Viewport") + "\", e)"), "");
}

// --- State set from names, numbers, booleans and masks -----------------------------------

TEST_F(GlTest, EnableTakesANameOrItsNumber) {
  EXPECT_EQ(run("gl.Enable('DEPTH_TEST')"), "");
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(run("gl.Disable(2929)"), "");
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  // The fraction is dropped before the number is used, so 2929.7 is still DEPTH_TEST.
  EXPECT_EQ(run("gl.Enable(2929.7)"), "");
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(run("gl.EnableClientState('VERTEX_ARRAY')"), "");
  // glIsEnabled answers for client arrays as well, so no separate client query is needed.
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_EQ(run("gl.DisableClientState(" + std::to_string(GL_VERTEX_ARRAY) + ")"), "");
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, StateReadsBackAsSet) {
  // One call and one piece of state to read after it. The length of want decides how many values
  // are read, so a pname with several values needs all of them listed, as GL_POLYGON_MODE does
  // with its front and back modes.
  struct state_case {
    const char *code;
    GLenum pname;
    std::vector<int> want;
  };
  // Integers are cut toward zero, so -3.9 becomes -3 and 640.7 becomes 640. A mask given as text
  // is read in base two, '1111' being 15. In '1111 0000' the space takes a bit position as a zero,
  // which gives 111100000, or 0x1E0. A line pattern keeps its low 16 bits: 0x1F0F0 becomes 0xF0F0.
  // A call that sets two things appears once for each pname.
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
      {"gl.StencilMask('1111 0000')", GL_STENCIL_WRITEMASK, {0x1E0}}, // nine characters, eight digits
      {"gl.LineStipple(1, '1111000011110000')", GL_LINE_STIPPLE_PATTERN, {0xF0F0}},
      {"gl.LineStipple(3, 0x1F0F0)", GL_LINE_STIPPLE_PATTERN, {0xF0F0}},
      {"gl.LineStipple(3, 0x1F0F0)", GL_LINE_STIPPLE_REPEAT, {3}},
      {"gl.ListBase(12)", GL_LIST_BASE, {12}},
      {"gl.MapGrid(10, 0, 1)", GL_MAP1_GRID_SEGMENTS, {10}},
      {"gl.MapGrid(10, 0, 1, 20, 0)", GL_MAP1_GRID_SEGMENTS, {10}}, // five arguments: 1-D
      {"gl.MapGrid(10, 0, 1, 20, 0, 1)", GL_MAP2_GRID_SEGMENTS, {10, 20}},
      {"gl.PixelStore('UNPACK_ALIGNMENT', 2)", GL_UNPACK_ALIGNMENT, {2}},
      {"gl.PixelStore('PACK_SWAP_BYTES', true)", GL_PACK_SWAP_BYTES, {1}},
      {"gl.PixelTransfer('MAP_COLOR', true)", GL_MAP_COLOR, {1}},
      {"gl.PixelTransfer('INDEX_SHIFT', '3')", GL_INDEX_SHIFT, {3}},
      {"gl.Fog('FOG_MODE', 'LINEAR')", GL_FOG_MODE, {GL_LINEAR}},
      {"gl.Fog('FOG_MODE', '9729')", GL_FOG_MODE, {GL_LINEAR}}, // a numeric text is a number
      {"gl.LightModel('LIGHT_MODEL_TWO_SIDE', 1)", GL_LIGHT_MODEL_TWO_SIDE, {1}},
      {"gl.LightModel('LIGHT_MODEL_COLOR_CONTROL', {0x81FA})", GL_LIGHT_MODEL_COLOR_CONTROL, {GL_SEPARATE_SPECULAR_COLOR}},
  };
  // State is not reset between rows, so what one row sets is still there for the next. A new row
  // should check only state that its own call sets, and not count on defaults.
  for (const state_case &c : cases) {
    ASSERT_EQ(run(c.code), "") << c.code;
    // Read straight from OpenGL and not through gl.Get, so a mistake in the module's queries
    // cannot hide one in its setters.
    EXPECT_EQ(ints(c.pname, (int)c.want.size()), c.want) << c.code;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.code;
  }
}

TEST_F(GlTest, FloatStateReadsBackAsSet) {
  // Like the integer table, but for state that OpenGL keeps in floating point. One row reads one
  // pname, so PolygonOffset and PixelZoom take two rows each to cover both of their values.
  struct state_case {
    const char *code;
    GLenum pname;
    std::vector<float> want;
  };
  // Numeric text such as '0.25' counts as a number here too. Tables shorter than four are filled
  // up with 0, alpha included: {0.5} becomes 0.5, 0, 0, 0, and an empty table is accepted and sets
  // black.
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
      {"gl.Fog('FOG_COLOR', {0.5})", GL_FOG_COLOR, {0.5f, 0, 0, 0}}, // a short table reads 0 for the rest
      {"gl.LightModel('LIGHT_MODEL_AMBIENT', {0.1, 0.2, 0.3, 1})", GL_LIGHT_MODEL_AMBIENT, {0.1f, 0.2f, 0.3f, 1}},
      {"gl.LightModel('LIGHT_MODEL_AMBIENT', {})", GL_LIGHT_MODEL_AMBIENT, {0, 0, 0, 0}},
      {"gl.PixelTransfer('RED_SCALE', 2)", GL_RED_SCALE, {2}},
  };
  for (const state_case &c : cases) {
    ASSERT_EQ(run(c.code), "") << c.code;
    // Values such as 0.1 have no exact binary form and may change on their way through OpenGL, so
    // they are compared with a tolerance.
    expect_near(floats(c.pname, (int)c.want.size()), c.want, c.code);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.code;
  }
}

TEST_F(GlTest, MatrixCallsChangeTheCurrentMatrix) {
  // Here want is the whole matrix of 16 values in OpenGL's column order: the first four numbers
  // are the first column, and a translation sits in entries 12 to 14.
  struct matrix_case {
    const char *code;
    GLenum pname;
    std::vector<float> want;
  };
  // Rotating by 90 degrees about z sends x to y, so the first column is 0, 1, 0, 0. For Ortho(0,
  // 2, 0, 4, -1, 1) the scales are 2/2 = 1, 2/4 = 0.5 and -2/2 = -1, with offsets of -1 in x and
  // y. For Frustum with near 1 and far 3 the depth terms are -(3 + 1) / 2 = -2 and -2 * 3 * 1 / 2
  // = -3.
  const std::vector<matrix_case> cases = {
      {"gl.Scale(2, 3, 4)", GL_MODELVIEW_MATRIX, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
      {"gl.Rotate(90, 0, 0, 1)", GL_MODELVIEW_MATRIX, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"gl.Scale(2, 2, 2) gl.PushMatrix() gl.Scale(5, 5, 5) gl.PopMatrix()", GL_MODELVIEW_MATRIX, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
      {"gl.Scale(2, 2, 2) gl.LoadIdentity()", GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"gl.MatrixMode('PROJECTION') gl.Ortho(0, 2, 0, 4, -1, 1)", GL_PROJECTION_MATRIX, {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}},
      {"gl.MatrixMode('PROJECTION') gl.Frustum(-1, 1, -1, 1, 1, 3)", GL_PROJECTION_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}},
  };
  for (const matrix_case &c : cases) {
    // These calls multiply onto the current matrix, and some leave PROJECTION selected. Without a
    // reset before each row, Rotate would act on the matrix already scaled by 2, 3, 4.
    reset_gl_test_state();
    ASSERT_EQ(run(c.code), "") << c.code;
    expect_near(floats(c.pname, 16), c.want, c.code);
  }
}

TEST_F(GlTest, PushAttribTakesOneNameOrANumberForSeveralGroups) {
  // The depth is taken as it stands and only its change is checked, so the test does not rely on
  // an empty stack.
  GLint depth0 = ints(GL_ATTRIB_STACK_DEPTH, 1)[0];
  ASSERT_EQ(run("gl.PushAttrib('ALL_ATTRIB_BITS') gl.Enable('FOG') gl.DepthFunc('GREATER')"), "");
  EXPECT_EQ(ints(GL_ATTRIB_STACK_DEPTH, 1)[0], depth0 + 1);
  ASSERT_EQ(run("gl.PopAttrib()"), "");
  // FOG was enabled and the depth function changed after the push; both going back shows that the
  // one name saved every group.
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_EQ(ints(GL_DEPTH_FUNC, 1)[0], GL_LESS);

  // 0x5000: the colour-buffer and transform groups, not the depth group.
  ASSERT_EQ(run("gl.PushAttrib(0x5000) gl.ClearColor(1, 1, 1, 1) gl.Enable('NORMALIZE') gl.DepthFunc('GREATER')"
                " gl.PopAttrib()"),
            "");
  // 0x5000 is 0x4000 + 0x1000, and no single name is needed for such a sum. The clear colour and
  // NORMALIZE belong to the two groups saved and are restored.
  expect_near(floats(GL_COLOR_CLEAR_VALUE, 4), {0, 0, 0, 0}, "colour group restored");
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
  // The depth function lies outside the saved groups, so the value set after the push survives the
  // pop. It also proves that the mask was taken as given and not widened to all groups.
  EXPECT_EQ(ints(GL_DEPTH_FUNC, 1)[0], GL_GREATER);

  // Pixel storage is client state with a stack of its own, so its depth is measured apart from the
  // other one.
  GLint client0 = ints(GL_CLIENT_ATTRIB_STACK_DEPTH, 1)[0];
  ASSERT_EQ(run("gl.PushClientAttrib('CLIENT_PIXEL_STORE_BIT') gl.PixelStore('PACK_ALIGNMENT', 8)"), "");
  EXPECT_EQ(ints(GL_CLIENT_ATTRIB_STACK_DEPTH, 1)[0], client0 + 1);
  ASSERT_EQ(run("gl.PopClientAttrib()"), "");
  // The 8 set after the push is gone and OpenGL's default of 4 is back.
  EXPECT_EQ(ints(GL_PACK_ALIGNMENT, 1)[0], 4);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, ClearTakesNamesNotNumbers) {
  glClearColor(1, 0, 0, 1);
  ASSERT_EQ(run("gl.Clear('COLOR_BUFFER_BIT')"), "");
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 0, 255}));

  // Several names joined by '|' or ',' clear every buffer they name.
  glClearColor(0, 0, 1, 1);
  glClearDepth(0.25);
  // Output is captured around this one call, because the joined form must work without writing
  // anything to the console.
  testing::internal::CaptureStdout();
  ASSERT_EQ(run("gl.Clear('COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT')"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // nothing printed
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 0, 255, 255}));
  // Starts outside the 0 to 1 range of depths, so a read that wrote nothing cannot pass for a
  // depth.
  float depth = -1;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_NEAR(depth, 0.25f, 1e-4);

  glClearColor(0, 1, 0, 1);
  glClearDepth(0.75);
  ASSERT_EQ(run("gl.Clear('DEPTH_BUFFER_BIT , COLOR_BUFFER_BIT')"), "");
  // The names are in the other order here, with a comma and blanks around it, and both buffers are
  // still cleared.
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 255, 0, 255}));
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_NEAR(depth, 0.75f, 1e-4);

  // White is set only to expose a mistake: if one of the refused calls below cleared after all,
  // the green pixel would turn white.
  glClearColor(1, 1, 1, 1);
  // The number 16384 is the value of COLOR_BUFFER_BIT, yet Clear takes only text. An empty or
  // unknown part spoils the whole call, even after a good name. Length is tested before the names:
  // 256 characters are looked up and 257 are refused. The last row has good names but is 240 + 33
  // = 273 characters long, so it gets the argument error.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"gl.Clear(16384)", arg_error("Clear")},
      {"gl.Clear()", arg_error("Clear")},
      {"gl.Clear('GL_COLOR_BUFFER_BIT')", name_error("Clear")},
      {"gl.Clear('COLOR_BUFFER_BIT|BOGUS')", name_error("Clear")},
      {"gl.Clear('COLOR_BUFFER_BIT|')", name_error("Clear")},
      {"gl.Clear('COLOR_BUFFER_BIT||DEPTH_BUFFER_BIT')", name_error("Clear")},
      {"gl.Clear(string.rep('A', 257))", arg_error("Clear")},
      {"gl.Clear(string.rep('A', 256))", name_error("Clear")}, // looked up, and unknown
      {"gl.Clear(string.rep(' ', 240) .. 'COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT')", arg_error("Clear")},
  };
  for (const auto &[code, want] : errors) EXPECT_EQ(run(code), want) << code;
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 255, 0, 255})); // none of them cleared
}

TEST_F(GlTest, BlendEquationGoesThroughTheHostTableOrSaysItCannot) {
  // The function that hands out the table may itself be null, and the table may lack
  // glBlendEquation. Both cases take the second branch, so the test holds with or without a host
  // that offers the call.
  t_zek_gl_proctable *procs = _zek_gl_get_proctable ? _zek_gl_get_proctable() : nullptr;
  std::string result = run("gl.BlendEquation('FUNC_SUBTRACT')");
  if (procs && procs->glBlendEquation) {
    EXPECT_EQ(result, "");
    EXPECT_EQ(ints(GL_BLEND_EQUATION, 1)[0], GL_FUNC_SUBTRACT);
  } else {
    // The wording of this error is left open and only the function's name is looked for. The
    // equation must still be the default FUNC_ADD, which shows that the failed call changed
    // nothing.
    EXPECT_NE(result.find("gl.BlendEquation"), std::string::npos) << result;
    EXPECT_EQ(ints(GL_BLEND_EQUATION, 1)[0], GL_FUNC_ADD);
  }
}

TEST_F(GlTest, ListsCompileAndCall) {
  ASSERT_EQ(run("gl.NewList(5, 'COMPILE') gl.ClearColor(0, 1, 0, 1) gl.EndList()"), "");
  // The list exists once EndList has run, under the number chosen by the script and not one from
  // GenLists.
  EXPECT_TRUE(glIsList(5));
  // COMPILE only records. The clear colour changes when CallList runs the list further down.
  expect_near(floats(GL_COLOR_CLEAR_VALUE, 4), {0, 0, 0, 0}, "compiled, not run");
  ASSERT_EQ(run("gl.CallList(5)"), "");
  expect_near(floats(GL_COLOR_CLEAR_VALUE, 4), {0, 1, 0, 1}, "run by CallList");
  ASSERT_EQ(run("gl.DeleteLists(5, 1)"), "");
  EXPECT_FALSE(glIsList(5));
  // Outside selection mode OpenGL ignores the name-stack calls, so this line shows only that they
  // are accepted and leave no error.
  ASSERT_EQ(run("gl.InitNames() gl.PushName(3) gl.LoadName(4) gl.PopName() gl.Flush() gl.Finish()"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, TexEnvTakesTwoOrThreeArguments) {
  GLint mode = 0;
  // With two arguments and a number or a table as the second, the target TEXTURE_ENV is implied.
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_MODE', 8448)"), "");
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_MODULATE);
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV', 'TEXTURE_ENV_MODE', 'DECAL')"), "");
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_DECAL);

  // Two names take the three-argument form with nothing as the value: OpenGL refuses it.
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_MODE', 'MODULATE')"), "");
  // Reading the error also clears it, so the check at the end of the test covers only the later
  // calls.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  // The refused call left the mode as the three-argument call had set it.
  EXPECT_EQ(mode, GL_DECAL);

  float color[4] = {0};
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_COLOR', {1, 0, 0, 1})"), "");
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
  expect_near(std::vector<float>(color, color + 4), {1, 0, 0, 1}, "env colour");
  ASSERT_EQ(run("gl.TexEnv('TEXTURE_ENV_COLOR', {0.5})"), "");
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
  // The unnamed entries become 0 instead of keeping the earlier colour, so the alpha of 1 set just
  // before is gone.
  expect_near(std::vector<float>(color, color + 4), {0.5f, 0, 0, 0}, "short env colour");

  GLint replace = 0;
  // A value can be a name as well: 'TRUE' arrives as 1. The target has to be written out, since
  // the short form stands for TEXTURE_ENV.
  ASSERT_EQ(run("gl.TexEnv('POINT_SPRITE', 'COORD_REPLACE', 'TRUE')"), "");
  glGetTexEnviv(GL_POINT_SPRITE, GL_COORD_REPLACE, &replace);
  EXPECT_EQ(replace, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, LightAndMaterialTakeANumberOrATable) {
  // One buffer serves all the reads. A single-valued query writes only the first entry and leaves
  // the rest from the read before, so v[0] alone is looked at in those cases.
  float v[4] = {0};
  ASSERT_EQ(run("gl.Light('LIGHT0', 'SPOT_CUTOFF', 45)"), "");
  glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, v);
  EXPECT_FLOAT_EQ(v[0], 45);
  // Both the light and the parameter may be numbers. OpenGL multiplies the position by the
  // modelview matrix when it is set, so the same values come back only while that matrix is the
  // identity.
  ASSERT_EQ(run("gl.Light(16384, 4611, {0, 0, 1, 0})"), ""); // LIGHT0, POSITION
  glGetLightfv(GL_LIGHT0, GL_POSITION, v);
  expect_near(std::vector<float>(v, v + 4), {0, 0, 1, 0}, "position");
  ASSERT_EQ(run("gl.Light('LIGHT1', 'DIFFUSE', {0.5, '0.25'})"), "");
  glGetLightfv(GL_LIGHT1, GL_DIFFUSE, v);
  // Two entries were given, one of them as text. Blue and alpha are filled with 0, so alpha is not
  // raised to 1 for a colour that leaves it out.
  expect_near(std::vector<float>(v, v + 4), {0.5f, 0.25f, 0, 0}, "short diffuse");
  // An empty table is not an argument error; it sets four zeros and replaces LIGHT1's specular
  // colour.
  ASSERT_EQ(run("gl.Light('LIGHT1', 'SPECULAR', {})"), "");
  glGetLightfv(GL_LIGHT1, GL_SPECULAR, v);
  expect_near(std::vector<float>(v, v + 4), {0, 0, 0, 0}, "empty specular");

  ASSERT_EQ(run("gl.Material('FRONT', 'SHININESS', 10)"), "");
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_FLOAT_EQ(v[0], 10);
  ASSERT_EQ(run("gl.Material('FRONT_AND_BACK', 'AMBIENT', {0.1, 0.2, 0.3, 0.4})"), "");
  // OpenGL reports one face at a time. The back is read because a call that had set only the front
  // would still pass on the front.
  glGetMaterialfv(GL_BACK, GL_AMBIENT, v);
  expect_near(std::vector<float>(v, v + 4), {0.1f, 0.2f, 0.3f, 0.4f}, "ambient");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, TextureParametersAndGeneration) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  ASSERT_EQ(run("gl.BindTexture('TEXTURE_2D', " + std::to_string(tex) + ")"), "");
  // TexParameter acts on the bound texture, so the binding is checked before anything is set on
  // it.
  EXPECT_EQ(ints(GL_TEXTURE_BINDING_2D, 1)[0], (int)tex);
  GLint value = 0;
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER', 'NEAREST')"), "");
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  // A text that reads as a number is used as that number and is not looked up as a name, so '9728'
  // sets NEAREST.
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MAG_FILTER', '9728')"), ""); // numeric text
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  float border[4] = {0};
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_BORDER_COLOR', {1, 0, 1, 1})"), "");
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  expect_near(std::vector<float>(border, border + 4), {1, 0, 1, 1}, "border");
  ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // An unknown value name is not checked: it reaches OpenGL, which refuses it.
  ASSERT_EQ(run("gl.TexParameter('TEXTURE_2D', 'TEXTURE_MIN_FILTER', 'BOGUS')"), "");
  // Parameter values are passed on without the module's name check, so the script sees no error
  // and only OpenGL records one. The filter keeps the NEAREST set earlier.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  // Deleting the bound texture also puts the binding back to texture 0, so the test leaves none of
  // its own bound.
  glDeleteTextures(1, &tex);

  ASSERT_EQ(run("gl.TexGen('S', 'TEXTURE_GEN_MODE', 'OBJECT_LINEAR')"), "");
  glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &value);
  EXPECT_EQ(value, GL_OBJECT_LINEAR);
  ASSERT_EQ(run("gl.TexGen('T', 'TEXTURE_GEN_MODE', 0x2400)"), ""); // EYE_LINEAR as a number
  glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &value);
  EXPECT_EQ(value, GL_EYE_LINEAR);
  double plane[4] = {0};
  // Object planes are stored as given, so they come back exactly whatever the modelview matrix is.
  // Eye planes would be transformed when set.
  ASSERT_EQ(run("gl.TexGen('S', 'OBJECT_PLANE', {1, 2, 3, 4})"), "");
  glGetTexGendv(GL_S, GL_OBJECT_PLANE, plane);
  EXPECT_EQ(std::vector<double>(plane, plane + 4), (std::vector<double>{1, 2, 3, 4}));
  ASSERT_EQ(run("gl.TexGen('S', 'OBJECT_PLANE', {9})"), "");
  glGetTexGendv(GL_S, GL_OBJECT_PLANE, plane);
  // A short plane is filled with zeros, and the 2, 3, 4 of the earlier plane do not survive.
  EXPECT_EQ(std::vector<double>(plane, plane + 4), (std::vector<double>{9, 0, 0, 0}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTest, ClipPlanesAndPixelMaps) {
  double eq[4] = {0};
  // The plane passes through the inverse of the modelview matrix when it is set; with the identity
  // in place and 0.5 exact in binary, it can be compared without a tolerance.
  ASSERT_EQ(run("gl.ClipPlane('CLIP_PLANE0', {1, 0, 0, 0.5})"), "");
  glGetClipPlane(GL_CLIP_PLANE0, eq);
  EXPECT_EQ(std::vector<double>(eq, eq + 4), (std::vector<double>{1, 0, 0, 0.5}));
  ASSERT_EQ(run("gl.ClipPlane('CLIP_PLANE1', {})"), "");
  glGetClipPlane(GL_CLIP_PLANE1, eq);
  // An empty table is a plane of four zeros, and OpenGL accepts it. Compare the empty pixel map
  // further down, which it refuses.
  EXPECT_EQ(std::vector<double>(eq, eq + 4), (std::vector<double>{0, 0, 0, 0}));

  ASSERT_EQ(run("gl.PixelMap('PIXEL_MAP_R_TO_R', {0, 0.5, 1, 1})"), "");
  // The size of the map comes from the length of the table; no count is passed by the script.
  EXPECT_EQ(ints(GL_PIXEL_MAP_R_TO_R_SIZE, 1)[0], 4);
  float map[4] = {0};
  glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, map);
  expect_near(std::vector<float>(map, map + 4), {0, 0.5f, 1, 1}, "map");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  ASSERT_EQ(run("gl.PixelMap('PIXEL_MAP_R_TO_R', {})"), ""); // OpenGL refuses an empty map
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);
  // The refused call must not have shortened or emptied the map that was there.
  EXPECT_EQ(ints(GL_PIXEL_MAP_R_TO_R_SIZE, 1)[0], 4);
}

TEST_F(GlTest, DrawArraysDrawsFromTheInstalledArrays) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3d(0, 1, 0);
  // The 2 says how many numbers make a vertex, so the six numbers are three corners: lower left,
  // lower right and upper left.
  ASSERT_EQ(run("gl.VertexPointer({-1, -1, 1, -1, -1, 1}, 2)"
                " gl.EnableClientState('VERTEX_ARRAY') gl.DrawArrays('TRIANGLES', 0, 3)"
                " gl.DisableClientState('VERTEX_ARRAY')"),
            "");
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 255, 0, 255}));
  // The triangle covers the half of the 64-pixel window below the diagonal x + y = 64. Pixel 5, 5
  // is inside, while 58 + 58 = 116 lies beyond and keeps the clear colour.
  EXPECT_EQ(pixel(58, 58), (std::vector<int>{0, 0, 0, 255}));

  glClear(GL_COLOR_BUFFER_BIT);
  // The script above switched the array off again, but its vertices remain installed between
  // chunks. Enabling it is enough for ArrayElement to draw the same triangle.
  glEnableClientState(GL_VERTEX_ARRAY);
  ASSERT_EQ(run("gl.Begin('TRIANGLES') gl.ArrayElement(0) gl.ArrayElement(1) gl.ArrayElement(2) gl.End()"), "");
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 255, 0, 255}));

  // CopyPixels copies the lower-left corner up to the raster position.
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3d(1, 0, 0);
  glRectd(-1, -1, -0.5, -0.5); // pixels 0..15
  glRasterPos2d(0, 0);         // pixel 32, 32
  ASSERT_EQ(run("gl.CopyPixels(0, 0, 8, 8, 'COLOR')"), "");
  EXPECT_EQ(pixel(36, 36), (std::vector<int>{255, 0, 0, 255}));
  // The 8 x 8 copy covers pixels 32 to 39 only. Pixel 36, 36 is inside it, and 44, 44 is past its
  // edge.
  EXPECT_EQ(pixel(44, 44), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Counts and sizes that would make OpenGL read past the arrays, overrun its own buffers or walk
// billions of names are refused with the argument error, and nothing reaches OpenGL.
TEST_F(GlTest, DrawsCopiesAndRangesRefuseWhatOpenGLWouldOverrunOrWalk) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  // One more than the largest viewport this driver reports, so the width and the height are each
  // tested just past their limit, whatever that limit is.
  const std::string wide = std::to_string(dims[0] + 1), tall = std::to_string(dims[1] + 1);
  // Three vertices and three colours installed and enabled before each case.
  const std::string arrays = "gl.VertexPointer({{0, 0}, {1, 0}, {0, 1}}) gl.ColorPointer({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3)"
                             " gl.EnableClientState('VERTEX_ARRAY') gl.EnableClientState('COLOR_ARRAY') ";
  // Switches both arrays off, for the rows in which no array memory is read and only the fixed
  // limits on counts apply.
  const std::string no_arrays = "gl.DisableClientState('VERTEX_ARRAY') gl.DisableClientState('COLOR_ARRAY') ";
  struct refusal_case {
    std::string code, error;
  };
  // With three vertices the first index plus the count may reach 3: 2 + 1 passes and 1 + 3 is
  // refused. The sum must not wrap, since 2^31 + 2^31 is 0 in 32 bits and would look harmless.
  // With no array enabled nothing is read, and only the count is limited, to 65536. DeleteLists
  // has the same limit. ArrayElement takes indexes 0 to 2, or even 9729 when the arrays are off.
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
    // Each row enables or disables arrays and installs its own. Saving and restoring the client
    // state keeps that from leaking into the next row, so rows can be added or reordered freely.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    EXPECT_EQ(run(c.code), c.error) << c.code;
    glPopClientAttrib();
    // Checked for refused rows as well: a clean error flag shows that the call was turned down
    // before OpenGL saw it.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.code;
  }
  // OpenGL keeps its own errors: a negative count or range reaches it.
  EXPECT_EQ(run("gl.DrawArrays('POINTS', 0, -1)"), "");
  // Negative counts are OpenGL's own case. The script gets no Lua error, and the error flag is the
  // only trace.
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
  // The Lua error ends the chunk before any gl.End, so the primitive is still open after this
  // line.
  EXPECT_EQ(run("gl.Begin('POINTS') gl.ArrayElement(3)"), arg_error("ArrayElement"));
  // Closes the primitive left open by the failed chunk. Until it has run, OpenGL answers no query,
  // so the error check has to come after it.
  EXPECT_EQ(run("gl.End()"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // A Begin that OpenGL refuses (TEXTURE_2D is no primitive): the arrays may change after it.
  EXPECT_EQ(run("gl.Begin('TEXTURE_2D')"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
  // Cuts the array from three vertices to one. Index 1 was good when Begin was called and is not
  // any more, so a view kept from the refused Begin would wrongly let the next call through.
  EXPECT_EQ(run("gl.VertexPointer({{0, 0}})"), "");
  EXPECT_EQ(run("gl.ArrayElement(1)"), arg_error("ArrayElement"));
  EXPECT_EQ(run("gl.ArrayElement(0)"), "");
  EXPECT_EQ(run("gl.End()"), "");
  glGetError(); // the End without a Begin

  // A Begin that OpenGL did not open through gl.Begin: nothing can be asked, nothing is read.
  glBegin(GL_POINTS);
  // The result is kept and compared only after glEnd, so the primitive is closed before any check
  // is made.
  std::string inside = run("gl.ArrayElement(0)");
  glEnd();
  EXPECT_EQ(inside, arg_error("ArrayElement"));
  // Clears whatever the attempt inside the open primitive may have left, so it does not reach the
  // next test.
  glGetError();
}

} // namespace
