// test_zek_gl.cpp: zek.gl from scripts on a real render context: support, captures and
// textures, point conversions and drawing brackets.
#define GL_GLEXT_PROTOTYPES 1
#include "support/script_state.h"
#include "support/session.h"
#include "video/render_context.h"
#include "video/render_egl.h"
#include "host/zek_render.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <set>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tavo::RenderContext;

// A script's prelude: show(), and square().
const std::string helpers = lua_show_function() + R"(
-- A square of half-size h about (x, y) in the plane z = 0, with texture coordinates 0..1.
function square(x, y, h)
  gl.Begin('QUADS')
  gl.TexCoord(0, 0) gl.Vertex(x - h, y - h, 0)
  gl.TexCoord(1, 0) gl.Vertex(x + h, y - h, 0)
  gl.TexCoord(1, 1) gl.Vertex(x + h, y + h, 0)
  gl.TexCoord(0, 1) gl.Vertex(x - h, y + h, 0)
  gl.End()
end
)";

// Tests here share one pattern: context() makes a render context, box_with() a script box that
// draws to it by name, and c->render() runs the script's draw(). What the script left is then read
// back as text with eval() or as bytes with pixel(), texel() and texture_bytes(). Contexts stay in
// contexts_ until TearDown, so a test never frees its own.
class ZekGlTest : public SessionTest {
protected:
  // Frees each context through its object. A test that freed a context it got from context() would
  // have it freed a second time here.
  void TearDown() override {
    for (RenderContext *c : contexts_) tavo::free_box(c->object());
  }
  // Returns null after recording a failure, since gtest's ASSERT macros cannot be used in a
  // function that returns a value. Callers go on to use the pointer unchecked.
  RenderContext *context(const char *name, int w = 64, int h = 64) {
    RenderContext *c = tavo::render_context_new(name, w, h);
    EXPECT_NE(c, nullptr);
    if (c) contexts_.push_back(c);
    return c;
  }
  // A box drawing to dest (none when empty) with helpers and script.
  void *box_with(const std::string &script, const std::string &dest = "") {
    // The helpers come first in the same source, so square() and show() exist by the time the
    // script's own top-level code runs. An empty dest leaves the box without a context to draw to.
    void *box = s.make_script_box(helpers + script, dest);
    // Tests read the script's globals as soon as this returns, so the pending work has to be done
    // before that.
    s.run_pending();
    return box;
  }
  static lua_State *state(void *box) { return box_state(box); }
  static std::string run(void *box, const std::string &code) { return box_run(box, code); }
  static std::string eval(void *box, const std::string &expr) { return box_eval(box, expr); }
  // Red, green, blue at (x, y) from the top left of the last pass.
  static std::vector<int> pixel(RenderContext *c, int x, int y) {
    // Reads the whole image back on each call and picks one pixel, dropping alpha. In a context 64
    // wide, (47, 32) starts at byte (32 * 64 + 47) * 4 = 8380. Nothing checks the range, so x and
    // y must lie inside the context.
    std::vector<uint8_t> rgba = c->read_pixels();
    size_t at = ((size_t)y * (size_t)c->width() + (size_t)x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
  }
  // The w x h RGBA texels of texture tex in c's GL context, bottom row first (as GL stores
  // them); none when there is no texture or no context.
  static std::vector<uint8_t> texture_bytes(RenderContext *c, unsigned tex, int w, int h) {
    // Texture 0 is GL's name for no texture, so a failed lookup by name ends as an empty vector.
    // Callers check the size or emptiness before they index.
    if (!tex || !c->make_current()) return {};
    // w and h must be the real size of level 0: glGetTexImage writes the whole level and knows
    // nothing of the vector's length, so a smaller size here would overrun it.
    std::vector<uint8_t> out((size_t)w * (size_t)h * 4);
    GLint old = 0;
    // The caller's binding is kept and put back below, so looking at a texture does not change
    // what later drawing in this context samples.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &old);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Rows are packed without padding, as the index sums expect. With an alignment of 8, a row of
    // 5 RGBA texels would take 24 bytes instead of 20. The setting stays at 1 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, (GLuint)old);
    return out;
  }
  // The texels of a named capture of c.
  static std::vector<uint8_t> texels(RenderContext *c, const char *name) {
    // A capture is read at the context's own size. Its rows start at the bottom, so y here runs
    // the opposite way from pixel().
    return texture_bytes(c, c->capture_texture(gensym(name)), c->width(), c->height());
  }
  // The texels of a named texture made from a matrix (zek.gl.texture), w x h, row 0 first.
  static std::vector<uint8_t> named_texels(RenderContext *c, const char *name, int w, int h) {
    // An unknown name gives texture 0 and so an empty vector, which the size checks in the tests
    // catch. The caller supplies w and h because a matrix's texture has the matrix's size, not the
    // context's.
    return texture_bytes(c, tavo::named_texture(gensym(name)), w, h);
  }
  // The row stride is the context's width, so this suits captures from texels(). Textures made
  // from matrices have their own width and are indexed by hand in the tests.
  static std::vector<int> texel(RenderContext *c, const std::vector<uint8_t> &t, int x, int y) {
    size_t at = ((size_t)y * (size_t)c->width() + (size_t)x) * 4;
    return {t[at], t[at + 1], t[at + 2]};
  }
  // Sets an attribute from C++ as a list of float atoms, one for each value, without going through
  // a script.
  static void set_floats(void *o, const char *attr, std::vector<float> v) {
    std::vector<atom> a(v.size());
    for (size_t i = 0; i < v.size(); i++) tavo_atom_setfloat(&a[i], v[i]);
    object_attr_setvalueof(o, gensym(attr), (long)a.size(), a.data());
  }
  std::vector<RenderContext *> contexts_;
};

// The field table against the host's record: the compiler places each name at its field
// (support_fields.inc); here, every row is a whole word of the record, no two share one, and
// the reserved word is no field.
TEST_F(ZekGlTest, SupportFieldsMatchTheHostsRecord) {
  // The script keeps the metatable's own fields table in a global, not a copy, so the offsets
  // rewritten at the end of this test are the ones the lookup uses.
  void *box = box_with("fields = getmetatable(zek.gl.support).fields\n");
  // The table is flattened into an array of {name, offset, type of description}, so the C++ loop
  // can go by index and the order of pairs() does not matter.
  ASSERT_EQ(run(box, "rows = {} for k, v in pairs(fields) do rows[#rows + 1] = {k, v.offset, type(v.description)} end"),
            "");
  lua_State *L = state(box);
  lua_getglobal(L, "rows");
  std::set<long> offsets;
  // Each turn pushes the row and its three values, leaving the name at -3, the offset at -2 and
  // the description's type at -1. The pop of 4 at the end brings rows back to the top for the next
  // lua_rawgeti.
  for (int i = 1; i <= (int)lua_objlen(L, -1); i++) {
    lua_rawgeti(L, -1, i);
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    lua_rawgeti(L, -3, 3);
    std::string name = lua_tostring(L, -3);
    long offset = (long)lua_tonumber(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "string") << name;
    EXPECT_EQ(offset % (long)sizeof(int32_t), 0) << name;
    EXPECT_GE(offset, 0) << name;
    // The field's last byte must be inside too: the highest offset allowed is the record's size
    // less 4.
    EXPECT_LE(offset + (long)sizeof(int32_t), (long)sizeof(t_zek_gl_support)) << name;
    EXPECT_NE(offset, (long)offsetof(t_zek_gl_support, reserved)) << name;
    // insert() reports false in second when the offset is already in the set, which is how two
    // names on one word show up.
    EXPECT_TRUE(offsets.insert(offset).second) << name << " shares its word";
    lua_pop(L, 4);
  }
  lua_pop(L, 1);
  // Every word of the record but the reserved one is a field.
  EXPECT_EQ(offsets.size(), sizeof(t_zek_gl_support) / sizeof(int32_t) - 1);
  EXPECT_EQ(eval(box, "fields.texture_units.description"), "\"number of texture units available\"");
  // A number as key passes for a string, as Lua's conversions allow, and finds no field, while the
  // boolean and the table further down raise an error. next() gives nil because the values come
  // through __index and are not stored in the table.
  for (const char *expr : {"zek.gl.support.nosuchfield", "zek.gl.support[1]", "zek.gl.support[268]", "next(zek.gl.support)"})
    EXPECT_EQ(eval(box, expr), "nil") << expr;
  // The order of insertion of zek.gl's keys is not visible; its members are.
  for (const char *f : {"active_textures", "bindtexture", "unbindtexture", "begincapture", "endcapture",
                        "worldtoscreen", "screentoworld", "draw_begin", "draw_end"})
    EXPECT_EQ(eval(box, std::string("type(zek.gl.") + std::string(f) + ")"), "\"function\"") << f;
  struct {
    const char *code, *message;
  } errors[] = {
      {"getmetatable(zek.gl.support).__index(5, 'x')", "argument 1 to support__index must be a table"},
      {"getmetatable(zek.gl.support).__index(zek.gl.support, {})", "argument 2 to support.__index must be a string"},
      {"return zek.gl.support[true]", "argument 2 to support.__index must be a string"},
  };
  // run() hands back the error text of the chunk, or an empty string when it succeeds. The message
  // is looked for inside that text because a position may stand before it.
  for (const auto &e : errors) {
    std::string msg = run(box, e.code);
    EXPECT_NE(msg.find(e.message), std::string::npos) << e.code << ": " << msg;
  }
  // An offset a script rewrote to point outside the record reads nothing.
  ASSERT_EQ(run(box, "fields.depth_bits.offset = 100000 fields.stencil_bits.offset = -4"), "");
  // The offsets were 100000 and -4, one past the end of the record and one before its start.
  EXPECT_EQ(eval(box, "zek.gl.support.depth_bits"), "nil");
  EXPECT_EQ(eval(box, "zek.gl.support.stencil_bits"), "nil");
}

// Read in draw, every field holds what the host recorded for the context, and the record
// holds what the context reports.
TEST_F(ZekGlTest, SupportReadsTheCurrentContext) {
  RenderContext *c = context("support_ctx");
  // The fields are copied into seen while draw runs, when the context is current. The checks
  // afterwards work on that copy.
  void *box = box_with("function draw()\n"
                       "  seen = {}\n"
                       "  for name in pairs(getmetatable(zek.gl.support).fields) do seen[name] = zek.gl.support[name] end\n"
                       "end\n",
                       "support_ctx");
  ASSERT_TRUE(c->render());
  // Both the record and the glGetIntegerv calls below answer for the context current at that
  // moment, so it is made current before either is asked.
  ASSERT_TRUE(c->make_current());
  const t_zek_gl_support *record = zek_gl_get_support();
  ASSERT_EQ(record->initialized, 1);
  GLint major = 0, minor = 0, units = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  struct {
    const char *name;
    // The version numbers and texture units are compared with what GL itself reports; the
    // remaining rows are fixed values this kind of context is expected to have.
    long value;
  } expected[] = {{"initialized", 1}, {"version_major", major}, {"version_minor", minor}, {"texture_units", units}, {"depth_bits", 24}, {"stencil_bits", 8}, {"fbo", 1}, {"multitexture", 1}, {"color_red_bits", 8}, {"texture_env_target", GL_TEXTURE_ENV}};
  for (const auto &e : expected) EXPECT_EQ(eval(box, std::string("seen.") + e.name), std::to_string(e.value)) << e.name;
  EXPECT_GT(units, 1);
  ASSERT_EQ(run(box, "fields = getmetatable(zek.gl.support).fields"), "");
  ASSERT_EQ(run(box, "n = 0 for k in pairs(fields) do n = n + 1 end"), "");
  lua_State *L = state(box);
  lua_getglobal(L, "seen");
  lua_getglobal(L, "fields");
  lua_pushnil(L);
  int compared = 0;
  // lua_next needs the key left on the stack between turns. With the offset and the looked-up
  // value pushed, the stack is seen, fields, name, row, offset, value; popping 3 leaves the name
  // for the next step.
  while (lua_next(L, -2)) { // stack: seen, fields, name, row
    lua_getfield(L, -1, "offset");
    int32_t v;
    // The word is copied out at the row's byte offset, so the comparison depends on the offset
    // table and on no field name known to C++.
    std::memcpy(&v, (const char *)record + (size_t)lua_tonumber(L, -1), sizeof v);
    lua_pushvalue(L, -3);
    // With the copied name on top, seen is at -6. The call replaces that copy with seen[name],
    // which puts the original name at -4 for the failure message.
    lua_gettable(L, -6);
    EXPECT_EQ(lua_tonumber(L, -1), (lua_Number)v) << lua_tostring(L, -4);
    lua_pop(L, 3);
    compared++;
  }
  lua_pop(L, 2);
  // Guards against a loop that ran over too few rows and so passed by comparing little or nothing.
  EXPECT_EQ(compared, 70);
  // With no context current the record is there, all zero.
  tavo::GlDisplay::get()->release_current();
  // The record is asked for again instead of using the earlier pointer, because the answer depends
  // on which context is current.
  EXPECT_EQ(zek_gl_get_support()->initialized, 0);
  EXPECT_EQ(eval(box, "zek.gl.support.initialized"), "0");
  EXPECT_EQ(eval(box, "zek.gl.support.texture_units"), "0");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// The script captures a small red square on a blue ground, then draws a larger white square with
// that capture bound. White times the texture gives the texture's colour, so red at the centre of
// the frame can come only from the capture, and not from the white square itself.
TEST_F(ZekGlTest, ACaptureFillsANamedTextureThatBindsForDrawing) {
  RenderContext *c = context("capture_ctx");
  set_floats(c->object(), "erase_color", {0, 0, 1, 1});
  void *box = box_with("function draw()\n"
                       "  zek.gl.begincapture('t')\n"
                       "  gl.Color(1, 0, 0) square(0, 0, 0.3)\n"
                       "  zek.gl.endcapture('t')\n"
                       "  zek.gl.bindtexture('t', 0)\n"
                       "  bound = zek.gl.active_textures()\n"
                       "  gl.Color(1, 1, 1) square(0, 0, 0.8)\n"
                       "  zek.gl.unbindtexture('t', 0)\n"
                       "  after = zek.gl.active_textures()\n"
                       "  zek.gl.begincapture(5) zek.gl.endcapture(5)\n"
                       "end\n",
                       "capture_ctx");
  // Two passes make the script fill and bind the same capture again, and the checks read what the
  // second one left.
  for (int pass = 0; pass < 2; pass++) ASSERT_TRUE(c->render());
  std::vector<uint8_t> t = texels(c, "t");
  ASSERT_FALSE(t.empty());
  // With a half height of view of about 0.828 at z = 0, the square of 0.3 reaches about 0.3 /
  // 0.828 * 32 = 11.6 texels from the centre. (32, 32) is well inside it and (1, 1) well outside.
  EXPECT_EQ(texel(c, t, 32, 32), (std::vector<int>{255, 0, 0})) << "the quad drawn between the brackets";
  EXPECT_EQ(texel(c, t, 1, 1), (std::vector<int>{0, 0, 255})) << "cleared with the erase colour";
  EXPECT_EQ(pixel(c, 32, 32), (std::vector<int>{255, 0, 0})) << "the bound texture's centre, not the white quad";
  EXPECT_EQ(pixel(c, 1, 1), (std::vector<int>{0, 0, 255})) << "the frame's own erase colour";
  EXPECT_EQ(eval(box, "bound"), "1");
  EXPECT_EQ(eval(box, "after"), "0");
  // The script captured under the number 5, and the lookup uses the symbol "5".
  EXPECT_NE(c->capture_texture(gensym("5")), 0u) << "a number names a capture by its text";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// The calls must return without an error or a console message both for a box with no destination
// and for a this that is some other object.
TEST_F(ZekGlTest, WithoutADestinationTexturesAndCapturesDoNothing) {
  void *box = box_with("");
  for (const char *code : {"zek.gl.bindtexture('tex', 0)", "zek.gl.unbindtexture('tex', 0)",
                           "zek.gl.begincapture('tex')", "zek.gl.endcapture('tex')"})
    EXPECT_EQ(run(box, code), "") << code;
  EXPECT_EQ(eval(box, "zek.gl.active_textures()"), "0");
  // `this` replaced by an object that has no draw information: nothing is read of it.
  ASSERT_EQ(run(box, "this = zek.new('zek.lfo')"), "");
  // The zek.lfo is still a valid object, so the calls do nothing; ArgumentErrors covers a this
  // that is no object at all, which raises an error.
  EXPECT_EQ(run(box, "zek.gl.bindtexture('tex', 0) zek.gl.begincapture('x')"), "");
  EXPECT_EQ(eval(box, "zek.gl.active_textures()"), "0");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// The cases share one box and run in order. The last two overwrite this, after which calls that
// need it fail with "zek expected", so a new case for such a function belongs before them.
TEST_F(ZekGlTest, ArgumentErrors) {
  void *box = box_with("");
  struct {
    const char *code, *message;
  } cases[] = {
      {"zek.gl.bindtexture('tex')", "argument 2 to zek.gl.bindtexture must be an number"},
      {"zek.gl.bindtexture({}, 0)", "argument 1 to zek.gl.bindtexture must be a string"},
      {"zek.gl.unbindtexture('tex')", "argument 2 to zek.gl.unbindtexture"},
      {"zek.gl.unbindtexture(nil, 0)", "argument 1 to zek.gl.unbindtexture must be a string"},
      {"zek.gl.begincapture({})", "argument 1 to zek.gl.begincapture must be a string"},
      {"zek.gl.endcapture()", "argument 1 to zek.gl.endcapture must be a string"},
      {"zek.gl.worldtoscreen('x')", "argument 1 to zek.gl.worldtoscreen must be a table"},
      {"zek.gl.screentoworld('x')", "argument 1 to zek.gl.worldtoscreen must be a table"},
      {"zek.gl.draw_begin(5)", " argument 1 to zek.gl.draw_begin must be userdata"},
      {"zek.gl.draw_end()", " argument 1 to zek.gl.draw_end must be userdata"},
      {"this = 5 zek.gl.bindtexture('tex', 0)", "zek expected"},
      {"this = nil zek.gl.active_textures()", "zek expected"},
  };
  for (const auto &c : cases) {
    std::string msg = run(box, c.code);
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.code << ": " << msg;
  }
  // The brackets raise at level 3: the position is one call further out than the caller.
  ASSERT_EQ(run(box, "function f() zek.gl.draw_begin(5) end"), "");
  EXPECT_EQ(run(box, "\n\nf()"), "test:3:  argument 1 to zek.gl.draw_begin must be userdata");
}

// The camera looks straight at (1, 2, 0), so that point must land in the middle of the 80 x 60
// context, at (40, 30). Unequal sides make a mix-up of width and height visible.
TEST_F(ZekGlTest, WorldAndScreenPointsInPixels) {
  RenderContext *c = context("points_ctx", 80, 60);
  set_floats(c->object(), "camera", {1, 2, 5});
  set_floats(c->object(), "lookat", {1, 2, 0});
  void *box = box_with("function draw()\n"
                       "  centre = zek.gl.worldtoscreen({1, 2, 0})\n"
                       "  above = zek.gl.worldtoscreen({1, 2.5, 0})\n"
                       "  back = zek.gl.screentoworld(centre)\n"
                       "  four = zek.gl.worldtoscreen({1, 2, 0, 99})\n"
                       "  short = zek.gl.worldtoscreen({})\n"
                       "  origin = zek.gl.worldtoscreen({0, 0, 0})\n"
                       "end\n",
                       "points_ctx");
  ASSERT_TRUE(c->render());
  // Values come back as text and are parsed here. A nil result would make std::stod throw and so
  // fail the test.
  auto num = [&](const std::string &e) { return std::stod(eval(box, e)); };
  EXPECT_NEAR(num("centre[1]"), 40, 1e-3);
  EXPECT_NEAR(num("centre[2]"), 30, 1e-3);
  // The third coordinate is the depth. Strictly between 0 and 1 means the point lies between the
  // near and far planes, which the way back through screentoworld needs.
  EXPECT_GT(num("centre[3]"), 0);
  EXPECT_LT(num("centre[3]"), 1);
  EXPECT_LT(num("above[2]"), 30) << "y counts from the top";
  const double looked_at[3] = {1, 2, 0};
  // Lua tables count from 1 and the C++ array from 0, hence the i - 1. The round trip must return
  // to the point the camera looks at.
  for (int i = 1; i <= 3; i++) EXPECT_NEAR(num(std::string("back[") + std::to_string(i) + "]"), looked_at[i - 1], 1e-3) << i;
  EXPECT_EQ(eval(box, "#four"), "3");
  EXPECT_EQ(eval(box, "show(four) == show(centre)"), "true") << "only the first three are read";
  EXPECT_EQ(eval(box, "show(short) == show(origin)"), "true") << "missing coordinates read 0";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// The box draws one square inside brackets for p and one outside. Both calls centre their square
// near the origin or to its left, so green on the right can come only from p's position and
// colour.
TEST_F(ZekGlTest, DrawBracketsApplyAnotherDrawablesSettings) {
  RenderContext *c = context("brackets_ctx");
  void *box = box_with("p = zek.new('zek.gl.lua')\n"
                       "p.position = {0.4, 0, 0}\n"
                       "p.color = {0, 1, 0, 1}\n"
                       "function draw()\n"
                       "  zek.gl.draw_begin(p)\n"
                       "  square(0, 0, 0.1)\n"
                       "  zek.gl.draw_end(p)\n"
                       "  gl.Color(1, 0, 0) square(-0.4, 0, 0.1)\n"
                       "  zek.gl.draw_begin(this, '2') zek.gl.draw_end(this)\n"
                       "  zek.gl.draw_begin(zek.new('zek.lfo'))\n"
                       "end\n",
                       "brackets_ctx");
  // In pixels the shift is 0.4 / 0.828 * 32, about 15, and the square's half size of 0.1 is about
  // 4. The green square thus covers roughly columns 44 to 51, which holds the 47 tested below and
  // leaves the centre empty.
  ASSERT_TRUE(c->render());
  // Camera at z 2, 45 degrees: x = 0.4 lands about 0.4 / 0.828 of the half width right of centre.
  EXPECT_EQ(pixel(c, 32 + 15, 32), (std::vector<int>{0, 255, 0})) << "moved and coloured by p";
  EXPECT_EQ(pixel(c, 32, 32), (std::vector<int>{0, 0, 0})) << "nothing at the origin";
  EXPECT_EQ(pixel(c, 32 - 15, 32), (std::vector<int>{255, 0, 0})) << "after draw_end the script's own transform";
  // A draw_end without its draw_begin is refused, and pops nothing of the pass.
  s.clear_console();
  // p is still a global of the box's state, so only draw() is replaced. Both draw_end calls lack a
  // draw_begin, and the red square after them shows that the pass's transform is still in place.
  ASSERT_EQ(run(box, "function draw() zek.gl.draw_end(p) zek.gl.draw_end(p) gl.Color(1, 0, 0) square(0, 0, 0.1) end"), "");
  ASSERT_TRUE(c->render());
  EXPECT_EQ(pixel(c, 32, 32), (std::vector<int>{255, 0, 0}));
  // One error for each of the two unmatched calls.
  EXPECT_EQ(s.errors().size(), 2u) << s.console_text();
}

// Brackets and captures nested deeper than GL's attribute stack: the pushes that do not fit are
// refused with a console error, so the matching ends pop only what was pushed and every frame
// starts from the render pass's state.
TEST_F(ZekGlTest, NestingDeeperThanTheGlStacksIsRefusedAndEachFrameStartsClean) {
  // The erase colour is blue and the square red, so a pixel tells apart a drawn square, a culled
  // one (blue) and a colour leaked from the loops (green).
  RenderContext *c = context("deep_ctx");
  set_floats(c->object(), "erase_color", {0, 0, 1, 1});
  struct nesting {
    const char *what, *open, *close;
  } cases[] = {
      {"brackets", "zek.gl.draw_begin(this)", "zek.gl.draw_end(this)"},
      {"captures of one name", "zek.gl.begincapture('deep')", "zek.gl.endcapture('deep')"},
      {"captures of many names", "zek.gl.begincapture('deep' .. i)", "zek.gl.endcapture('deep' .. i)"},
  };
  // Each case gets a box of its own on the same context and frees it at the end, so the next case
  // draws alone. The script nests 40 levels, well over the 16 that GL guarantees for its attribute
  // stack, and closes them in reverse so that numbered captures end in the right order.
  for (const nesting &n : cases) {
    // Faces culled last: the pass's own pop undoes it, unless a pop too many took that.
    void *box = box_with(std::string("function draw()\n"
                                     "  gl.Color(1, 0, 0) square(0, 0, 0.2)\n"
                                     "  if deep then\n"
                                     "    for i = 1, 40 do ") +
                             n.open + " gl.Color(0, 1, 0) end\n"
                                      "    for i = 40, 1, -1 do " +
                             n.close + " end\n"
                                       "  end\n"
                                       "  gl.Enable('CULL_FACE') gl.CullFace('FRONT_AND_BACK')\n"
                                       "end\n",
                         "deep_ctx");
    // deep is not set yet, so this first frame is a control without nesting: it must be red before
    // the nested frames mean anything.
    ASSERT_TRUE(c->render());
    EXPECT_EQ(pixel(c, 32, 32), (std::vector<int>{255, 0, 0})) << n.what;
    s.clear_console();
    ASSERT_EQ(run(box, "deep = true"), "");
    // Damage from one frame shows in the next one. If culling of both faces outlived its pass, the
    // following square would vanish and the centre would turn blue, so a single pass would not be
    // enough.
    for (int pass = 0; pass < 3; pass++) {
      ASSERT_TRUE(c->render());
      EXPECT_EQ(pixel(c, 32, 32), (std::vector<int>{255, 0, 0})) << n.what << " pass " << pass;
      EXPECT_EQ(pixel(c, 1, 1), (std::vector<int>{0, 0, 255})) << n.what << " pass " << pass;
    }
    std::vector<std::string> errors = s.errors();
    ASSERT_FALSE(errors.empty()) << n.what;
    // The first message is enough to show the cause; how many follow depends on the depth of the
    // stack GL offers.
    EXPECT_NE(errors[0].find("nested deeper than GL's"), std::string::npos) << errors[0];
    // With nesting off again the frame must be right and the console silent, which shows that no
    // refusal lingers from the earlier frames.
    ASSERT_EQ(run(box, "deep = false"), "");
    s.clear_console();
    ASSERT_TRUE(c->render());
    EXPECT_EQ(pixel(c, 32, 32), (std::vector<int>{255, 0, 0})) << n.what;
    EXPECT_TRUE(s.errors().empty()) << s.console_text();
    // Starts at -1 so that a query that writes nothing cannot pass for an empty stack.
    GLint depth = -1;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 0) << n.what << ": the pass leaves the stack as it found it";
    // The box still has the context as its destination, so left alive it would keep drawing in the
    // next case's frames.
    s.free_box(box);
  }
}

// The script's own pushes past the stack, popped as often: the pass's saved state goes, and the
// pass says so on every frame it happens.
TEST_F(ZekGlTest, ADrawablePoppingThePassesStateIsReported) {
  // Pushes beyond the stack's limit have no effect, but the 40 pops go on. They take the pushes
  // that did fit and then the entry the pass saved for itself.
  RenderContext *c = context("pops_ctx");
  void *box = box_with("function draw()\n"
                       "  for i = 1, 40 do gl.PushAttrib('ALL_ATTRIB_BITS') end\n"
                       "  for i = 1, 40 do gl.PopAttrib() end\n"
                       "end\n",
                       "pops_ctx");
  s.clear_console();
  ASSERT_TRUE(c->render());
  ASSERT_TRUE(c->render());
  // Two frames give exactly two messages: one for each frame, however many pops were too many.
  EXPECT_EQ(s.errors(), std::vector<std::string>(2, "zek.gl.render: pops_ctx: a drawable popped more GL attributes than "
                                                    "it pushed; what it changed is not undone"));
  // The smallest case: one push and two pops, so the second pop takes the pass's entry without any
  // overflow.
  ASSERT_EQ(run(box, "function draw() gl.PushAttrib('ALL_ATTRIB_BITS') gl.PopAttrib() gl.PopAttrib() end"), "");
  s.clear_console();
  ASSERT_TRUE(c->render());
  EXPECT_EQ(s.errors().size(), 1u) << "one pop too many";
  ASSERT_EQ(run(box, "function draw() gl.PushAttrib('ALL_ATTRIB_BITS') end"), "");
  s.clear_console();
  // The opposite imbalance, a push without a pop, must stay silent.
  ASSERT_TRUE(c->render());
  EXPECT_TRUE(s.errors().empty()) << "a push left open is the pass's to pop: " << s.console_text();
}


// Reloads one box's script many times and checks that nothing of the earlier scripts stays behind:
// no listener that still answers, no extra live object and no wrong picture.
TEST_F(ZekGlTest, ManyReloadsWithCapturesTexturesAndListeners) {
  RenderContext *c = context("reload_ctx", 16, 16);
  const std::string script = "l = zek.listener('reload_gl_src', function(e) print(gen) end)\n"
                             "given = zek.listener('reload_gl_src', function(e) end)\n"
                             "zek.register(given, 'reload_gl_given')\n"
                             "function draw()\n"
                             "  zek.gl.begincapture('r') gl.Color(1, 0, 0) square(0, 0, 2) zek.gl.endcapture('r')\n"
                             "  zek.gl.bindtexture('r', 0) gl.Color(1, 1, 1) square(0, 0, 2) zek.gl.unbindtexture('r', 0)\n"
                             "end\n";
  // gen is the number of the load. The listener prints it, so a post tells which generation of the
  // script answered.
  void *box = box_with("gen = 0\n" + script, "reload_ctx");
  // Both listeners name reload_gl_src as their source, and this is the object with that name. It
  // is made once and outlives each reload, so a listener left over from an old script would still
  // hear it.
  void *notifier = zek_object_new(gensym("zek_notifier"), gensym("reload_gl_src"));
  ASSERT_TRUE(c->render());
  // Counted after the first pass, so that objects made on first use are already in the baseline
  // and do not look like a leak later.
  size_t live = s.live_objects();
  for (int i = 1; i <= 1000; i++) {
    // The file replaces the whole script, so the helpers have to be written again with it or
    // square() would be missing.
    s.write_file("t.lua", helpers + "gen = " + std::to_string(i) + "\n" + script);
    s.send(box, "file t.lua");
    s.run_pending();
    ASSERT_TRUE(c->render());
    // The reload and the render happen each time, but the checks run four times, at 250, 500, 750
    // and 1000. A leak builds up between them, so none is missed.
    if (i % 250 != 0) continue;
    s.clear_console();
    atom ev;
    tavo_atom_setsym(&ev, gensym("ping"));
    atom rv;
    object_method_typed(notifier, gensym("notify"), 1, &ev, &rv);
    // Exactly one line with the current number is expected. A listener that survived a reload
    // would add a second line or an old number.
    ASSERT_EQ(s.posts(), std::vector<std::string>{std::to_string(i)}) << "reload " << i;
    ASSERT_EQ(s.live_objects(), live) << "reload " << i;
    // A square of half size 2 is wider than the view's 0.828, so the whole frame shows the
    // capture, which was itself filled with red.
    ASSERT_EQ(pixel(c, 8, 8), (std::vector<int>{255, 0, 0})) << "reload " << i;
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  zek_object_free(notifier);
}

// A matrix filled by a script becomes a named texture that draws: one case per type and plane count.
TEST_F(ZekGlTest, MatricesBecomeNamedTexturesThatDraw) {
  RenderContext *c = context("texture_ctx");
  // draw() looks up the global name on each pass, so the cases below switch textures by setting it
  // and the box is never reloaded.
  void *box = box_with("function draw()\n"
                       "  zek.gl.bindtexture(name, 0)\n"
                       "  gl.Color(1, 1, 1) square(0, 0, 0.5)\n"
                       "  zek.gl.unbindtexture(name, 0)\n"
                       "end\n",
                       "texture_ctx");
  struct {
    const char *make, *fill;
    // The colour the white square must show. One plane of 128 spreads to equal red, green and
    // blue; long values saturate, 300 to 255 and -5 to 0; a float of 0.5 becomes 127.5 and rounds
    // to 128.
    std::vector<int> rgb;
  } cases[] = {
      {"zek.matrix(4, 'char', 4, 4)", "m:setall(255, 0, 0, 255)", {255, 0, 0}},
      {"zek.matrix(3, 'char', 5, 3)", "m:setall(0, 255, 0)", {0, 255, 0}},
      {"zek.matrix(1, 'char', 2, 2)", "m:setall(128)", {128, 128, 128}},
      {"zek.matrix(4, 'float32', 3, 3)", "m:setall(0, 0, 1, 1)", {0, 0, 255}},
      {"zek.matrix(3, 'float32', 7)", "m:setall(1, 1, 0)", {255, 255, 0}},
      {"zek.matrix(4, 'long', 4, 4)", "m:setall(300, 0, -5, 255)", {255, 0, 0}}, // as char, saturating
      {"zek.matrix(3, 'float64', 3, 3)", "m:setall(0, 1, 0.5)", {0, 255, 128}},  // as float32
  };
  int n = 0;
  for (const auto &k : cases) {
    // A new name for each case, so a texture left by an earlier case cannot make a later one pass.
    std::string name = std::string("tex") + std::to_string(n++);
    s.clear_console();
    ASSERT_EQ(run(box, "name = '" + name + "'\nm = " + k.make + "\n" + k.fill + "\n"
                                                                                "tex = zek.new('zek.gl.texture', name)\n"
                                                                                "tex:matrixcalc(m, {})"),
              "")
        << k.make;
    ASSERT_TRUE(c->render());
    EXPECT_EQ(pixel(c, 32, 32), k.rgb) << k.make;
    // The square reaches 0.5 / 0.828 * 32, about 19 pixels from the centre, so (2, 2) must keep
    // the black background.
    EXPECT_EQ(pixel(c, 2, 2), (std::vector<int>{0, 0, 0})) << k.make << ": outside the square";
    EXPECT_TRUE(s.errors().empty()) << k.make << "\n"
                                    << s.console_text();
  }
  // The texture goes with its object, and its name with it.
  ASSERT_EQ(run(box, "tex = nil collectgarbage() collectgarbage()"), "");
  // n has already moved past the last case, so n - 1 gives the name of the texture that tex held
  // until it was collected.
  EXPECT_EQ(tavo::named_texture(gensym((std::string("tex") + std::to_string(n - 1)).c_str())), 0u);
}

// Noise from zek.noise lands in the texture cell for cell, row 0 first.
TEST_F(ZekGlTest, ANoiseMatrixUploadsCellForCell) {
  RenderContext *c = context("noise_ctx", 16, 16);
  void *box = box_with("m = zek.matrix(4, 'char', 5, 3)\n"
                       "noise = zek.new('zek.noise')\n"
                       "noise:matrixcalc({}, m)\n"
                       "tex = zek.new('zek.gl.texture', 'noise_tex')\n"
                       "tex:matrixcalc(m, {})\n"
                       "function draw() zek.gl.bindtexture('noise_tex', 0) gl.Color(1, 1, 1) square(0, 0, 2)\n"
                       "  zek.gl.unbindtexture('noise_tex', 0) end\n",
                       "noise_ctx");
  ASSERT_TRUE(c->render());
  std::vector<uint8_t> t = named_texels(c, "noise_tex", 5, 3);
  // Stops here if the texture is missing, since the loop below indexes the bytes unchecked.
  ASSERT_EQ(t.size(), 5u * 3u * 4u);
  std::set<int> values;
  // A row is 5 cells of 4 planes, 20 bytes. They are joined into the text eval() gives for the
  // matrix row, so each plane of each cell takes part in the comparison.
  for (int row = 0; row < 3; row++) {
    std::string texels;
    for (int i = 0; i < 5 * 4; i++) {
      if (i) texels += ',';
      texels += std::to_string(t[(size_t)row * 20 + (size_t)i]);
      values.insert(t[(size_t)row * 20 + (size_t)i]);
    }
    EXPECT_EQ(eval(box, std::string("m[") + std::to_string(row) + "]"), std::string("{") + texels + "}") << "row " << row;
  }
  // A matrix filled with one colour has at most 4 different values, one for each plane, so more
  // than 4 proves that the cells differ.
  EXPECT_GT(values.size(), 4u) << "noise, not a constant";
  EXPECT_NE(pixel(c, 8, 8), (std::vector<int>{255, 255, 255})) << "drawn with the texture, not plain white";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// long and float64 matrices convert on upload cell for cell, row 0 first: long as char
// (saturating), float64 as float32; whole matrices and views of them (spread-out cells).
TEST_F(ZekGlTest, LongAndFloat64MatricesUploadCellForCell) {
  RenderContext *c = context("convert_ctx", 16, 16);
  // The long values run past both ends of a char: x * 60 - 70 goes from -70 to 290, and y * 100 up
  // to 300. The last plane, 7 * x + y, differs in each cell, so a cell uploaded to the wrong place
  // is noticed.
  void *box = box_with("function fill(m)\n"
                       "  for y = 0, 3 do for x = 0, 6 do\n"
                       "    if m.type == 'long' then m:setcell(x, y, x * 60 - 70, y * 100, 255, 7 * x + y)\n"
                       "    else m:setcell(x, y, x / 6, y / 3, 0.25, 1) end\n"
                       "  end end\n"
                       "end\n"
                       "l = zek.matrix(4, 'long', 7, 4) fill(l)\n"
                       "d = zek.matrix(4, 'float64', 7, 4) fill(d)\n"
                       "function view_of(m)\n"
                       "  local v = zek.submatrix() v.offset = {1, 1} v.dim = {5, 3} v:frommatrix(m.name) return v\n"
                       "end\n"
                       "lv, dv = view_of(l), view_of(d)\n"
                       "tex = zek.new('zek.gl.texture', 'converted')\n",
                       "convert_ctx");
  ASSERT_NE(box, nullptr);
  // Computes the expected bytes from the same formulas as fill(), in coordinates of the whole
  // matrix. For long cell (0, 1) that is {0, 100, 255, 1}; the float 0.25 gives 63.75 and so 64.
  auto want = [](bool is_long, int x, int y) -> std::vector<int> {
    if (is_long) return {std::clamp(x * 60 - 70, 0, 255), std::min(y * 100, 255), 255, 7 * x + y};
    auto byte = [](double v) { return (int)std::lround(v * 255); };
    return {byte(x / 6.0), byte(y / 3.0), byte(0.25), 255};
  };
  struct {
    const char *matrix;
    bool is_long;
    // x0 and y0 are the view's offset in its matrix, 0 for a whole matrix. Cell (0, 0) of the long
    // view is cell (1, 1) of l, so it must read {0, 100, 255, 8}.
    int x0, y0, w, h;
  } cases[] = {{"l", true, 0, 0, 7, 4}, {"d", false, 0, 0, 7, 4}, {"lv.name", true, 1, 1, 5, 3}, {"dv.name", false, 1, 1, 5, 3}};
  for (const auto &k : cases) {
    // One texture takes matrices of two sizes in turn, so the upload must follow the size of the
    // matrix it is given.
    ASSERT_EQ(run(box, std::string("tex:matrixcalc(") + k.matrix + ", {})"), "") << k.matrix;
    std::vector<uint8_t> t = named_texels(c, "converted", k.w, k.h);
    ASSERT_EQ(t.size(), (size_t)(k.w * k.h * 4)) << k.matrix;
    for (int y = 0; y < k.h; y++)
      for (int x = 0; x < k.w; x++) {
        std::vector<int> w = want(k.is_long, x + k.x0, y + k.y0);
        // Integer planes must match exactly. Float planes may differ by 1, as a conversion to
        // bytes can round either way.
        for (int j = 0; j < 4; j++)
          EXPECT_NEAR(t[((size_t)y * (size_t)k.w + (size_t)x) * 4 + (size_t)j], w[(size_t)j], k.is_long ? 0 : 1)
              << k.matrix << " cell " << x << " " << y << " plane " << j;
      }
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(ZekGlTest, TexturesRefuseWhatTheyCannotShow) {
  void *box = box_with("tex = zek.new('zek.gl.texture', 'refused')\n");
  struct {
    const char *code, *message;
  } cases[] = {
      {"tex.slice = {2} tex:matrixcalc(zek.matrix(4, 'char', 2, 2, 2), {})", "slice 2 of dimension 2 is outside"},
      {"tex:matrixcalc(zek.matrix(2, 'char', 2, 2), {})", "a matrix of 1, 3 or 4 planes is needed, not 2"},
      {"tex:matrixcalc({}, {})", "matrix_calc needs an input matrix"},
  };
  // The script call itself succeeds and the refusal goes to the console, which is why an empty
  // result and a console message are both expected.
  for (const auto &k : cases) {
    s.clear_console();
    ASSERT_EQ(run(box, k.code), "") << k.code;
    bool found = false;
    // The message may stand among others, so one line that contains it is enough.
    for (const std::string &e : s.errors()) found |= e.find(k.message) != std::string::npos;
    EXPECT_TRUE(found) << k.code << "\n"
                       << s.console_text();
  }
  // After three refused matrices the name must still lead to no texture.
  EXPECT_EQ(tavo::named_texture(gensym("refused")), 0u);
  // Without a name a texture takes a unique one.
  EXPECT_EQ(eval(box, "type(zek.new('zek.gl.texture').name)"), "\"string\"");
}

// A texture of a matrix of three dimensions shows the slice its attribute names; a view
// uploads only its own cells; mipmap 1 gives the texture its levels.
TEST_F(ZekGlTest, TexturesShowASliceAViewsCellsAndMakeMipmaps) {
  RenderContext *c = context("slice_ctx", 16, 16);
  // Each cell records its own place: (10 * z, x, y) in the deep matrix and (x, y, 7) in the flat
  // one. A wrong slice, offset or stride therefore shows up as a wrong colour.
  void *box = box_with("m = zek.matrix(4, 'char', 2, 2, 3)\n"
                       "for z = 0, 2 do for y = 0, 1 do for x = 0, 1 do m:setcell(x, y, z, 10 * z, x, y, 255) end end end\n"
                       "tex = zek.new('zek.gl.texture', 'slice_tex')\n"
                       "big = zek.matrix(4, 'char', 4, 4)\n"
                       "for y = 0, 3 do for x = 0, 3 do big:setcell(x, y, x, y, 7, 255) end end\n"
                       "sub = zek.submatrix() sub.offset = {1, 2} sub.dim = {3, 2} sub:frommatrix(big.name)\n"
                       "view = zek.new('zek.gl.texture', 'view_tex')\n",
                       "slice_ctx");
  ASSERT_NE(box, nullptr);
  // The slices are taken out of order, so the attribute has to be followed both up and down and
  // not merely advanced.
  for (int z : {0, 2, 1}) {
    ASSERT_EQ(run(box, "tex.slice = {" + std::to_string(z) + "} tex:matrixcalc(m, {})"), "");
    std::vector<uint8_t> t = named_texels(c, "slice_tex", 2, 2);
    ASSERT_EQ(t.size(), 16u);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) {
        size_t at = ((size_t)y * 2 + (size_t)x) * 4;
        EXPECT_EQ((std::vector<int>{t[at], t[at + 1], t[at + 2]}), (std::vector<int>{10 * z, x, y})) << "slice " << z;
      }
  }
  ASSERT_EQ(run(box, "view:matrixcalc(sub.name, {})"), "");
  std::vector<uint8_t> v = named_texels(c, "view_tex", 3, 2);
  ASSERT_EQ(v.size(), 24u);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      size_t at = ((size_t)y * 3 + (size_t)x) * 4;
      // The view starts at {1, 2}, so its cell (0, 0) holds (1, 2, 7) and its last cell (2, 1)
      // holds (3, 3, 7).
      EXPECT_EQ((std::vector<int>{v[at], v[at + 1], v[at + 2]}), (std::vector<int>{x + 1, y + 2, 7})) << x << " " << y;
    }
  // Mipmaps: the levels are there and sampled.
  ASSERT_EQ(run(box, "big4 = zek.matrix(4, 'char', 8, 8) big4:setall(40, 80, 120, 255)\n"
                     "mip = zek.new('zek.gl.texture', 'mip_tex') mip.mipmap = 1 mip:matrixcalc(big4, {})"),
            "");
  // The GL calls below go straight to the current context and do not pass through texture_bytes(),
  // which would make it current itself.
  ASSERT_TRUE(c->make_current());
  GLint old = 0, filter = 0, level1 = 0, level3 = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &old);
  glBindTexture(GL_TEXTURE_2D, tavo::named_texture(gensym("mip_tex")));
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
  // Halving 8 x 8 gives 4, 2 and 1, so level 3 is the last one and its width must be 1.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &level3);
  // Four bytes hold exactly one RGBA texel, which is enough because level 3 of this texture is 1 x
  // 1.
  std::vector<uint8_t> last(4);
  glGetTexImage(GL_TEXTURE_2D, 3, GL_RGBA, GL_UNSIGNED_BYTE, last.data());
  glBindTexture(GL_TEXTURE_2D, (GLuint)old);
  EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(level1, 4);
  EXPECT_EQ(level3, 1);
  // The matrix has a single colour, so averaging leaves it unchanged down to the smallest level.
  EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{40, 80, 120})) << "the 1 x 1 level";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// Here the texture is a box of its own, fed by a message that names the matrix, and no script
// calls matrixcalc. The test makes no render context, yet the texture must exist once the message
// is handled.
TEST_F(ZekGlTest, ATextureBoxUploadsTheMatrixItIsSent) {
  void *box = box_with("m = zek.matrix('box_matrix', 3, 'char', 2, 2)\nm:setall(10, 20, 30)\n");
  ASSERT_NE(box, nullptr);
  void *texture_box = s.make_box("zek.gl.texture box_tex");
  ASSERT_NE(texture_box, nullptr);
  s.send(texture_box, "zek_matrix box_matrix");
  EXPECT_NE(tavo::named_texture(gensym("box_tex")), 0u);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  // A name that belongs to no matrix must give exactly one console error.
  s.send(texture_box, "zek_matrix no_such_matrix");
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.gl.texture: no_such_matrix is not a matrix"}));
  s.free_box(texture_box);
  // Freeing the box must take the texture and its name along.
  EXPECT_EQ(tavo::named_texture(gensym("box_tex")), 0u);
}

} // namespace
