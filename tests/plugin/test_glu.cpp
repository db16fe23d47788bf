// test_glu.cpp: the glu module on a bare Lua state with a real OpenGL context.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "support/gl_lua_test.h"
#include "support/gl_test_context.h"

namespace {

class GluTest : public GlLuaTest {
protected:
  // Each element starts at -99, a value none of the expected matrices contain, so a glGetFloatv
  // that fails and writes nothing shows up as a mismatch. pname must name a 16-float matrix, which
  // GL returns column by column.
  std::vector<float> matrix(GLenum pname) {
    std::vector<float> m(16, -99.0f);
    glGetFloatv(pname, m.data());
    return m;
  }
};

// Both vectors must hold 16 elements, as the indexing is unchecked. EXPECT rather than ASSERT lets
// one run list every wrong element, and the tolerance absorbs float against double rounding.
void expect_matrix(const std::vector<float> &got, const std::vector<double> &want, const std::string &what) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}

// Builds the expected matrix in column-major order, so -1 lands at index 11 and the depth offset
// at 14. fovy is in degrees; dividing by 360 halves the angle while converting to radians. For
// (90, 1, 1, 3), c is 1, index 10 is 4 / -2 = -2 and index 14 is 6 / -2 = -3.
std::vector<double> perspective(double fovy, double aspect, double n, double f) {
  double c = 1 / std::tan(fovy * M_PI / 360);
  return {c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
}

TEST_F(GluTest, ProjectionAndCameraMultiplyTheCurrentMatrix) {
  struct matrix_case {
    const char *code;
    GLenum pname;
    std::vector<double> want;
  };
  // The second case shows that numeric strings count as numbers and a surplus argument is ignored.
  // The last three never set a matrix mode, so they need modelview to be current after the reset.
  const std::vector<matrix_case> cases = {
      {"gl.MatrixMode('PROJECTION') glu.Perspective(45, 4/3, 0.1, 100)", GL_PROJECTION_MATRIX,
       perspective(45, 4.0 / 3, 0.1, 100)},
      {"gl.MatrixMode('PROJECTION') glu.Perspective(60, '1.5', '1', 10, 'ignored')", GL_PROJECTION_MATRIX,
       perspective(60, 1.5, 1, 10)},
      {"gl.MatrixMode('PROJECTION') gl.Scale(2, 2, 2) glu.Perspective(90, 1, 1, 3)", GL_PROJECTION_MATRIX,
       [] {
         std::vector<double> m = perspective(90, 1, 1, 3);
         // Column-major storage puts the w row at indices 3, 7, 11 and 15. Here index 10 goes from
         // -2 to -4, while the -1 at index 11 stays.
         for (int i = 0; i < 16; i++)
           if (i % 4 != 3) m[i] *= 2; // multiplied, not loaded: rows x, y, z doubled
         return m;
       }()},
      {"glu.Ortho2D(0, 2, 0, 4)", GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}},
      {"glu.LookAt(0, 0, 5, 0, 0, 0, 0, 1, 0)", GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}},
      {"glu.LookAt(3, 0, 0, 0, 0, 0, 0, 1, 0)", GL_MODELVIEW_MATRIX, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -3, 1}},
  };
  for (const matrix_case &c : cases) {
    // The calls multiply into the current matrix, so without a reset each case would build on the
    // one before.
    reset_gl_test_state();
    ASSERT_EQ(run(c.code), "") << c.code;
    expect_matrix(matrix(c.pname), c.want, c.code);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GluTest, NonNumbersRaiseTheFunctionsOneErrorText) {
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"glu.LookAt(0, 0, 5, 0, 0, 0, 0, 1)", "incorrect string argument to function 'glu.LookAt'"},
      {"glu.LookAt(0, 0, 5, 0, 0, 0, 0, 1, 'up')", "incorrect string argument to function 'glu.LookAt'"},
      {"glu.Ortho2D(0, 1, 0, nil)", "incorrect string argument to function 'glu.Ortho2D'"},
      {"glu.Ortho2D()", "incorrect string argument to function 'glu.Ortho2D'"},
      {"glu.Perspective(45, 'wide', 0.1, 100)", "incorrect string argument to function 'glu.Perspective'"},
      {"glu.Perspective(45, {}, 0.1, 100)", "incorrect string argument to function 'glu.Perspective'"},
  };
  // Nothing is reset between cases, so the single identity check after the loop covers them all.
  for (const auto &[code, want] : cases) EXPECT_EQ(run(code), want) << code;
  // No GLU call was made before the error.
  expect_matrix(matrix(GL_MODELVIEW_MATRIX), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "untouched");
}

TEST_F(GluTest, ConstantsAreFieldsAndAnEnumsTable) {
  // The lookup in want catches a wrong or extra constant, and the count of 16 catches a missing
  // one. The final write shows that glu.enums and the fields of glu hold separate copies.
  EXPECT_EQ(run(R"(
    local want = {
      AUTO_LOAD_MATRIX = 100200, CULLING = 100201, DISPLAY_MODE = 100204, ERROR = 100103,
      FILL = 100012, OUTLINE_PATCH = 100241, OUTLINE_POLYGON = 100240, PATH_LENGTH = 100215,
      SAMPLING_TOLERANCE = 100203, FALSE = 0, MAP2_COLOR_4 = 3504, MAP2_NORMAL = 3506,
      MAP2_TEXTURE_COORD_2 = 3508, MAP2_VERTEX_3 = 3511, MAP2_VERTEX_4 = 3512, TRUE = 1,
    }
    local n = 0
    for k, v in pairs(glu.enums) do
      assert(want[k] == v, k)
      assert(glu[k] == v, k)
      n = n + 1
    end
    assert(n == 16, n)
    local fields = 0
    for k in pairs(glu) do fields = fields + 1 end
    assert(fields == 16 + 3 + 1, fields)  -- constants, functions, enums
    assert(package.loaded.glu == glu)
    glu.enums.FILL = 5
    assert(glu.FILL == 100012)
  )"),
            "");
}

TEST_F(GluTest, OpeningAgainRefreshesTheSameTable) {
  // Damages a constant, an enum entry and a function, and adds a foreign key; the global first
  // keeps the table's identity for the later comparison.
  ASSERT_EQ(run("first = glu  glu.FILL = 1  glu.enums.TRUE = 7  glu.Perspective = nil  glu.mine = 'kept'"), "");
  open_glu_module(L);
  // Drops whatever opening the module left on the stack, so the next script starts with it empty.
  lua_settop(L, 0);
  EXPECT_EQ(run(R"(
    assert(glu == first)
    assert(glu.FILL == 100012)
    assert(glu.enums.TRUE == 1)
    assert(type(glu.Perspective) == "function")
    assert(glu.mine == "kept")
  )"),
            "");
}

} // namespace
