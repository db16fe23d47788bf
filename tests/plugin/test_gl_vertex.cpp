// test_gl_vertex.cpp: the gl module's vertex-style calls on a real OpenGL context, in both the
// native bindings and the forms installed in their place.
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

// --- Vertex-style calls ------------------------------------------------------------------

TEST_F(GlTest, BeginVertexEndDrawsARedTriangle) {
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
  EXPECT_EQ(pixel(20, 30), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(58, 58), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(40, 40), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Window coordinates and clip w of the points a chunk draws, read through feedback mode.
class GlFeedbackTest : public GlTest {
protected:
  std::vector<std::vector<float>> points(const std::string &code, std::string *error) {
    std::vector<float> buffer(4096, 0);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glBegin(GL_POINTS);
    *error = run(code);
    glEnd();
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
  return {(x / w + 1) * 32, (y / w + 1) * 32, (z / w + 1) / 2, w};
}

TEST_F(GlFeedbackTest, VertexTakesTwoToFourNumbersOrATable) {
  struct vertex_case {
    const char *code;
    std::string error;
    std::vector<std::vector<float>> want;
  };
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
  const double values[] = {0.1, -1.0 / 3, 0.7, 1 + 0x1p-24, 1 - 0x1p-25, 0x1.000003p-1,
                           0x1.0000018p-1, 0x1.0000008p-1, 0x1p-130, -0x1.8p-140, -0.0, 0.99999999999,
                           -0.5 - 0x1p-26, 1e-300, -1};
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
  auto fed_back = [&](const std::string &code, const double *v, int k) {
    std::vector<float> all;
    for (bool swapped : {false, true}) {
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
  glViewport(-1, -1, 2, 2);
  int points = 0;
  const int count = (int)(sizeof values / sizeof values[0]);
  for (int i = 0; i < count; i++) {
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
      if (!want.empty()) points++;
    }
    for (int k = 3; k <= 4; k++) {
      std::string args = a + ", " + b + ", " + c + (k > 3 ? ", " + d : "");
      if (k == 3)
        glColor3d(v[0], v[1], v[2]);
      else
        glColor4d(v[0], v[1], v[2], v[3]);
      std::vector<uint32_t> want = current(GL_CURRENT_COLOR, 4);
      glColor4d(0.2, 0.4, 0.6, 0.8);
      ASSERT_EQ(run("gl.Color(" + args + ")"), "");
      EXPECT_EQ(current(GL_CURRENT_COLOR, 4), want) << "Color, " << values[i] << ", " << k << " numbers";
      glColor4d(0.2, 0.4, 0.6, 0.8);
      ASSERT_EQ(run("gl.Color({" + args + "})"), "");
      EXPECT_EQ(current(GL_CURRENT_COLOR, 4), want) << "Color, " << values[i] << ", table of " << k;
    }
    glNormal3d(v[0], v[1], v[2]);
    std::vector<uint32_t> want = current(GL_CURRENT_NORMAL, 3);
    glNormal3d(0, 0, 1);
    ASSERT_EQ(run("gl.Normal(" + a + ", " + b + ", " + c + ")"), "");
    EXPECT_EQ(current(GL_CURRENT_NORMAL, 3), want) << "Normal, " << values[i];
  }
  EXPECT_GT(points, 2 * count); // the comparisons saw points, not empty feedback
}

TEST_F(GlFeedbackTest, TranslateAndMatricesMoveVertices) {
  struct matrix_case {
    std::string code;
    std::string error;
    std::vector<float> want; // the window point of gl.Vertex(0, 0) after the code, if any
  };
  const std::string m = "{0.5,0,0,0, 0,0.5,0,0, 0,0,1,0, 0.25,0,0,1}";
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
    std::vector<std::vector<float>> got = points("gl.Vertex(0, 0)", &error);
    ASSERT_EQ(got.size(), 1u) << c.code;
    expect_near(got[0], c.want, c.code);
  }
}

TEST_F(GlFeedbackTest, EvalCoordEvaluatesTheEnabledMap) {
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
  glDisable(GL_MAP1_VERTEX_3);
}

TEST_F(GlTest, AttributeCallsSetTheCurrentValues) {
  struct current_case {
    const char *code;
    std::string error;
    GLenum pname;
    std::vector<float> want;
  };
  const std::vector<current_case> cases = {
      {"gl.Color(1, 0.5, 0.25)", "", GL_CURRENT_COLOR, {1, 0.5f, 0.25f, 1}},
      {"gl.Color(1, 0.5, 0.25, 0.5, 'ignored')", "", GL_CURRENT_COLOR, {1, 0.5f, 0.25f, 0.5f}},
      {"gl.Color({0, 1, 0})", "", GL_CURRENT_COLOR, {0, 1, 0, 1}},
      {"gl.Color({0, 1, 0, 0.5, 1})", "", GL_CURRENT_COLOR, {0, 1, 0, 0.5f}},
      {"gl.Color(1, 0)", "", GL_CURRENT_COLOR, {0.2f, 0.4f, 0.6f, 0.8f}}, // no call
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
      {"gl.TexCoord({1, 2, 3, 4, 5})", "", GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}}, // no call
      {"gl.TexCoord({})", "", GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"gl.TexCoord()", arg_error("TexCoord"), GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"gl.TexCoord(1, {})", arg_error("TexCoord"), GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"gl.RasterPos(0, 0)", "", GL_CURRENT_RASTER_POSITION, {32, 32, 0.5f, 1}},
      {"gl.RasterPos({-1, -1, -1})", "", GL_CURRENT_RASTER_POSITION, {0, 0, 0, 1}},
      {"gl.RasterPos(0.5, 0.5, 0, 2)", "", GL_CURRENT_RASTER_POSITION, {40, 40, 0.5f, 2}},
      {"gl.RasterPos(0.5)", "", GL_CURRENT_RASTER_POSITION, {0, 0, 0.5f, 1}}, // no call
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
      {"gl.Rect({-1}, {0, 0})", "", false}, // a short table reads 0: an empty rectangle
      {"gl.Rect({0, 0}, 1)", arg_error("Rect"), false},
      {"gl.Rect(-1, -1, 0)", arg_error("Rect"), false},
  };
  for (const rect_case &c : cases) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3d(1, 0, 0);
    EXPECT_EQ(run(c.code), c.error) << c.code;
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
    bool operator==(const outcome &) const = default;
  };

  static std::string text(double v) {
    char buf[40];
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
    reset_gl_test_state();
    glColor4d(0.2, 0.4, 0.6, 0.8);
    glNormal3d(0, 0, 1);
    glTexCoord4d(0, 0, 0, 1);
    glRasterPos4d(0, 0, 0, 1);
    glIndexd(1);
    glEdgeFlag(GL_TRUE);
    std::vector<float> buffer(4096, -7.0f);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    if (in_points) glBegin(GL_POINTS);
    outcome o;
    o.said = run_in(s, code);
    if (in_points) glEnd();
    int n = glRenderMode(GL_RENDER);
    for (int i = 0; i < n; i++) o.fed_back.push_back(text(buffer[i]));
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
  const char *const names[] = {"Vertex", "Color", "Normal", "TexCoord", "RasterPos", "Translate", "Rotate",
                               "Scale", "Index", "EdgeFlag", "EvalCoord", "Begin", "End"};
  std::vector<luaL_Reg> bindings;
  for (const char *name : names) bindings.push_back({name, registered_gl_function(name)});
  lua_getglobal(native, "gl");
  for (const luaL_Reg &b : bindings) {
    ASSERT_NE(b.func, nullptr) << b.name;
    lua_pushcfunction(native, b.func);
    lua_setfield(native, -2, b.name);
  }
  lua_pop(native, 1);
  // The forms are really there in LuaJIT builds, and only there.
  const char *kind = fast_form_kind;
  for (const luaL_Reg &b : bindings)
    EXPECT_EQ(run(std::string("assert(debug.getinfo(gl.") + b.name + ").what == '" + kind + "')"), "") << b.name;

  static const double line[] = {0, 0, 0, 1, 1, 0};
  static const double patch[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 2, line);
  glMap2d(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, patch);
  const std::vector<std::string> lists = {
      "", "nil", "1", "'1'", "'x'", "true", "false", "{}", "{1}", "{1, 2}", "{1, 2, 3}", "{1, 2, 3, 4}",
      "{1, 2, 3, 4, 5}", "{0.5, 'x', 0.25}", "0.5, 0.25", "0.5, '0.25'", "0.5, nil", "nil, 0.5", "0.5, {}",
      "0.5, 0.25, 0.125", "0.5, 0.25, 0.125, nil", "0.5, 0.25, nil", "'0.5', 0.25, 0.125", "0.5, 0.25, true",
      "0/0, 1, 2", "1e300 * 1e300, -2, 3", "-0.0, 0.5, 2", "90, 0, 0, 1", "0.5, 0.25, 0.125, 2",
      "0.5, 0.25, 0.125, '2'", "0.5, 0.25, 0.125, 2, 9", "0.5, 0.25, 0.125, 2, 'x'", "{0.5, 0.25}, 3, 'x'",
      "true, 'x'", "4294967296.5", "1e10", "-1", "2.5", "0, 'x'"};
  const char *in_points[] = {"Vertex", "Color", "Normal", "TexCoord", "Index", "EdgeFlag", "EvalCoord"};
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
    calls.push_back({begin + " gl.Vertex(0.5, 0.25) gl.Vertex(0, 1) gl.End()", false});
    calls.push_back({begin + " gl.End('x', 1)", false});
  }
  calls.push_back({call("End", ""), false});
  calls.push_back({call("End", "1, 2"), true});
  glEnable(GL_MAP1_VERTEX_3);
  int errors = 0;
  for (const auto &[code, points] : calls) {
    outcome fast = run_with(L, code, points), slow = run_with(native, code, points);
    EXPECT_EQ(fast.said, slow.said) << code;
    EXPECT_EQ(fast.fed_back, slow.fed_back) << code;
    EXPECT_EQ(fast.state, slow.state) << code;
    EXPECT_EQ(fast.gl_error, slow.gl_error) << code;
    if (!slow.said.empty()) {
      errors++;
    } else { // again from a loop hot enough for LuaJIT to compile it
      std::string loop = "for i = 1, 100 do " + code + " end";
      EXPECT_EQ(run_with(L, loop, points), run_with(native, loop, points)) << loop;
    }
    if (code == call("EvalCoord", "0.5, 0.25")) { // the map of two dimensions as well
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
  lua_close(native);
}

} // namespace
