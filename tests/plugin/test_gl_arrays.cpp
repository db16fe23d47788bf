// test_gl_arrays.cpp: the gl calls that take arrays and images, on a real OpenGL context:
// client arrays and their long-lived memory, DrawElements and the lists of values, textures
// from tables, copies from the framebuffer, pixels, bitmaps, the stipple and evaluators.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "support/gl_lua_test.h"
#include "support/gl_test_context.h"

namespace {

using pixel_t = std::vector<int>;
// Values are in the order pixel() and texels() return them: red, green, blue, alpha. Grey is what
// clear(0.5f, 0.5f, 0.5f) leaves: 0.5 x 255 = 127.5, stored as 128.
const pixel_t black = {0, 0, 0, 255}, red = {255, 0, 0, 255}, green = {0, 255, 0, 255},
              blue = {0, 0, 255, 255}, white = {255, 255, 255, 255}, grey = {128, 128, 128, 255};

// The helpers here call OpenGL directly, so a test can compare what a Lua call did with the real
// GL state and not only with what another gl function reports.
class GlArraysTest : public GlTextureTest {
protected:
  // Alpha is cleared to 1, which is why the background colours compared against have 255 as their
  // last value.
  static void clear(float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  static GLint integer(GLenum pname) {
    // glGetIntegerv writes as many values as the pname has, up to 16 for a matrix, so the buffer
    // takes the largest answer although only the first value is returned.
    GLint v[16] = {};
    glGetIntegerv(pname, v);
    return v[0];
  }

  // RGBA bytes of texels of the bound texture (level 0).
  static std::vector<int> texels(GLenum target, int count) {
    // glGetTexImage writes the whole of level 0 whatever count says; count only sizes the buffer
    // and trims the result. It must therefore match the real size of the texture: the 64 spare
    // bytes cover no more than 16 extra RGBA texels.
    std::vector<unsigned char> bytes((size_t)count * 4 + 64, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // 4 is OpenGL's default pack alignment, put back so that later reads are not affected.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return std::vector<int>(bytes.begin(), bytes.begin() + count * 4);
  }
};

void expect_values(const std::vector<double> &got, const std::vector<double> &want, const std::string &what,
                   double tolerance = 1e-6) {
  // The size check has to be an ASSERT because the loop below indexes got by the length of want.
  // It leaves only this helper, so the calling test carries on after a mismatch.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

// Reads the raw client pointer from OpenGL, so tests can tell whether two installs share one
// address, which the values from gl.GetPointer cannot show.
void *array_pointer(GLenum pname) {
  void *p = nullptr;
  glGetPointerv(pname, &p);
  return p;
}

// --- Client arrays -----------------------------------------------------------------------------

TEST_F(GlArraysTest, PointerCallsInstallRowsOrFlatArraysThatGetPointerReadsBack) {
  struct pointer_case {
    const char *call;
    GLenum size_pname; // 0 when the array has no size
    int size;
    // 0 when the array has no type to query, as with edge flags.
    GLenum type_pname;
    GLenum pointer;
    // The flat list gl.GetPointer must return, after any conversion or padding done by the
    // install.
    std::vector<double> values;
  };
  // With rows, the size comes from the row length; a flat table needs it as an argument, and a
  // numeric string such as '2' will do. Normals have a fixed size of 3, so the short row {1,0} is
  // filled up to 1, 0, 0. An index that is not a number becomes 0. Edge flags follow Lua truth,
  // where 0 and 'x' both count as true.
  const pointer_case cases[] = {
      {"gl.VertexPointer({{0,0,0}, {1,0,0}, {0,1,0}})", GL_VERTEX_ARRAY_SIZE, 3, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_POINTER, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"gl.VertexPointer({1,2,3, 4,5,6}, 3)", GL_VERTEX_ARRAY_SIZE, 3, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_POINTER, {1, 2, 3, 4, 5, 6}},
      {"gl.VertexPointer({1,2, 3,4}, '2')", GL_VERTEX_ARRAY_SIZE, 2, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_POINTER, {1, 2, 3, 4}},
      {"gl.ColorPointer({{1,0,0,1}, {0,1,0,1}})", GL_COLOR_ARRAY_SIZE, 4, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_POINTER, {1, 0, 0, 1, 0, 1, 0, 1}},
      {"gl.ColorPointer({0.5,0.5,0.5}, 3)", GL_COLOR_ARRAY_SIZE, 3, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_POINTER, {0.5, 0.5, 0.5}},
      {"gl.TexCoordPointer({{0,1}, {1,0}})", GL_TEXTURE_COORD_ARRAY_SIZE, 2, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_POINTER, {0, 1, 1, 0}},
      {"gl.TexCoordPointer({0.25, 0.75}, 1)", GL_TEXTURE_COORD_ARRAY_SIZE, 1, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_POINTER, {0.25, 0.75}},
      {"gl.NormalPointer({0,0,1, 0,0,1})", 0, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_POINTER, {0, 0, 1, 0, 0, 1}},
      {"gl.NormalPointer({{0,1,0}, {1,0}})", 0, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_POINTER, {0, 1, 0, 1, 0, 0}},
      {"gl.IndexPointer({3, '4', 'x'})", 0, 0, GL_INDEX_ARRAY_TYPE, GL_INDEX_ARRAY_POINTER, {3, 4, 0}},
      {"gl.EdgeFlagPointer({true, false, 0, 'x'})", 0, 0, 0, GL_EDGE_FLAG_ARRAY_POINTER, {1, 0, 1, 1}},
  };
  for (const pointer_case &c : cases) {
    ASSERT_EQ(run(c.call), "") << c.call;
    if (c.size_pname) {
      EXPECT_EQ(integer(c.size_pname), c.size) << c.call;
    }
    if (c.type_pname) {
      // Every array that has a type is installed as doubles, colour indices included.
      EXPECT_EQ(integer(c.type_pname), GL_DOUBLE) << c.call;
    }
    std::string pname = enum_name(L, c.pointer);
    int n = (int)c.values.size();
    expect_values(list("gl.GetPointer('" + pname + "', " + std::to_string(n) + ")"), c.values, c.call);
    // Asking for more than the array holds gives what it holds, never what lies past it.
    expect_values(list("gl.GetPointer('" + pname + "', 1000)"), c.values, c.call);
    expect_values(list("gl.GetPointer('" + pname + "', 1)"), {c.values[0]}, c.call);
    // A negative count gives an empty table and not an error.
    EXPECT_EQ(list("gl.GetPointer('" + pname + "', -3)").size(), 0u) << c.call;
  }
  // OpenGL holds an error until it is read, so one check at the end covers the calls made above.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlArraysTest, PointerCallsRefuseWrongShapesAndKeepTheInstalledArray) {
  ASSERT_EQ(run("gl.VertexPointer({{1,2}, {3,4}})"), "");
  // Kept to show that a refused call neither moves the pointer nor reuses the memory behind it.
  void *installed = array_pointer(GL_VERTEX_ARRAY_POINTER);
  const struct {
    const char *call, *fname;
  } refused[] = {
      {"gl.VertexPointer({1, 2, 3})", "VertexPointer"},   // flat without a size
      {"gl.VertexPointer({{1, 2}, 3})", "VertexPointer"}, // a row that is not a table
      {"gl.VertexPointer()", "VertexPointer"},
      {"gl.VertexPointer('x', 3)", "VertexPointer"},
      {"gl.ColorPointer({1, 0, 0})", "ColorPointer"},
      {"gl.TexCoordPointer({}, nil)", "TexCoordPointer"},
      {"gl.NormalPointer(5)", "NormalPointer"},
      {"gl.IndexPointer(nil)", "IndexPointer"},
      {"gl.EdgeFlagPointer(true)", "EdgeFlagPointer"},
  };
  for (const auto &r : refused) EXPECT_EQ(run(r.call), arg_error(r.fname)) << r.call;
  // Address, size and contents are checked separately: a call that failed halfway could leave the
  // same address with another size or with overwritten values.
  EXPECT_EQ(array_pointer(GL_VERTEX_ARRAY_POINTER), installed);
  EXPECT_EQ(integer(GL_VERTEX_ARRAY_SIZE), 2);
  expect_values(list("gl.GetPointer('VERTEX_ARRAY_POINTER', 10)"), {1, 2, 3, 4}, "after refused calls");
}

TEST_F(GlArraysTest, InstalledArraysOutliveLaterInstallsRestoredPointersAndClosedStates) {
  // A pointer that PopClientAttrib brings back still points at the array it was made with.
  ASSERT_EQ(run("gl.VertexPointer({{-1,-1}, {1,-1}, {-1,1}})"), "");
  void *first = array_pointer(GL_VERTEX_ARRAY_POINTER);
  // This saves the pointer, size, type and stride but not the data. The values come back after the
  // pop only if the memory at first was never released or overwritten.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  // Larger and larger arrays until one needs a new block (blocks are shared by the process).
  for (int n = 48; n < (1 << 22) && array_pointer(GL_VERTEX_ARRAY_POINTER) == first; n *= 2)
    ASSERT_EQ(run("local t = {} for i = 1, " + std::to_string(n) + " do t[i] = i end gl.VertexPointer(t, 3)"), "");
  // One more install after the pointer has moved, with negative values, so that any write into the
  // old block would show up when the restored array is read. The loop above keeps n a multiple of
  // 3 by doubling from 48, so each array holds whole vertices.
  ASSERT_EQ(run("local t = {} for i = 1, 9000 do t[i] = -i end gl.VertexPointer(t, 3)"), "");
  EXPECT_NE(array_pointer(GL_VERTEX_ARRAY_POINTER), first);
  glPopClientAttrib();
  ASSERT_EQ(array_pointer(GL_VERTEX_ARRAY_POINTER), first);
  size_t elements = 0;
  // The block at first must still be known as vertex memory, with the length of the first install.
  // Elements are single numbers, not vertices: 3 rows of 2 make 6.
  EXPECT_EQ(slot_at(first, &elements), GL_SLOT_VERTEX);
  EXPECT_EQ(elements, 6u);
  expect_values(list("gl.GetPointer('VERTEX_ARRAY_POINTER', 6)"), {-1, -1, 1, -1, -1, 1}, "restored");

  // A state that installed an array and closed leaves it in place for OpenGL and other states.
  lua_State *other = open_state();
  // The second state installs the same triangle, and from here on the client pointer refers to
  // memory that was filled through that state.
  ASSERT_EQ(run_in(other, "gl.VertexPointer({{-1,-1}, {1,-1}, {-1,1}})"), "");
  lua_close(other);
  clear(0, 0, 0);
  glColor3d(0, 0, 1);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The draw reads the client memory now, after lua_close, so it would read freed memory if the
  // block belonged to the closed state.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisableClientState(GL_VERTEX_ARRAY);
  // The triangle covers the half below the diagonal from top left to bottom right: (5, 5) lies
  // inside it and (58, 58) outside.
  EXPECT_EQ(pixel(5, 5), blue);
  EXPECT_EQ(pixel(58, 58), black);
  // list() runs in the fixture's own state, which did not install this array, so finding its
  // length cannot depend on which state made it.
  expect_values(list("gl.GetPointer('VERTEX_ARRAY_POINTER', 6)"), {-1, -1, 1, -1, -1, 1}, "after close");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlArraysTest, DrawElementsDrawsTheIndexedVertices) {
  clear(0, 0, 0);
  ASSERT_EQ(run(R"(
    gl.VertexPointer({{-1,-1}, {1,-1}, {-1,1}, {1,1}})
    gl.EnableClientState("VERTEX_ARRAY")
    gl.Color(0, 1, 0)
    gl.DrawElements("TRIANGLES", {0, 1, 2})
  )"),
            "");
  // Indices count from 0 as in OpenGL, not from 1 as in Lua: 0, 1, 2 are the first three rows and
  // form the lower left triangle.
  EXPECT_EQ(pixel(5, 5), green);
  EXPECT_EQ(pixel(58, 58), black);
  // The mode may also be a number, and 4 is GL_TRIANGLES. Vertices 1, 3, 2 form the other half of
  // the square, so the green half must stay as it was.
  ASSERT_EQ(run("gl.Color(1, 0, 0) gl.DrawElements(4, {1, 3, 2})"), "");
  EXPECT_EQ(pixel(58, 58), red);
  EXPECT_EQ(pixel(5, 5), green);

  // With a colour array the colours come per vertex.
  ASSERT_EQ(run(R"(
    gl.ColorPointer({{1,1,1}, {1,1,1}, {1,1,1}, {0,0,1}})
    gl.EnableClientState("COLOR_ARRAY")
    gl.DrawElements("TRIANGLES", {0, 1, 2})
  )"),
            "");
  // The current colour is still red, so white proves that the array was used. The blue fourth
  // entry is not indexed and must not bleed in.
  EXPECT_EQ(pixel(5, 5), white);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlArraysTest, DrawElementsRefusesIndicesPastTheEnabledArrays) {
  clear(0, 0, 0);
  // Four vertices make 0 to 3 the valid indices, so 4 is the first one past the end.
  ASSERT_EQ(run("gl.VertexPointer({{-1,-1}, {1,-1}, {-1,1}, {1,1}}) gl.EnableClientState('VERTEX_ARRAY')"), "");
  // Each setup runs on top of the vertex array above. In the colour case index 3 fits the four
  // vertices but not the three colours, so the shortest enabled array sets the limit.
  const struct {
    const char *setup, *call;
  } refused[] = {
      {"", "gl.DrawElements('TRIANGLES', {0, 1, 4})"},
      {"", "gl.DrawElements('TRIANGLES', {0, -1, 2})"},
      {"gl.ColorPointer({{1,1,1}, {1,1,1}, {1,1,1}}) gl.EnableClientState('COLOR_ARRAY')",
       "gl.DrawElements('TRIANGLES', {1, 3, 2})"},
      // An enabled array that was never installed has no memory behind it.
      {"gl.EnableClientState('SECONDARY_COLOR_ARRAY')", "gl.DrawElements('TRIANGLES', {0, 1, 2})"},
      {"gl.EnableClientState('NORMAL_ARRAY')", "gl.DrawElements('TRIANGLES', {0, 1, 2})"},
  };
  for (const auto &r : refused) {
    // The push and pop undo each setup. Without them the colour array would stay enabled and the
    // later cases could be refused for the wrong reason.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    ASSERT_EQ(run(r.setup), "");
    EXPECT_EQ(run(r.call), arg_error("DrawElements")) << r.setup << " " << r.call;
    glPopClientAttrib();
  }
  // A refused call must draw nothing at all, not even the triangles whose indices were valid.
  EXPECT_EQ(pixel(5, 5), black);
  EXPECT_EQ(pixel(58, 58), black);
  EXPECT_EQ(run("gl.DrawElements('TRIANGLES')"), arg_error("DrawElements"));
  // A mode of the wrong type is an argument error, while a string that names no constant is a name
  // error.
  EXPECT_EQ(run("gl.DrawElements({}, {0})"), arg_error("DrawElements"));
  EXPECT_EQ(run("gl.DrawElements('TRIANGLE', {0})"), name_error("DrawElements"));
  // An empty index list is valid and draws nothing.
  EXPECT_EQ(run("gl.DrawElements('TRIANGLES', {})"), "");
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlArraysTest, ListsAndTextureNamesFromTables) {
  // glGenLists returns the first of a contiguous range, so the two lists are lists and lists + 1.
  GLuint lists = glGenLists(2);
  glNewList(lists, GL_COMPILE);
  glTranslated(1, 0, 0);
  glEndList();
  glNewList(lists + 1, GL_COMPILE);
  glTranslated(0, 2, 0);
  glEndList();
  // The lists hold only translations, which apply to whichever matrix is current when they are
  // called, so the modelview matrix must be selected first.
  glMatrixMode(GL_MODELVIEW);
  ASSERT_EQ(run("gl.CallLists({" + std::to_string(lists) + ", " + std::to_string(lists + 1) + ", " +
                std::to_string(lists) + "})"),
            "");
  GLdouble m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  // The matrix is stored by columns, with the translation in elements 12 to 14. Calling the first
  // list twice and the second once gives x = 1 + 1 = 2 and y = 2.
  EXPECT_EQ(m[12], 2);
  EXPECT_EQ(m[13], 2);
  EXPECT_EQ(run("gl.CallLists({})"), "");
  EXPECT_EQ(run("gl.CallLists(3)"), arg_error("CallLists"));
  glDeleteLists(lists, 2);

  GLuint names[2];
  make_texel_textures(names, 2);
  std::string a = std::to_string(names[0]), b = std::to_string(names[1]);
  // The shorter table decides how many textures get a priority.
  ASSERT_EQ(run("gl.PrioritizeTextures({" + a + ", " + b + "}, {0.25})"), "");
  // Priorities lie between 0 and 1, so -1 cannot be mistaken for an answer if the query writes
  // nothing.
  GLfloat priority = -1;
  glBindTexture(GL_TEXTURE_2D, names[0]);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
  EXPECT_FLOAT_EQ(priority, 0.25f);
  glBindTexture(GL_TEXTURE_2D, names[1]);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
  // The second texture had no entry in the priority table and keeps OpenGL's default of 1.
  EXPECT_FLOAT_EQ(priority, 1.0f);
  EXPECT_EQ(run("gl.PrioritizeTextures({" + a + "})"), arg_error("PrioritizeTextures"));

  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(run("gl.DeleteTextures({" + a + ", " + b + "})"), "");
  EXPECT_FALSE(glIsTexture(names[0]));
  EXPECT_FALSE(glIsTexture(names[1]));
  // A numeric string does not stand in for a table of names.
  EXPECT_EQ(run("gl.DeleteTextures('1')"), arg_error("DeleteTextures"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// --- Textures ----------------------------------------------------------------------------------

TEST_F(GlArraysTest, TexImageTakesRowsForTwoDimensionsAndFlatForOne) {
  // The width is the row length divided by the components, 6 / 3 = 2, and the height is the number
  // of rows.
  ASSERT_EQ(run("gl.TexImage(0, 3, 'RGB', {{1,0,0, 0,1,0}, {0,0,1, 1,1,1}})"), "");
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  expect_values(list("gl.GetTexImage('TEXTURE_2D', 0, 'RGB', 'FLOAT')"), {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                "2 x 2 RGB");

  // Flat: a one-dimensional texture of n / components texels (the remainder dropped).
  ASSERT_EQ(run("gl.TexImage(0, 4, 'RGBA', {1,0,0,1, 0,0,1,1, 0.5})"), "");
  glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &w);
  // Nine numbers at 4 components give 2 texels, and the trailing 0.5 is left out.
  EXPECT_EQ(w, 2);
  EXPECT_EQ(texels(GL_TEXTURE_1D, 2), (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 255}));

  // Fewer components than the format has: OpenGL reads more than the rows hold; the rest are zeros.
  ASSERT_EQ(run("gl.TexImage(0, 1, 'RGBA', {{1, 1, 1, 1}})"), "");
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  // The width follows the component argument, 4 / 1 = 4, but RGBA makes OpenGL read 4 x 4 = 16
  // values. The row supplies only the first texel, so the other three must come from zeroed
  // memory.
  EXPECT_EQ(w, 4);
  std::vector<int> t = texels(GL_TEXTURE_2D, 4);
  EXPECT_EQ(t[0], 255);
  EXPECT_EQ(t[4], 0);
  EXPECT_EQ(t[8], 0);
  EXPECT_EQ(t[12], 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  const struct {
    // The first letter picks the expected message: A for an argument error, N for an unknown name.
    const char *call, *error;
  } refused[] = {
      {"gl.TexImage(0, 0, 'RGB', {1, 2, 3})", "A"}, // no width can come from 0 components
      {"gl.TexImage(0, -3, 'RGB', {1, 2, 3})", "A"},
      {"gl.TexImage('x', 3, 'RGB', {})", "A"},
      {"gl.TexImage(0, 3, 'RGB')", "A"},
      {"gl.TexImage(0, 3, {}, {})", "A"},
      {"gl.TexImage(0, 3, 'RGBX', {})", "N"},
  };
  for (const auto &r : refused)
    EXPECT_EQ(run(r.call), r.error[0] == 'A' ? arg_error("TexImage") : name_error("TexImage")) << r.call;
}

TEST_F(GlArraysTest, TexImage2DAllocatesWithoutDataAndTakesOnlyStrings) {
  // No pixel argument is passed, so only the size is checked: the contents of such a texture are
  // undefined.
  ASSERT_EQ(run("gl.TexImage2D('TEXTURE_2D', 0, 'RGBA8', 256, 128, 0, 'RGBA', 'UNSIGNED_BYTE')"), "");
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 128);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // Enum arguments must be strings here, unlike the mode of gl.DrawElements, which may be a
  // number.
  for (const char *call : {"gl.TexImage2D(3553, 0, 'RGBA8', 4, 4, 0, 'RGBA', 'UNSIGNED_BYTE')",
                           "gl.TexImage2D('TEXTURE_2D', 0, 32856, 4, 4, 0, 'RGBA', 'UNSIGNED_BYTE')",
                           "gl.TexImage2D('TEXTURE_2D', 'x', 'RGBA8', 4, 4, 0, 'RGBA', 'UNSIGNED_BYTE')",
                           "gl.TexImage2D('TEXTURE_2D', 0, 'RGBA8', 4, 4, 0, 'RGBA')"})
    EXPECT_EQ(run(call), arg_error("TexImage2D")) << call;
  // Names are not checked: OpenGL gets the unknown value and refuses it.
  ASSERT_EQ(run("gl.TexImage2D('TEXTURE_2X', 0, 'RGBA8', 4, 4, 0, 'RGBA', 'UNSIGNED_BYTE')"), "");
  // Reading the error also clears it.
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
}

TEST_F(GlArraysTest, TexSubImageReplacesTexelsAtTheOffsets) {
  ASSERT_EQ(run("local t = {} for i = 1, 8 * 3 do t[i] = 0 end gl.TexImage(0, 3, 'RGB', t)"), "");
  // The last argument is the x offset. Six numbers in RGB are two texels, so texels 4 and 5 change
  // and the other six stay black.
  ASSERT_EQ(run("gl.TexSubImage(0, 'RGB', {1,0,0, 0,1,0}, 4)"), "");
  std::vector<int> t = texels(GL_TEXTURE_1D, 8);
  for (int i = 0; i < 8; i++) {
    std::vector<int> texel(t.begin() + i * 4, t.begin() + i * 4 + 4);
    pixel_t want = i == 4 ? red : i == 5 ? green
                                         : black;
    EXPECT_EQ(texel, want) << "texel " << i;
  }

  ASSERT_EQ(run("local rows = {} for r = 1, 4 do rows[r] = {0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0} end "
                "gl.TexImage(0, 4, 'RGBA', rows)"),
            "");
  // Two rows of one texel each at x offset 2 and y offset 1 replace (2, 1) and (2, 2).
  ASSERT_EQ(run("gl.TexSubImage(0, 'RGBA', {{0,0,1,1}, {1,1,1,1}}, 2, 1)"), "");
  t = texels(GL_TEXTURE_2D, 16);
  // Texels come row by row with 4 per row, so (2, 1) is texel 1 x 4 + 2 = 6 and starts at value
  // 24.
  auto at = [&](int x, int y) { return std::vector<int>(t.begin() + (y * 4 + x) * 4, t.begin() + (y * 4 + x) * 4 + 4); };
  EXPECT_EQ(at(2, 1), blue);
  EXPECT_EQ(at(2, 2), white);
  // The neighbours on both sides keep their zero alpha too, which shows that the one-texel width
  // was respected.
  EXPECT_EQ(at(1, 1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(at(3, 1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // The x offset is required even for a flat table.
  EXPECT_EQ(run("gl.TexSubImage(0, 'RGB', {1,0,0})"), arg_error("TexSubImage"));
  EXPECT_EQ(run("gl.TexSubImage(0, 'RGB', 5, 0)"), arg_error("TexSubImage"));
  EXPECT_EQ(run("gl.TexSubImage(0, 'RGB_', {1,0,0}, 0)"), name_error("TexSubImage"));
}

// Fills the framebuffer with pixels that tell where they are: red = 4 x, green = 4 y.
void draw_coordinate_pattern() {
  std::vector<unsigned char> image(GL_TEST_WIDTH * GL_TEST_HEIGHT * 3);
  for (int y = 0; y < GL_TEST_HEIGHT; y++)
    for (int x = 0; x < GL_TEST_WIDTH; x++) {
      unsigned char *p = &image[(size_t)(y * GL_TEST_WIDTH + x) * 3];
      // The pixels are packed without gaps, 3 bytes each, with row 0 at the bottom of the
      // framebuffer.
      p[0] = (unsigned char)(4 * x);
      p[1] = (unsigned char)(4 * y);
      p[2] = 0;
    }
  // The rows have no padding. With an alignment of 4 OpenGL would skip to the next multiple of 4
  // bytes after each row whenever the width made that necessary.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The raster position is the lower left corner, so image pixel (x, y) lands on framebuffer pixel
  // (x, y).
  glRasterPos2d(-1, -1);
  glDrawPixels(GL_TEST_WIDTH, GL_TEST_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, image.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

TEST_F(GlArraysTest, CopyTexImageAndCopyTexSubImageTakeTheirArgumentsInTheirOwnOrder) {
  draw_coordinate_pattern();
  // Checks the pattern itself first: 4 x 10 = 40 and 4 x 20 = 80. The copies below would mean
  // nothing if it were wrong.
  ASSERT_EQ(pixel(10, 20), (pixel_t{40, 80, 0, 255}));
  // The colour the pattern has at a framebuffer position, so a wrong offset or swapped axes shows
  // up in the red or green value.
  auto source = [](int x, int y) { return std::vector<int>{4 * x, 4 * y, 0, 255}; };
  const std::vector<int> empty = {0, 0, 0, 0};
  auto texel = [](const std::vector<int> &t, int i) { return std::vector<int>(t.begin() + i * 4, t.begin() + i * 4 + 4); };

  // (level, internalformat, border, x, y, width, height): a 4 x 2 image from (10, 20).
  ASSERT_EQ(run("gl.CopyTexImage(0, 'RGBA', 0, 10, 20, 4, 2)"), "");
  std::vector<int> t = texels(GL_TEXTURE_2D, 8);
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 4; i++) EXPECT_EQ(texel(t, j * 4 + i), source(10 + i, 20 + j)) << i << ", " << j;

  // Without the height: one row of 4 from (10, 20) into the one-dimensional texture.
  ASSERT_EQ(run("gl.CopyTexImage(0, 'RGBA', 0, 10, 20, 4)"), "");
  t = texels(GL_TEXTURE_1D, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(texel(t, i), source(10 + i, 20)) << i;

  // (level, x, y, xoffset, width): 4 texels from (10, 20) at offset 5.
  ASSERT_EQ(run("local t = {} for i = 1, 16 * 4 do t[i] = 0 end gl.TexImage(0, 4, 'RGBA', t)"), "");
  // Offset 5 and width 4 change texels 5 to 8, and texel 5 comes from framebuffer pixel (10, 20).
  ASSERT_EQ(run("gl.CopyTexSubImage(0, 10, 20, 5, 4)"), "");
  t = texels(GL_TEXTURE_1D, 16);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(texel(t, i), i >= 5 && i < 9 ? source(10 + i - 5, 20) : empty) << i;

  // (level, x, y, xoffset, width, yoffset, height): 3 x 2 from (10, 20) at (2, 4).
  ASSERT_EQ(run("local rows = {} for r = 1, 8 do local row = {} for i = 1, 32 do row[i] = 0 end rows[r] = row end "
                "gl.TexImage(0, 4, 'RGBA', rows)"),
            "");
  // The width stands between the two offsets, unlike in glCopyTexSubImage2D. The values 2, 3, 4, 2
  // mean x offset 2, width 3, y offset 4, height 2. Texel (4, 5) therefore comes from pixel (12,
  // 21).
  ASSERT_EQ(run("gl.CopyTexSubImage(0, 10, 20, 2, 3, 4, 2)"), "");
  t = texels(GL_TEXTURE_2D, 64);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      bool inside = x >= 2 && x < 5 && y >= 4 && y < 6;
      EXPECT_EQ(texel(t, y * 8 + x), inside ? source(10 + x - 2, 20 + y - 4) : empty)
          << x << ", " << y;
    }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  EXPECT_EQ(run("gl.CopyTexImage(0, 'RGBA', 0, 10, 20)"), arg_error("CopyTexImage"));
  EXPECT_EQ(run("gl.CopyTexImage(0, 'RGBAA', 0, 10, 20, 4)"), name_error("CopyTexImage"));
  EXPECT_EQ(run("gl.CopyTexSubImage(0, 10, 20, 5)"), arg_error("CopyTexSubImage"));
  // A bad sixth argument is refused; the call does not fall back to the one-dimensional form.
  EXPECT_EQ(run("gl.CopyTexSubImage(0, 10, 20, 5, 4, 'x')"), arg_error("CopyTexSubImage"));
}

// --- Pixels, bitmaps, the stipple ------------------------------------------------------------------

TEST_F(GlArraysTest, DrawPixelsDrawsFloatsAndPadsShortTables) {
  // Grey differs from every colour drawn below, so an untouched pixel can be told from one that
  // was drawn black.
  clear(0.5f, 0.5f, 0.5f);
  // glDrawPixels does not move the raster position, so this one call serves every draw in the
  // test.
  glRasterPos2d(-1, -1);
  ASSERT_EQ(run("gl.DrawPixels(2, 2, 'RGB', {1,0,0, 0,1,0, 0,0,1, 1,1,1})"), "");
  EXPECT_EQ(pixel(0, 0), red);
  EXPECT_EQ(pixel(1, 0), green);
  // The first table row goes to the bottom, so the third pixel appears above the first.
  EXPECT_EQ(pixel(0, 1), blue);
  EXPECT_EQ(pixel(1, 1), white);
  EXPECT_EQ(pixel(2, 0), grey);

  // OpenGL reads width x height pixels whatever the table holds: the missing ones are zeros.
  clear(0.5f, 0.5f, 0.5f);
  ASSERT_EQ(run("gl.DrawPixels(2, 2, 'RGB', {1,0,0})"), "");
  EXPECT_EQ(pixel(0, 0), red);
  EXPECT_EQ(pixel(1, 0), black);
  EXPECT_EQ(pixel(1, 1), black);
  clear(0.5f, 0.5f, 0.5f);
  ASSERT_EQ(run("gl.DrawPixels(1, 1, 'RGBA', {})"), "");
  // Alpha 0 shows that the zeros were really drawn, since the clear had left alpha at 1.
  EXPECT_EQ(pixel(0, 0), (pixel_t{0, 0, 0, 0}));

  // And it reads rows of the unpack row length.
  clear(0.5f, 0.5f, 0.5f);
  ASSERT_EQ(run("gl.PixelStore('UNPACK_ROW_LENGTH', 3) gl.DrawPixels(2, 2, 'RGB', {1,0,0, 0,1,0, 0,0,1, 1,1,1})"
                " gl.PixelStore('UNPACK_ROW_LENGTH', 0)"),
            "");
  // With a row length of 3 the second row starts at the fourth pixel of the table, which is white.
  // Its second pixel would be the fifth, past the four given, so it is zero. The buffer must be
  // sized by the row length and not only by 2 x 2.
  EXPECT_EQ(pixel(0, 1), white);
  EXPECT_EQ(pixel(1, 1), black);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // The size asks for 4 x 10^10 values and must be refused before any memory is requested for it.
  EXPECT_EQ(run("gl.DrawPixels(100000, 100000, 'RGBA', {})"), arg_error("DrawPixels"));
  EXPECT_EQ(run("gl.DrawPixels(2, 2, 'RGB')"), arg_error("DrawPixels"));
  EXPECT_EQ(run("gl.DrawPixels(2, 2, 'RGB_', {})"), name_error("DrawPixels"));
}

// The colour is set before the raster position because OpenGL stores the current colour with it,
// and glBitmap draws in that stored colour.
TEST_F(GlArraysTest, BitmapTakesRowsOfBytesWithTheRowLengthAsWidth) {
  clear(0, 0, 0);
  // Rows of 4 entries: a width of 4 pixels, each row one byte of bits as OpenGL reads it.
  ASSERT_EQ(run("gl.Color(1, 0, 0) gl.RasterPos(-1, -1) gl.Bitmap(0, 0, 0, 0, {{0xF0, 0, 0, 0}, {0xA0, 0, 0, 0}})"), "");
  for (int x = 0; x < 5; x++) {
    EXPECT_EQ(pixel(x, 0), x < 4 ? red : black) << x;
    // The highest bit is the leftmost pixel: 0xF0 sets pixels 0 to 3, and 0xA0, binary 1010 0000,
    // sets pixels 0 and 2.
    EXPECT_EQ(pixel(x, 1), x == 0 || x == 2 ? red : black) << x;
  }
  EXPECT_EQ(run("gl.Bitmap(0, 0, 0, 0, {0xFF})"), arg_error("Bitmap"));
  EXPECT_EQ(run("gl.Bitmap(0, 0, 0, {{0xFF}})"), arg_error("Bitmap"));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlArraysTest, PolygonStippleTakesThirtyTwoRowsOrThirtyTwoBytes) {
  // 32 rows of 4 bytes, alternating full and empty.
  ASSERT_EQ(run(R"(
    local rows = {}
    for r = 1, 32 do local b = r % 2 == 1 and 255 or 0 rows[r] = {b, b, b, b} end
    gl.PolygonStipple(rows)
  )"),
            "");
  // The mask is 32 rows of 32 bits, 4 bytes a row, 128 bytes in all.
  GLubyte mask[128];
  glGetPolygonStipple(mask);
  // i / 4 is the row counted from 0, so the odd rows of the Lua loop, which counts from 1, are the
  // even ones here.
  for (int i = 0; i < 128; i++) ASSERT_EQ(mask[i], (i / 4) % 2 == 0 ? 255 : 0) << i;
  clear(0, 0, 0);
  glEnable(GL_POLYGON_STIPPLE);
  glColor3d(0, 1, 0);
  glRectd(-1, -1, 1, 1);
  glDisable(GL_POLYGON_STIPPLE);
  EXPECT_EQ(pixel(5, 0), green);
  EXPECT_EQ(pixel(5, 1), black);
  // The pattern is fixed to window coordinates and repeats every 32 pixels, so row 32 uses mask
  // row 0 again.
  EXPECT_EQ(pixel(40, 32), green);

  // 32 flat bytes, or one row of 32: the first 8 rows; OpenGL reads 128 bytes, the rest are zeros.
  for (const char *table : {"local t = {} for i = 1, 32 do t[i] = 255 end", "local t = {{}} for i = 1, 32 do t[1][i] = 255 end"}) {
    ASSERT_EQ(run(std::string(table) + " gl.PolygonStipple(t)"), "") << table;
    glGetPolygonStipple(mask);
    for (int i = 0; i < 128; i++) ASSERT_EQ(mask[i], i < 32 ? 255 : 0) << table << " " << i;
  }

  // A flat table of 128 bytes is refused even though it is exactly the size of the mask: flat
  // input must have 32 entries, and 31 full rows are not enough either.
  const char *refused[] = {
      "local t = {} for i = 1, 128 do t[i] = 255 end gl.PolygonStipple(t)",
      "local t = {} for r = 1, 31 do t[r] = {255, 255, 255, 255} end gl.PolygonStipple(t)",
      "gl.PolygonStipple({})",
      "gl.PolygonStipple(255)",
  };
  for (const char *r : refused) EXPECT_EQ(run(r), arg_error("PolygonStipple")) << r;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// --- Evaluators ------------------------------------------------------------------------------------

TEST_F(GlArraysTest, MapAndEvalMeshDrawTheEvaluatedSurface) {
  clear(0, 0, 0);
  ASSERT_EQ(run(R"(
    gl.Map("MAP2_VERTEX_3", 0, 1, 0, 1, {{-1,-1,0, 1,-1,0}, {-1,1,0, 1,1,0}})
    gl.Enable("MAP2_VERTEX_3")
    gl.MapGrid(4, 0, 1, 4, 0, 1)
    gl.Color(1, 0, 0)
    gl.EvalMesh("FILL", 0, 4, 0, 4)
    gl.Disable("MAP2_VERTEX_3")
  )"),
            "");
  // The points (1, 62), (32, 31) and (62, 1) run from corner to corner, so a patch that filled
  // only part of the square would miss one of them.
  for (int xy : {1, 32, 62}) EXPECT_EQ(pixel(xy, 63 - xy), red) << xy;
  GLint order[2] = {0, 0};
  glGetMapiv(GL_MAP2_VERTEX_3, GL_ORDER, order);
  // Each order is a count of control points: two rows give one, and 6 numbers per row / 3
  // coordinates = 2 give the other.
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 2);

  // One dimension: stride 3, order 4 / ... a line through the middle of the framebuffer.
  clear(0, 0, 0);
  ASSERT_EQ(run(R"(
    gl.Map("MAP1_VERTEX_3", 0, 1, {-1,0.05,0, 0,0.05,0, 1,0.05,0})
    gl.Enable("MAP1_VERTEX_3")
    gl.MapGrid(8, 0, 1)
    gl.Color(0, 1, 0)
    gl.EvalMesh("LINE", 0, 8)
    gl.Disable("MAP1_VERTEX_3")
  )"),
            "");
  glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, order);
  // Nine numbers with 3 per point make an order of 3. Only order[0] is written for a
  // one-dimensional map.
  EXPECT_EQ(order[0], 3);
  // The control points are evenly spaced at y = 0.05, so the curve is a level line. In a
  // framebuffer 64 pixels high it falls at (0.05 + 1) / 2 x 64 = 33.6, which is row 33.
  EXPECT_EQ(pixel(10, 33), green);
  EXPECT_EQ(pixel(50, 33), green);
  EXPECT_EQ(pixel(10, 40), black);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  const struct {
    const char *call, *fname;
    // True when the call must fail with the unknown name message and not the argument one.
    bool name;
  } refused[] = {
      {"gl.Map('MAP2_VERTEX_3', 0, 1, 0, 1, {0,0,0, 1,0,0})", "Map", false}, // rows needed
      {"gl.Map('MAP1_VERTEX_3', 0, 1)", "Map", false},
      {"gl.Map('MAP1_VERTEX_3', 'x', 1, {0,0,0})", "Map", false},
      {"gl.Map('MAP2_VERTEX_3', 0, 1, 'x', 1, {{0,0,0}})", "Map", false},
      {"gl.Map('MAP1_VERTEX_5', 0, 1, {0,0,0})", "Map", true},
      {"gl.EvalMesh('FILL', 'x', 10)", "EvalMesh", false},
      {"gl.EvalMesh('FILL', 0)", "EvalMesh", false},
      {"gl.EvalMesh('FILL', 0, 10, 'x')", "EvalMesh", false},
      {"gl.EvalMesh('FILLED', 0, 10)", "EvalMesh", true},
      // Meshes of billions of points would stall the host.
      {"gl.EvalMesh('POINT', 0, 1e12)", "EvalMesh", false},
      {"gl.EvalMesh('POINT', 0, 100000, 0, 100000)", "EvalMesh", false},
  };
  for (const auto &r : refused) EXPECT_EQ(run(r.call), r.name ? name_error(r.fname) : arg_error(r.fname)) << r.call;
}

} // namespace
