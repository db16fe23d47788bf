// test_render_context.cpp: render contexts on the real EGL context: clearing, the drawable transform,
// destination notices, draw information and the GL extension table.
#define GL_GLEXT_PROTOTYPES 1
#include "core/host.h"
#include "video/render_context.h"
#include "video/render_egl.h"
#include "host/zek_gl.h"
#include "host/zek_render.h"
#include "host/zeklib.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tavo::RenderContext;

// ---- a test-only drawable -------------------------------------------------
// Draws a square of half-size `half` about its origin in the current colour,
// and logs the destination notices it hears.

enum class behaviour { plain,
                       leave_state_unbalanced,
                       free_context,
                       render_again,
                       capture_and_show,
                       bracket_other,
                       resize_context,
                       stencil_once };

// Set by a test before its pass and put back to null once the box is gone. It owns nothing, so a
// stale value would send the next draw to a freed object.
void *g_context_box = nullptr; // what free_context and render_again act on

// The header stands first, so the same address serves as the host's object and as this struct.
// drawable_new fills in little beyond half, and the tests count on the rest starting at zero: mode
// 0 is plain, and draws is expected to be 1 after one pass.
struct test_drawable {
  t_tavo_object header;
  void *ob3d;
  float half;
  // Holds a behaviour value as a plain integer. A value that drawable_draw has no branch for,
  // plain included, falls through to the untextured square at its end.
  int32_t mode;
  int32_t draws;
  void *ctx_at_notice; // the EGL context current at the last dest_changed
  void *other;         // bracket_other draws with this drawable's attributes
  long active_seen;    // zek_gl_drawinfo_active_textures while a texture was bound
  // A copy of the record taken at the last dest_changed, so a test can check what the drawable saw
  // at that moment, such as the new width after a resize.
  t_zek_gl_drawinfo info;
};

t_tavo_class *g_drawable_class = nullptr;
// One list shared by all the drawables, in the order the notices arrive. An entry holds the kind
// of notice and the destination's name but not which drawable heard it, so two drawables on one
// context leave two equal entries.
std::vector<std::string> g_log;

void *drawable_new(symbol *dest) {
  auto *x = static_cast<test_drawable *>(zek_object_alloc(g_drawable_class));
  if (!x) return nullptr;
  zek_ob3d_new(x, dest);
  // In the 64-pixel test view one world unit is 32 pixels, so an unscaled square at the origin
  // covers about pixels 24 to 40 each way. The pixel positions in the tests are chosen from this
  // size.
  x->half = 0.25f;
  return x;
}

void drawable_free(test_drawable *x) { zek_ob3d_free(x); }

// Draws about the origin in the current colour and leaves place, turn, scale and colour to whoever
// calls it. The count goes up before the branches, so a draw that frees the context or starts a
// nested bang is counted too.
void *drawable_draw(test_drawable *x) {
  x->draws = x->draws + 1;
  float h = x->half;
  auto square = [](float h, bool textured) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-h, -h, 0);
    glTexCoord2f(1, 0);
    glVertex3f(h, -h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(h, h, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-h, h, 0);
    glEnd();
    (void)textured;
  };
  if (x->mode == int(behaviour::capture_and_show)) {
    // A square captured at full size, then shown at half size through its texture.
    t_zek_gl_drawinfo info;
    // The record is set up anew in each draw, so it describes the destination as it is in this
    // pass.
    zek_gl_drawinfo_setup(x, &info);
    symbol *cap = gensym("test_capture");
    zek_gl_begincapture(&info, cap, 0);
    glColor4f(1, 0, 0, 1);
    square(0.25f, false);
    zek_gl_endcapture(&info, cap, 0);
    // Under GL's default texture mode the current colour multiplies the texture. White leaves the
    // capture as it is; the red still set from the captured square would turn its blue background
    // black.
    glColor4f(1, 1, 1, 1);
    zek_gl_bindtexture(&info, cap, 0);
    // Has to be read between the bind and the unbind, since it counts what is bound at this
    // moment. The test expects 1.
    x->active_seen = zek_gl_drawinfo_active_textures(&info);
    // With an identity texture matrix the coordinates 0 to 1 span the whole capture. The mode then
    // goes back to modelview, so later matrix calls don't act on the texture matrix.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    square(0.5f, true);
    zek_gl_unbindtexture(&info, cap, 0);
    return nullptr;
  }
  if (x->mode == int(behaviour::bracket_other)) {
    // Between begin and end the other drawable's position and colour are in force, so the first
    // square lands at its place. The second square is smaller, and shows that end brought this
    // drawable's own attributes back.
    ob3d_draw_begin(zek_ob3d_get(x->other), 0);
    square(0.25f, false);
    ob3d_draw_end(zek_ob3d_get(x->other), 0);
    square(0.1f, false); // back in this drawable's own place and colour
    return nullptr;
  }
  if (x->mode == int(behaviour::free_context)) {
    // The context is gone when this call returns, so the method leaves at once without any further
    // GL call.
    tavo::free_box(g_context_box);
    return nullptr;
  }
  if (x->mode == int(behaviour::resize_context)) {
    tavo::send_text(g_context_box, "size 16 16");
    return nullptr;
  }
  if (x->mode == int(behaviour::render_again)) {
    tavo::send_bang(g_context_box);
    return nullptr;
  }
  if (x->mode == int(behaviour::stencil_once)) {
    // Draws only where the stencil is still 0, and marks what it drew.
    glEnable(GL_STENCIL_TEST);
    // The test passes where the stencil holds 0 and GL_INCR raises it to 1 there. A second square
    // on the same pixels compares 1 with 0, fails, and GL_KEEP leaves the mark as it is.
    glStencilFunc(GL_EQUAL, 0, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    square(h, false);
    return nullptr;
  }
  if (x->mode == int(behaviour::leave_state_unbalanced)) {
    // Everything a careless script can leave behind.
    glPushMatrix();
    glTranslatef(0.5f, 0.5f, 0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glScalef(3, 3, 3);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glColor4f(0, 0, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ZERO);
    // Left open on purpose. Between glBegin and glEnd most GL calls are errors, state changes and
    // matrix pops among them, so the block has to be closed before any of the rest can be put
    // back.
    glBegin(GL_QUADS);
    return nullptr;
  }
  glBegin(GL_QUADS);
  glVertex3f(-h, -h, 0);
  glVertex3f(h, -h, 0);
  glVertex3f(h, h, 0);
  glVertex3f(-h, h, 0);
  glEnd();
  return nullptr;
}

// Keeps three things for the tests: the EGL context current during the notice, the draw
// information at that time, and a log line with the destination's name.
void *drawable_dest_changed(test_drawable *x) {
  x->ctx_at_notice = eglGetCurrentContext();
  t_zek_gl_drawinfo info;
  zek_gl_drawinfo_setup(x, &info);
  std::memcpy(&x->info, &info, sizeof info);
  g_log.push_back("changed " + std::string(zek_ob3d_drawto(x)->name));
  return nullptr;
}

// Logs the drawable's own drawto name. Renaming a context does not change that, which is why the
// rename test expects the old name in the closing entries.
void *drawable_dest_closing(test_drawable *x) {
  g_log.push_back("closing " + std::string(zek_ob3d_drawto(x)->name));
  return nullptr;
}

// The class outlives a single test, so later calls return at once. It is registered last, when its
// methods are in place, and the fixture can then make instances by the name test_drawable.
void setup_drawable_class() {
  if (g_drawable_class) return;
  g_drawable_class = zek_class_new("test_drawable", TAVO_METHOD(drawable_new),
                                   TAVO_METHOD(drawable_free), sizeof(test_drawable), 0);
  // zek_ob3d_new and zek_ob3d_free are given just the object, so the class has to carry the offset
  // of its ob3d slot.
  zek_ob3d_setup(g_drawable_class, offsetof(test_drawable, ob3d), 0);
  zek_class_addmethod(g_drawable_class, TAVO_METHOD(drawable_draw), "ob3d_draw", TAVO_PRIVATE, 0);
  zek_class_addmethod(g_drawable_class, TAVO_METHOD(drawable_dest_changed), "dest_changed",
                      TAVO_PRIVATE, 0);
  zek_class_addmethod(g_drawable_class, TAVO_METHOD(drawable_dest_closing), "dest_closing",
                      TAVO_PRIVATE, 0);
  zek_class_register(g_drawable_class);
}

// ---- fixture ----------------------------------------------------------------

struct rgba {
  int r, g, b, a;
};

// Owns what its helpers create. The lists hold bare pointers, so an object that is freed during a
// test must leave its list first, or TearDown would free it a second time.
class RenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    tavo::start();
    setup_drawable_class();
    g_log.clear();
  }
  void TearDown() override {
    // Drawables go before the contexts, so the contexts have none of them left to notify when they
    // close.
    for (void *d : drawables_) zek_object_free(d);
    for (void *b : boxes_) tavo::free_box(b);
    g_log.clear();
  }

  // A 64x64 orthographic context: world x and y from -1 to 1 cover the whole frame.
  RenderContext *context(const char *name, int w = 64, int h = 64) {
    RenderContext *c = tavo::render_context_new(name, w, h);
    // A refused name or size gives null, which is not recorded for TearDown. Callers test the
    // result themselves.
    if (c) {
      boxes_.push_back(c->object());
      // A world coordinate w then falls on pixel (w + 1) * 32 in a 64-pixel frame: x 0.5 is column
      // 48. Rows in read_pixel count from the bottom, so y -0.5 is row 16.
      c->settings().ortho = 1;
    }
    return c;
  }
  void free_context(RenderContext *c) {
    // The box address is taken before the free because c can't be used afterwards.
    void *box = c->object();
    std::erase(boxes_, box);
    tavo::free_box(box);
  }
  // The destination need not exist. Several tests name a context that is made later, or none at
  // all.
  test_drawable *drawable(const char *dest) {
    auto *d = static_cast<test_drawable *>(zek_object_new(gensym("test_drawable"), gensym(dest)));
    if (d) drawables_.push_back(d);
    return d;
  }
  void free_drawable(test_drawable *d) {
    std::erase(drawables_, static_cast<void *>(d));
    zek_object_free(d);
  }
  static rgba pixel(RenderContext *c, int x, int y) {
    uint8_t p[4] = {};
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void.
    // After a failed read the test goes on with whatever is in p, which starts as zeros.
    EXPECT_TRUE(c->read_pixel(x, y, p));
    return {p[0], p[1], p[2], p[3]};
  }
  static void set_floats(void *o, const char *attr, std::vector<float> v) {
    // A failure here returns from this helper alone; the calling test runs on, with the failure
    // recorded.
    ASSERT_EQ(zek_attr_setfloat_array(o, gensym(attr), long(v.size()), v.data()), TAVO_ERR_NONE) << attr;
  }

  std::vector<void *> boxes_;
  std::vector<void *> drawables_;
};

// The pixel expression is evaluated once, so the four checks look at the same read. The tolerance
// of 2 absorbs rounding, as with 0.5 * 255 = 127.5. The do-while makes it one statement, usable as
// a loop body without braces.
#define EXPECT_RGBA(px, R, G, B, A) \
  do {                              \
    rgba p_ = (px);                 \
    EXPECT_NEAR(p_.r, R, 2);        \
    EXPECT_NEAR(p_.g, G, 2);        \
    EXPECT_NEAR(p_.b, B, 2);        \
    EXPECT_NEAR(p_.a, A, 2);        \
  } while (0)

// ---- clearing and buffers ---------------------------------------------------

TEST_F(RenderTest, ClearsWithEraseColor) {
  RenderContext *c = context("clear_ctx");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->has_gl());
  struct {
    const char *text;
    rgba want;
  } cases[] = {
      {"erase_color 0 0 0 1", {0, 0, 0, 255}},
      {"erase_color 1 0 0 1", {255, 0, 0, 255}},
      {"erase_color 0.2 0.4 0.6 1", {51, 102, 153, 255}},
      {"erase_color 0 1 0 0", {0, 255, 0, 0}},
  };
  // With no drawable on this context the frame is the erase colour alone, so corners and an inner
  // point must match. A channel is the value times 255: 0.2, 0.4 and 0.6 give 51, 102 and 153. The
  // last case checks that alpha is cleared to 0 too.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.text);
    ASSERT_TRUE(tavo::send_text(c->object(), k.text));
    ASSERT_TRUE(c->render());
    for (auto [x, y] : {std::pair{0, 0}, {63, 63}, {32, 10}}) EXPECT_RGBA(pixel(c, x, y), k.want.r, k.want.g, k.want.b, k.want.a);
  }
}

TEST_F(RenderTest, DefaultsAndAttributes) {
  // Made without the fixture's context helper, which would pass its own size and switch ortho on.
  // That is also why the box is added to the list by hand.
  RenderContext *c = tavo::render_context_new("defaults_ctx");
  ASSERT_NE(c, nullptr);
  boxes_.push_back(c->object());
  EXPECT_EQ(c->width(), 640);
  EXPECT_EQ(c->height(), 480);
  float v[4] = {};
  struct {
    const char *attr;
    std::vector<float> want;
  } cases[] = {
      {"erase_color", {0, 0, 0, 1}},
      {"camera", {0, 0, 2}},
      {"lookat", {0, 0, 0}},
      {"up", {0, 1, 0}},
      {"lens_angle", {45}},
      {"near_clip", {0.1f}},
      {"far_clip", {100}},
      {"ortho", {0}},
      {"size", {640, 480}},
      {"dim", {640, 480}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.attr);
    // Asks for up to four values and gets back how many the attribute holds: 1 for lens_angle, 3
    // for camera, 4 for erase_color. The count is asserted first, so the loop stays inside both
    // arrays.
    long n = zek_attr_getfloat_array(c->object(), gensym(k.attr), 4, v);
    ASSERT_EQ(n, long(k.want.size()));
    for (long i = 0; i < n; ++i) EXPECT_FLOAT_EQ(v[i], k.want[size_t(i)]);
  }
  ASSERT_TRUE(tavo::send_text(c->object(), "dim 32 16"));
  EXPECT_EQ(c->width(), 32);
  EXPECT_EQ(c->height(), 16);
  ASSERT_TRUE(c->render());
  EXPECT_EQ(c->read_pixels().size(), size_t(32 * 16 * 4));
  EXPECT_EQ(zek_attr_getsym(c->object(), gensym("name")), gensym("defaults_ctx"));
}

TEST_F(RenderTest, BadAttributeValuesAreRefusedAndChangeNothing) {
  RenderContext *c = context("size_ctx", 16, 8);
  ASSERT_NE(c, nullptr);
  // Covers zero, a negative, a size over the limit, a missing value and words in place of numbers.
  // The return value of send_text is left unchecked; what counts is that neither side changes.
  for (const char *text : {"size 0 10", "size 10 -1", "size 20000 10", "size 5", "size a b"}) {
    SCOPED_TRACE(text);
    tavo::send_text(c->object(), text);
    EXPECT_EQ(c->width(), 16);
    EXPECT_EQ(c->height(), 8);
  }
  // The buffers must have kept their size as well as the attributes: 16 * 8 * 4 is 512 bytes.
  ASSERT_TRUE(c->render());
  EXPECT_EQ(c->read_pixels().size(), size_t(16 * 8 * 4));

  for (const char *text : {"erase_color red 0 0 1", "erase_color", "camera x y z", "lens_angle wide", "name 5",
                           "name"}) {
    SCOPED_TRACE(text);
    tavo::send_text(c->object(), text);
    // The same values are checked after every message, so a bad message that spills into another
    // attribute shows up as well.
    EXPECT_FLOAT_EQ(c->settings().erase_color[0], 0);
    EXPECT_FLOAT_EQ(c->settings().erase_color[3], 1);
    EXPECT_FLOAT_EQ(c->settings().camera[2], 2);
    EXPECT_FLOAT_EQ(c->settings().lens_angle, 45);
    EXPECT_EQ(c->name(), gensym("size_ctx"));
  }
  // Fewer values than the attribute holds change the leading ones only.
  tavo::send_text(c->object(), "erase_color 0.5");
  EXPECT_FLOAT_EQ(c->settings().erase_color[0], 0.5f);
  EXPECT_FLOAT_EQ(c->settings().erase_color[3], 1);
}

TEST_F(RenderTest, ContextNamesAreUnique) {
  ASSERT_NE(context("twice_ctx"), nullptr);
  EXPECT_EQ(tavo::render_context_new("twice_ctx", 8, 8), nullptr);
  // Counts all contexts in the process, so it relies on earlier tests having freed theirs.
  EXPECT_EQ(RenderContext::all().size(), 1u);
}

TEST_F(RenderTest, ReadPixelsRunsTopRowFirst) {
  RenderContext *c = context("flip_ctx");
  ASSERT_NE(c, nullptr);
  test_drawable *d = drawable("flip_ctx");
  set_floats(d, "position", {0, 0.75f, 0}); // the upper edge of the frame
  set_floats(d, "color", {1, 0, 0, 1});
  ASSERT_TRUE(c->render());
  std::vector<uint8_t> px = c->read_pixels();
  ASSERT_EQ(px.size(), size_t(64 * 64 * 4));
  // Gives the red byte of a pixel, four bytes each, rows from the top. For x 32 and row 4 the
  // index is (4 * 64 + 32) * 4 = 1152. The square spans world y 0.5 to 1, which is the top 16
  // rows.
  auto at = [&](int x, int row) { return px[(size_t(row) * 64 + size_t(x)) * 4]; };
  EXPECT_EQ(at(32, 4), 255); // row 4 from the top: inside the square
  EXPECT_EQ(at(32, 59), 0);  // row 4 from the bottom: background
}

// ---- the drawable's standard attributes -------------------------------------

TEST_F(RenderTest, DrawableTransformAndColorAreApplied) {
  RenderContext *c = context("xform_ctx");
  ASSERT_NE(c, nullptr);
  // The outside point tells a missing transform from a right one. Scaled by 3 the square reaches
  // columns 8 to 56, so 52 is inside, while row 50 stays out. In the turned case it is first
  // stretched to 0.75 by 0.125 and then turned upright: row 52 is inside and column 52 is not. The
  // other order would leave it lying flat.
  struct {
    const char *what;
    std::vector<float> position, rotate, scale, color;
    std::pair<int, int> inside, outside;
    rgba want;
  } cases[] = {
      {"at the origin", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1, 1}, {32, 32}, {50, 32}, {255, 255, 255, 255}},
      {"moved right", {0.5f, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1, 1}, {48, 32}, {32, 32}, {255, 255, 255, 255}},
      {"moved down", {0, -0.5f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {0, 1, 0, 1}, {32, 16}, {32, 32}, {0, 255, 0, 255}},
      {"scaled up", {0, 0, 0}, {0, 0, 0, 1}, {3, 1, 1}, {1, 0, 0, 1}, {52, 32}, {32, 50}, {255, 0, 0, 255}},
      // A square moved right and then turned about z ends up above the origin.
      {"turned", {0, 0, 0}, {90, 0, 0, 1}, {3, 0.5f, 1}, {0, 0, 1, 1}, {32, 52}, {52, 32}, {0, 0, 255, 255}},
  };
  test_drawable *d = drawable("xform_ctx");
  ASSERT_NE(d, nullptr);
  // One drawable serves all the cases, so each sets all four attributes and nothing carries over
  // from the case before.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    set_floats(d, "position", k.position);
    set_floats(d, "rotate", k.rotate);
    set_floats(d, "scale", k.scale);
    set_floats(d, "color", k.color);
    ASSERT_TRUE(c->render());
    EXPECT_RGBA(pixel(c, k.inside.first, k.inside.second), k.want.r, k.want.g, k.want.b, k.want.a);
    EXPECT_RGBA(pixel(c, k.outside.first, k.outside.second), 0, 0, 0, 255);
  }
}

TEST_F(RenderTest, BlendAndDepthEnables) {
  RenderContext *c = context("blend_ctx");
  ASSERT_NE(c, nullptr);
  tavo::send_text(c->object(), "erase_color 0 0 1 1");
  test_drawable *d = drawable("blend_ctx");
  set_floats(d, "color", {1, 0, 0, 0.5f});
  ASSERT_TRUE(c->render());
  EXPECT_RGBA(pixel(c, 32, 32), 255, 0, 0, 127); // no blending: the colour is written as it is
  zek_attr_setlong(d, gensym("blend_enable"), 1);
  ASSERT_TRUE(c->render());
  rgba p = pixel(c, 32, 32);
  // Half of the red over half of the blue background gives about 128 of each.
  EXPECT_NEAR(p.r, 128, 3);
  EXPECT_NEAR(p.b, 128, 3);

  // Two squares, the far one drawn last: only depth testing keeps the near one in front.
  zek_attr_setlong(d, gensym("blend_enable"), 0);
  zek_attr_setlong(d, gensym("depth_enable"), 0);
  // Both squares cover the centre, and the camera sits at z 2, so z 0.5 is the nearer one. Without
  // depth testing the later green square wins; with it on for both, the red one must.
  set_floats(d, "color", {1, 0, 0, 1});
  set_floats(d, "position", {0, 0, 0.5f});
  test_drawable *far = drawable("blend_ctx");
  set_floats(far, "color", {0, 1, 0, 1});
  set_floats(far, "position", {0, 0, -0.5f});
  zek_attr_setlong(far, gensym("depth_enable"), 0);
  ASSERT_TRUE(c->render());
  EXPECT_RGBA(pixel(c, 32, 32), 0, 255, 0, 255);
  zek_attr_setlong(d, gensym("depth_enable"), 1);
  zek_attr_setlong(far, gensym("depth_enable"), 1);
  ASSERT_TRUE(c->render());
  EXPECT_RGBA(pixel(c, 32, 32), 255, 0, 0, 255);
}

// Three squares one inside the other, no depth test: the middle shows the top layer, the
// ring outside the small one the top of the other two. Equal layers keep the making order.
TEST_F(RenderTest, LayersDrawLowerFirstAndCanChangeAnyTime) {
  RenderContext *c = context("layer_ctx");
  ASSERT_NE(c, nullptr);
  test_drawable *d[3] = {drawable("layer_ctx"), drawable("layer_ctx"), drawable("layer_ctx")};
  const float half[3] = {0.75f, 0.5f, 0.25f};
  const std::vector<float> colour[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(d[i], nullptr);
    d[i]->half = half[i];
    set_floats(d[i], "color", colour[i]);
    // All three squares lie at z 0. With depth testing on, the depth comparison could reject a
    // later square, and the result would no longer show the layer order.
    zek_attr_setlong(d[i], gensym("depth_enable"), 0);
  }
  struct {
    const char *what;
    long layer[3];
    int middle, ring; // which square shows there
  } cases[] = {
      {"all 0: the making order", {0, 0, 0}, 2, 1},
      {"the first on top", {5, 0, 0}, 0, 0},
      {"reversed", {2, 1, 0}, 0, 0},
      {"the middle one on top", {0, 1, 0}, 1, 1},
      {"negative under 0", {0, 0, -1}, 1, 1},
      {"ties after a change keep the making order", {3, 3, 3}, 2, 1},
      {"the small one under both", {1, 1, 0}, 1, 1},
  };
  // The squares cover columns 8 to 56, 16 to 48 and 24 to 40, so column 44 is inside the two
  // larger and outside the small one. For layers 1, 1, 0 the small one is drawn first, then the
  // first and the second, and the second shows at both points.
  const std::pair<int, int> middle = {32, 32}, ring = {32 + 12, 32};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    for (int i = 0; i < 3; i++) zek_attr_setlong(d[i], gensym("layer"), k.layer[i]);
    for (int i = 0; i < 3; i++) EXPECT_EQ(zek_attr_getlong(d[i], gensym("layer")), k.layer[i]);
    ASSERT_TRUE(c->render());
    const std::vector<float> &m = colour[k.middle], &r = colour[k.ring];
    EXPECT_RGBA(pixel(c, middle.first, middle.second), int(m[0] * 255), int(m[1] * 255), int(m[2] * 255), 255);
    EXPECT_RGBA(pixel(c, ring.first, ring.second), int(r[0] * 255), int(r[1] * 255), int(r[2] * 255), 255);
  }
}

// Each pass starts with a cleared stencil as well as colour and depth: a mark left by the
// last frame does not mask this one.
TEST_F(RenderTest, EachPassStartsWithAClearStencil) {
  RenderContext *c = context("stencil_ctx");
  ASSERT_NE(c, nullptr);
  tavo::send_text(c->object(), "erase_color 0 0 1 1");
  test_drawable *first = drawable("stencil_ctx"), *second = drawable("stencil_ctx");
  first->mode = second->mode = int(behaviour::stencil_once);
  set_floats(first, "color", {1, 0, 0, 1});
  set_floats(second, "color", {0, 1, 0, 1});
  zek_attr_setlong(first, gensym("depth_enable"), 0);
  zek_attr_setlong(second, gensym("depth_enable"), 0);
  // Were the stencil not cleared, the marks of pass 1 would stop both squares in pass 2 and the
  // centre would show the blue erase colour.
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(c->render());
    // Within a pass the first mark keeps the second square out.
    EXPECT_RGBA(pixel(c, 32, 32), 255, 0, 0, 255);
    EXPECT_RGBA(pixel(c, 2, 2), 0, 0, 255, 255);
  }
}

TEST_F(RenderTest, OnlyEnabledDrawablesOfThisDestinationDraw) {
  RenderContext *a = context("only_a");
  RenderContext *b = context("only_b");
  ASSERT_TRUE(a && b);
  test_drawable *da = drawable("only_a");
  test_drawable *db = drawable("only_b");
  test_drawable *nowhere = drawable("only_none");
  set_floats(da, "position", {-0.5f, 0, 0});
  set_floats(db, "position", {0.5f, 0, 0});
  set_floats(nowhere, "position", {0, 0.5f, 0});
  ASSERT_TRUE(a->render());
  ASSERT_TRUE(b->render());
  EXPECT_EQ(da->draws, 1);
  EXPECT_EQ(db->draws, 1);
  EXPECT_EQ(nowhere->draws, 0);
  EXPECT_RGBA(pixel(a, 16, 32), 255, 255, 255, 255);
  EXPECT_RGBA(pixel(a, 48, 32), 0, 0, 0, 255);
  EXPECT_RGBA(pixel(b, 48, 32), 255, 255, 255, 255);
  EXPECT_RGBA(pixel(b, 16, 32), 0, 0, 0, 255);

  zek_attr_setlong(da, gensym("enable"), 0);
  ASSERT_TRUE(a->render());
  // The count stays at 1, so the draw method was not called at all, rather than called without a
  // visible result.
  EXPECT_EQ(da->draws, 1);
  EXPECT_RGBA(pixel(a, 16, 32), 0, 0, 0, 255);

  // Pointing a drawable at the other context moves it there.
  zek_attr_setsym(db, gensym("drawto"), gensym("only_a"));
  // The first drawable is still disabled, so what shows at column 48 can come from the moved one
  // alone.
  ASSERT_TRUE(a->render());
  ASSERT_TRUE(b->render());
  EXPECT_RGBA(pixel(a, 48, 32), 255, 255, 255, 255);
  EXPECT_RGBA(pixel(b, 48, 32), 0, 0, 0, 255);
}

TEST_F(RenderTest, UnbalancedStateDoesNotReachTheNextDrawableOrFrame) {
  RenderContext *c = context("unbalanced_ctx");
  ASSERT_NE(c, nullptr);
  // Made first, so on equal layers it draws before the good one, which then meets whatever it left
  // behind.
  test_drawable *bad = drawable("unbalanced_ctx");
  bad->mode = int(behaviour::leave_state_unbalanced);
  test_drawable *good = drawable("unbalanced_ctx");
  set_floats(good, "color", {1, 0, 0, 1});
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(c->render());
    EXPECT_RGBA(pixel(c, 32, 32), 255, 0, 0, 255);
    // The leftover translation by 0.5 would put the second square about columns and rows 40 to 56,
    // so this point would be red if it leaked.
    EXPECT_RGBA(pixel(c, 50, 50), 0, 0, 0, 255);
    ASSERT_TRUE(c->make_current());
    // The stack queries answer for the current context. In GL a matrix stack at rest has depth 1
    // and the attribute stack depth 0. Several frames are drawn because a leak of one level may
    // show no more than a growing depth.
    GLint depth = -1;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  EXPECT_EQ(bad->draws, 3);
}

TEST_F(RenderTest, DrawablesThatFreeOrReenterTheContext) {
  RenderContext *c = context("reenter_ctx");
  ASSERT_NE(c, nullptr);
  // The box is kept apart from c, because the last part of the test still asks about it when c is
  // gone.
  g_context_box = c->object();
  test_drawable *again = drawable("reenter_ctx");
  again->mode = int(behaviour::render_again);
  test_drawable *after = drawable("reenter_ctx");
  ASSERT_TRUE(c->render());
  EXPECT_EQ(again->draws, 1) << "the nested bang started no second pass";
  EXPECT_EQ(after->draws, 1);

  // Nor can the buffers change under a pass.
  again->mode = int(behaviour::resize_context);
  ASSERT_TRUE(c->render());
  EXPECT_EQ(c->width(), 64);
  EXPECT_EQ(after->draws, 2);
  EXPECT_RGBA(pixel(c, 32, 32), 255, 255, 255, 255);

  // Freeing the context from inside its own pass ends the pass there.
  again->mode = int(behaviour::free_context);
  // The drawable frees the box itself, so it must leave the list beforehand. After the bang c is
  // dangling and is not used again.
  std::erase(boxes_, c->object());
  g_log.clear();
  tavo::send_bang(g_context_box);
  EXPECT_FALSE(tavo_object_is_live(g_context_box));
  EXPECT_EQ(RenderContext::find(gensym("reenter_ctx")), nullptr);
  EXPECT_EQ(after->draws, 2) << "nothing draws after the context is gone";
  EXPECT_EQ(g_log, (std::vector<std::string>{"closing reenter_ctx", "closing reenter_ctx"}));
  g_context_box = nullptr;
}

TEST_F(RenderTest, ContextsShareTextures) {
  RenderContext *a = context("share_a");
  RenderContext *b = context("share_b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->make_current());
  GLuint tex = 0;
  glGenTextures(1, &tex);
  // A generated name becomes a texture object when it is first bound, so without this glIsTexture
  // would be false in either context.
  glBindTexture(GL_TEXTURE_2D, tex);
  ASSERT_TRUE(b->make_current());
  EXPECT_TRUE(glIsTexture(tex));
  glDeleteTextures(1, &tex);
}

// ---- destination notices and draw information -------------------------------

TEST_F(RenderTest, DestinationNoticesInOrder) {
  test_drawable *early = drawable("notice_ctx"); // before its context exists
  EXPECT_TRUE(g_log.empty());
  RenderContext *c = context("notice_ctx");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(g_log, std::vector<std::string>{"changed notice_ctx"});
  EXPECT_EQ(early->ctx_at_notice, c->gl_context());

  // A drawable that starts drawing to an existing context hears of it before it draws.
  g_log.clear();
  test_drawable *late = drawable("notice_ctx");
  ASSERT_TRUE(c->render());
  EXPECT_EQ(g_log, std::vector<std::string>{"changed notice_ctx"});
  EXPECT_EQ(late->draws, 1);
  g_log.clear();
  ASSERT_TRUE(c->render());
  EXPECT_TRUE(g_log.empty()) << "no notice without a change";

  // Without a pass, the host loop brings the notice: once the drawable is
  // made, never while its constructor runs.
  test_drawable *moved = drawable("elsewhere");
  zek_attr_setsym(moved, gensym("drawto"), gensym("notice_ctx"));
  EXPECT_TRUE(g_log.empty());
  // Runs the loop until the log has an entry or the limit is reached, so a lost notice fails the
  // next check instead of hanging the test.
  tavo::run_until([] { return !g_log.empty(); }, 2000);
  EXPECT_EQ(g_log, std::vector<std::string>{"changed notice_ctx"});
  g_log.clear();
  tavo::run_pending(0);
  EXPECT_TRUE(g_log.empty());
  // Freed here so that two drawables are left on the context; the following checks expect exactly
  // two entries.
  free_drawable(moved);

  g_log.clear();
  tavo::send_text(c->object(), "size 32 32");
  EXPECT_EQ(g_log, (std::vector<std::string>{"changed notice_ctx", "changed notice_ctx"}));
  EXPECT_EQ(early->info.width, 32);

  // Renaming closes the old destination for its drawables; another drawable
  // waiting for the new name now has it.
  g_log.clear();
  test_drawable *other = drawable("renamed_ctx");
  tavo::send_text(c->object(), "name renamed_ctx");
  EXPECT_EQ(g_log, (std::vector<std::string>{"closing notice_ctx", "closing notice_ctx", "changed renamed_ctx"}));
  EXPECT_EQ(RenderContext::find(gensym("notice_ctx")), nullptr);
  EXPECT_EQ(RenderContext::find(gensym("renamed_ctx")), c);

  g_log.clear();
  // This drawable is the one whose drawto matches the new name. With it gone first, closing the
  // context has nobody to tell.
  free_drawable(other);
  free_context(c);
  EXPECT_TRUE(g_log.empty()) << "the freed drawable heard nothing, the others draw elsewhere";
  (void)late;
}

TEST_F(RenderTest, FreeingTheContextClosesItsDrawables) {
  RenderContext *c = context("closing_ctx");
  ASSERT_NE(c, nullptr);
  test_drawable *a = drawable("closing_ctx");
  test_drawable *b = drawable("closing_ctx");
  ASSERT_TRUE(c->render());
  g_log.clear();
  free_context(c);
  EXPECT_EQ(g_log, (std::vector<std::string>{"closing closing_ctx", "closing closing_ctx"}));
  t_zek_gl_drawinfo info;
  // The record is not initialised here, so the failing call itself has to write the null handle
  // and the zero live flag.
  EXPECT_NE(zek_gl_drawinfo_setup(a, &info), TAVO_ERR_NONE);
  EXPECT_EQ(info.ctx, nullptr);
  EXPECT_EQ(info.live, 0);
  // A new context of the same name is a new destination for both.
  g_log.clear();
  // The drawables outlived the first context and still name it, so making the new one notifies
  // both before the call returns.
  RenderContext *again = context("closing_ctx");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"changed closing_ctx", "changed closing_ctx"}));
  EXPECT_EQ(b->ctx_at_notice, again->gl_context());
}

TEST_F(RenderTest, DrawInfoDescribesTheDestination) {
  RenderContext *c = context("info_ctx", 40, 30);
  ASSERT_NE(c, nullptr);
  test_drawable *d = drawable("info_ctx");
  t_zek_gl_drawinfo info;
  ASSERT_EQ(zek_gl_drawinfo_setup(d, &info), TAVO_ERR_NONE);
  EXPECT_EQ(info.ctx, c->gl_context());
  EXPECT_NE(info.live, 0);
  EXPECT_EQ(info.context, c->object());
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 30);
  // The record's first two words are the handle and the live flag.
  void *words[2];
  std::memcpy(words, &info, sizeof words);
  EXPECT_EQ(words[0], c->gl_context());
  EXPECT_NE(words[1], nullptr);

  test_drawable *lost = drawable("no_such_ctx");
  // Filled with ones first, so the zeros checked below must have been written by the failing call.
  std::memset(&info, 0xff, sizeof info);
  EXPECT_NE(zek_gl_drawinfo_setup(lost, &info), TAVO_ERR_NONE);
  EXPECT_EQ(info.ctx, nullptr);
  EXPECT_EQ(info.live, 0);
  EXPECT_EQ(zek_gl_drawinfo_setup(nullptr, &info), TAVO_ERR_INVALID_PTR);
}

TEST_F(RenderTest, EachPassMakesItsOwnContextCurrent) {
  RenderContext *a = context("current_a");
  RenderContext *b = context("current_b");
  ASSERT_TRUE(a && b);
  ASSERT_NE(a->gl_context(), b->gl_context());
  test_drawable *da = drawable("current_a");
  test_drawable *db = drawable("current_b");
  ASSERT_TRUE(b->render());
  // A pass leaves its own context current when it returns. Rendering b and then a shows that the
  // switch happens on each pass.
  EXPECT_EQ(eglGetCurrentContext(), b->gl_context());
  ASSERT_TRUE(a->render());
  EXPECT_EQ(eglGetCurrentContext(), a->gl_context());
  EXPECT_EQ(da->ctx_at_notice, a->gl_context());
  EXPECT_EQ(db->ctx_at_notice, b->gl_context());
}

// ---- helpers for drawables: captures, textures, points, brackets, capabilities ------

TEST_F(RenderTest, CaptureIntoATextureAndDrawWithIt) {
  RenderContext *c = context("capture_ctx");
  ASSERT_NE(c, nullptr);
  tavo::send_text(c->object(), "erase_color 0 0 1 1");
  test_drawable *d = drawable("capture_ctx");
  d->mode = int(behaviour::capture_and_show);
  // The second frame captures under the same name again, so reuse of an existing capture is
  // covered too.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(c->render());
    EXPECT_EQ(d->active_seen, 1);
    // The captured square has half-size 0.25 and is shown through one of 0.5, which makes it
    // 0.125, or columns 28 to 36. The shown square itself covers 16 to 48, so column 38 lies
    // between the two and column 60 outside both.
    EXPECT_RGBA(pixel(c, 32, 32), 255, 0, 0, 255); // the captured square, at half its size
    EXPECT_RGBA(pixel(c, 38, 32), 0, 0, 255, 255); // inside the drawn square: the capture's erase colour
    EXPECT_RGBA(pixel(c, 60, 32), 0, 0, 255, 255); // the frame's own erase colour
  }
  // The texture is an ordinary shared texture holding the captured square.
  ASSERT_TRUE(c->make_current());
  unsigned tex = c->capture_texture(gensym("test_capture"));
  ASSERT_NE(tex, 0u);
  EXPECT_TRUE(glIsTexture(tex));
  GLint unit = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "the pass put the texture state back";
}

TEST_F(RenderTest, CaptureAndTextureMistakesAreReported) {
  RenderContext *c = context("mistake_ctx");
  ASSERT_NE(c, nullptr);
  test_drawable *d = drawable("mistake_ctx");
  t_zek_gl_drawinfo info;
  ASSERT_EQ(zek_gl_drawinfo_setup(d, &info), TAVO_ERR_NONE);
  // These calls are made outside a pass, so the test has to make the context current itself.
  ASSERT_TRUE(c->make_current());
  EXPECT_NE(zek_gl_bindtexture(&info, gensym("never_captured"), 0), TAVO_ERR_NONE);
  EXPECT_NE(zek_gl_endcapture(&info, gensym("never_begun"), 0), TAVO_ERR_NONE);
  EXPECT_EQ(zek_gl_begincapture(&info, gensym("a"), 0), TAVO_ERR_NONE);
  // The refused end must leave the capture named a open, since the next line still closes it with
  // success.
  EXPECT_NE(zek_gl_endcapture(&info, gensym("b"), 0), TAVO_ERR_NONE) << "captures close innermost first";
  EXPECT_EQ(zek_gl_endcapture(&info, gensym("a"), 0), TAVO_ERR_NONE);
  EXPECT_NE(zek_gl_bindtexture(&info, gensym("a"), 9999), TAVO_ERR_NONE);
  // The refused binds must not have been counted.
  EXPECT_EQ(zek_gl_drawinfo_active_textures(&info), 0);
  // A record whose destination closed does nothing.
  info.live = 0;
  EXPECT_NE(zek_gl_begincapture(&info, gensym("a"), 0), TAVO_ERR_NONE);
  EXPECT_EQ(zek_gl_drawinfo_active_textures(nullptr), 0);
}

TEST_F(RenderTest, DrawBracketsApplyAnotherDrawablesAttributes) {
  RenderContext *c = context("bracket_ctx");
  ASSERT_NE(c, nullptr);
  test_drawable *model = drawable("bracket_ctx");
  zek_attr_setlong(model, gensym("enable"), 0); // only lends its attributes
  set_floats(model, "position", {0.5f, 0.5f, 0});
  set_floats(model, "color", {0, 1, 0, 1});
  test_drawable *d = drawable("bracket_ctx");
  d->mode = int(behaviour::bracket_other);
  d->other = model;
  set_floats(d, "color", {1, 0, 0, 1});
  ASSERT_TRUE(c->render());
  EXPECT_RGBA(pixel(c, 48, 48), 0, 255, 0, 255);
  // Its half-size of 0.1 is about 3 pixels, so it covers just the middle of the frame, clear of
  // the model's square.
  EXPECT_RGBA(pixel(c, 32, 32), 255, 0, 0, 255);
  EXPECT_RGBA(pixel(c, 16, 16), 0, 0, 0, 255);
  EXPECT_EQ(ob3d_draw_begin(nullptr, 0), TAVO_ERR_INVALID_PTR);
  EXPECT_EQ(ob3d_draw_end(nullptr, 0), TAVO_ERR_INVALID_PTR);
}

TEST_F(RenderTest, WorldAndScreenPoints) {
  RenderContext *c = context("points_ctx", 64, 48);
  ASSERT_NE(c, nullptr);
  // Back to perspective, which the helper had switched off. The points are worked out from the
  // settings, with no pass rendered first.
  c->settings().ortho = 0;
  test_drawable *d = drawable("points_ctx");
  float out[3];
  const float origin[3] = {0, 0, 0};
  ASSERT_EQ(zek_gl_worldtoscreen(d, origin, out), TAVO_ERR_NONE);
  EXPECT_NEAR(out[0], 32, 1e-3);
  EXPECT_NEAR(out[1], 24, 1e-3);
  EXPECT_GT(out[2], 0);
  EXPECT_LT(out[2], 1);
  const float up[3] = {0, 0.5f, 0};
  ASSERT_EQ(zek_gl_worldtoscreen(d, up, out), TAVO_ERR_NONE);
  EXPECT_LT(out[1], 24) << "screen y runs down";

  // Points in front of the camera at different depths, some of them off the frame. The last is 1
  // unit away, where a 45 degree view reaches about 0.41 from the middle, yet its x is 2; it must
  // still convert back to itself.
  const float points[][3] = {{0, 0, 0}, {0.3f, -0.2f, 0.5f}, {-1, 1, -3}, {2, 0.5f, 1}};
  for (int ortho : {0, 1}) {
    c->settings().ortho = ortho;
    for (const auto &p : points) {
      SCOPED_TRACE(testing::Message() << "ortho " << ortho << " point " << p[0] << " " << p[1] << " " << p[2]);
      float screen[3], back[3];
      ASSERT_EQ(zek_gl_worldtoscreen(d, p, screen), TAVO_ERR_NONE);
      ASSERT_EQ(zek_gl_screentoworld(d, screen, back), TAVO_ERR_NONE);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-3);
    }
  }
  // In the orthographic view world y 0.5 is a quarter of the height above the middle.
  c->settings().ortho = 1;
  // The context's own box is accepted in place of a drawable. The middle row is 24, and 0.5 of the
  // half height 24 is 12, so the result is 24 - 12 = 12.
  ASSERT_EQ(zek_gl_worldtoscreen(c->object(), up, out), TAVO_ERR_NONE);
  EXPECT_NEAR(out[1], 12, 1e-3);
  EXPECT_EQ(zek_gl_worldtoscreen(d, nullptr, out), TAVO_ERR_INVALID_PTR);
}

TEST_F(RenderTest, CapabilitiesOfTheCurrentContext) {
  RenderContext *c = context("support_ctx");
  ASSERT_NE(c, nullptr);
  // zek_gl_get_support takes no context and answers for the current one, as the check after
  // release_current shows.
  ASSERT_TRUE(c->make_current());
  const t_zek_gl_support *s = zek_gl_get_support();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->initialized, 1);
  EXPECT_GE(s->version_major, 2);
  EXPECT_EQ(s->depth_bits, 24);
  EXPECT_EQ(s->stencil_bits, 8);
  EXPECT_EQ(s->color_red_bits, 8);
  EXPECT_EQ(s->color_alpha_bits, 8);
  EXPECT_GE(s->texture_units, 2);
  EXPECT_GE(s->light_count, 8);
  EXPECT_GE(s->texture_max_size, 1024);
  EXPECT_EQ(s->fbo, 1);
  // Read as the script reads it: a 32-bit word at a byte offset.
  int32_t word;
  std::memcpy(&word, reinterpret_cast<const char *>(s) + 272, sizeof word);
  EXPECT_EQ(word, s->version_major);
  tavo::GlDisplay::get()->release_current();
  EXPECT_EQ(zek_gl_get_support()->initialized, 0);
}

// ---- the GL extension table -----------------------------------------------------

TEST_F(RenderTest, ProcTableReachesBlendEquation) {
  RenderContext *c = context("proc_ctx");
  ASSERT_NE(c, nullptr);
  t_zek_gl_proctable *t = _zek_gl_get_proctable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, _zek_gl_get_proctable());
  ASSERT_NE(t->glBlendEquation, nullptr);
  EXPECT_NE(t->glActiveTexture, nullptr);
  EXPECT_NE(t->glBlendColor, nullptr);
  // The second entry is glBlendEquation, and it reaches the current context.
  void (*second)(zek_glenum);
  // Copies the bytes of the second pointer-sized slot, so the check depends on the table's layout
  // rather than on the field's name.
  std::memcpy(&second, reinterpret_cast<char *>(t) + sizeof(void *), sizeof second);
  EXPECT_EQ(second, t->glBlendEquation);
  // The pointers can be compared without a context of this test's own, but calling one acts on
  // whichever context is current.
  ASSERT_TRUE(c->make_current());
  t->glBlendEquation(GL_FUNC_SUBTRACT);
  GLint eq = 0;
  glGetIntegerv(GL_BLEND_EQUATION, &eq);
  EXPECT_EQ(eq, GL_FUNC_SUBTRACT);
  t->glBlendEquation(GL_FUNC_ADD);
}

} // namespace
