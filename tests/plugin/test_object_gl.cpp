// test_object_gl.cpp: a zek.gl.lua box drawing into a real render context: hooks, context, pixels.
#include "host/zek_render.h"
#include "support/session.h"
#include "host/zeklib.h"
#include "video/render_context.h"

#include <cstdint>

#include <string>
#include <vector>

namespace {

// Drives a scripted box against a render context created in the same process and checks what a
// script and its host can observe: console posts, the box's context attribute, its drawinfo record
// and the pixels read back. Each test names a context, makes boxes that draw to that name, then
// renders it explicitly. Notices of a new destination come from the session's loop, so tests that
// need them run the loop first, while closing notices and draw output are checked straight after
// the call that causes them. Contexts are freed by the tests themselves, sometimes while a box
// still points at them.
class ObjectGlTest : public SessionTest {
protected:
  static void *zekob(void *box) { return tavo_zek_obex_zekob_get(box); }
  // Red, green, blue of the pixel at (x, y) from the top left.
  static std::vector<int> pixel(tavo::RenderContext *c, int x, int y) {
    std::vector<uint8_t> rgba = c->read_pixels();
    // Rows are packed with four bytes to a pixel: (2, 2) in a 64 wide context starts at (2 * 64 +
    // 2) * 4 = 520. Nothing checks the range, so x and y must lie inside the context.
    size_t at = ((size_t)y * (size_t)c->width() + (size_t)x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
  }
  // A box drawing to dest, running script text (written as t.lua).
  void *box_to(const std::string &dest, const std::string &script) {
    // Every call overwrites the same t.lua, so the file has to be written before the box that
    // loads it is made.
    s.write_file("t.lua", script);
    void *box = s.make_box("zek.gl.lua " + dest + " @file t.lua");
    // ASSERT_NE needs a function returning void, so a failure here does not stop the test; callers
    // assert on the returned box again.
    EXPECT_NE(box, nullptr);
    return box;
  }
  // Hooks that report the destination's notices and what `context` reads then.
  static constexpr const char *destination_hooks =
      "function dest_changed() print('changed', this.context ~= 0) end\n"
      "function dest_closing() print('closing', this.context) end\n";
};

TEST_F(ObjectGlTest, DestinationHooksAndContext) {
  tavo::RenderContext *c = tavo::render_context_new("glctx", 32, 32);
  ASSERT_NE(c, nullptr);
  void *box = box_to("glctx", std::string(destination_hooks) + "function draw() print('draw') end\n");
  ASSERT_NE(box, nullptr);
  s.run_until([&] { return !s.posts().empty(); }, 500);
  ASSERT_TRUE(c->render());
  // Each argument of print arrives as a post of its own, so one print('changed', true) gives two
  // entries.
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"changed", "true", "draw"}));
  EXPECT_NE(zek_attr_getlong(zekob(box), gensym("context")), 0);
  s.clear_console();
  // The box outlives its destination here. The loop is not run before the next check, so
  // dest_closing must run inside this call and already read a context of 0.
  tavo::free_box(c->object());
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"closing", "0"}));
  EXPECT_EQ(zek_attr_getlong(zekob(box), gensym("context")), 0);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(ObjectGlTest, DrawinfoIsTheHostsRecordInPlace) {
  tavo::RenderContext *c = tavo::render_context_new("infoctx", 24, 16);
  ASSERT_NE(c, nullptr);
  void *box = box_to("infoctx", "function dest_changed() print('changed') end\n");
  ASSERT_NE(box, nullptr);
  s.run_until([&] { return !s.posts().empty(); }, 500);
  ASSERT_EQ(s.posts(), (std::vector<std::string>{"changed"}));
  void *p = zek_object_method(zekob(box), "drawinfo");
  ASSERT_NE(p, nullptr);
  // The host reads the record through this very pointer: its pointer fields must be aligned.
  ASSERT_EQ((uintptr_t)p % alignof(t_zek_gl_drawinfo), 0u);
  const t_zek_gl_drawinfo *info = (const t_zek_gl_drawinfo *)p;
  t_zek_gl_drawinfo expected;
  // The context fills a second record, which gives the ctx value to compare with.
  c->fill_drawinfo(&expected);
  EXPECT_EQ(info->ctx, expected.ctx);
  EXPECT_NE(info->live, 0);
  EXPECT_EQ(info->context, c->object());
  // Width and height differ, so swapping them would fail.
  EXPECT_EQ(info->width, 24);
  EXPECT_EQ(info->height, 16);
  EXPECT_EQ(zek_gl_drawinfo_active_textures((t_zek_gl_drawinfo *)p), 0);
  // c must not be used after this, but info is still read: the same pointer has to show the change
  // without asking for drawinfo again.
  tavo::free_box(c->object());
  // Closing clears the first two words; the rest stays the host's.
  EXPECT_EQ(info->ctx, nullptr);
  EXPECT_EQ(info->live, 0);
  EXPECT_EQ(info->width, 24);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(ObjectGlTest, MovingDrawtoAwayClosesTheDestinationItLeaves) {
  tavo::RenderContext *a = tavo::render_context_new("ctx_a", 16, 16);
  tavo::RenderContext *b = tavo::render_context_new("ctx_b", 16, 16);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct row {
    const char *from, *to;
    std::vector<std::string> when_set;   // posted while drawto is set
    std::vector<std::string> afterwards; // posted by the loop after that
    void *context_after;                 // the context drawn to in the end, if any
  } rows[] = {
      {"ctx_a", "ctx_b", {"closing", "0"}, {"changed", "true"}, b->gl_context()},
      {"ctx_a", "nowhere", {"closing", "0"}, {}, nullptr},
      {"nowhere", "ctx_b", {}, {"changed", "true"}, b->gl_context()},
      {"ctx_a", "ctx_a", {}, {}, a->gl_context()},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.from) + " to " + r.to);
    void *box = box_to(r.from, destination_hooks);
    ASSERT_NE(box, nullptr);
    // Lets the first destination's notices arrive, so that clearing the console leaves only what
    // the move itself posts.
    s.run_for(50);
    s.clear_console();
    zek_attr_setsym(zekob(box), gensym("drawto"), gensym(r.to));
    EXPECT_EQ(s.posts(), r.when_set);
    // Only rows that closed a destination must read 0 here; setting ctx_a to ctx_a again posts
    // nothing and keeps its context.
    if (!r.when_set.empty()) {
      EXPECT_EQ(zek_attr_getlong(zekob(box), gensym("context")), 0);
    }
    s.run_for(50);
    // The console is not cleared between the two checks, so the first row ends with closing, 0,
    // changed, true.
    std::vector<std::string> all = r.when_set;
    all.insert(all.end(), r.afterwards.begin(), r.afterwards.end());
    EXPECT_EQ(s.posts(), all);
    // The attribute holds the pointer's low 32 bits, sign extended: low bits 0x80000000 read as
    // -2147483648, and a null context as 0.
    EXPECT_EQ(zek_attr_getlong(zekob(box), gensym("context")), (long)(int32_t)(intptr_t)r.context_after);
    // Freed in each round so that no earlier box posts into the next row.
    s.free_box(box);
  }
  tavo::free_box(a->object());
  tavo::free_box(b->object());
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(ObjectGlTest, DrawPaintsAndLeavesNoStateBehind) {
  tavo::RenderContext *c = tavo::render_context_new("paint", 64, 64);
  ASSERT_NE(c, nullptr);
  // The first box leaves a pushed, far translated matrix behind; the second
  // draws a red triangle in the middle with the camera it is given.
  s.write_file("leaky.lua", "function draw() gl.PushMatrix() gl.Translate(5, 5, 0) gl.PushAttrib('ALL_ATTRIB_BITS') gl.Color(0, 0, 1) end\n");
  s.write_file("red.lua", "function draw()\n"
                          "  gl.Color(1, 0, 0)\n"
                          "  gl.Begin('TRIANGLES')\n"
                          "  gl.Vertex(-0.5, -0.5, 0) gl.Vertex(0.5, -0.5, 0) gl.Vertex(0, 0.5, 0)\n"
                          "  gl.End()\n"
                          "end\n");
  ASSERT_NE(s.make_box("zek.gl.lua paint @file leaky.lua"), nullptr);
  ASSERT_NE(s.make_box("zek.gl.lua paint @file red.lua"), nullptr);
  // Leaked pushes would add up over passes. OpenGL guarantees only 32 modelview and 16 attribute
  // stack levels, so 40 passes go beyond both minimums.
  for (int pass = 0; pass < 40; pass++) {
    ASSERT_TRUE(c->render());
    if (pass != 0 && pass != 39) continue;
    EXPECT_EQ(pixel(c, 32, 34), (std::vector<int>{255, 0, 0})) << "pass " << pass;
    EXPECT_EQ(pixel(c, 2, 2), (std::vector<int>{0, 0, 0})) << "pass " << pass;
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  tavo::free_box(c->object());
}

TEST_F(ObjectGlTest, DrawErrorsAreReportedEveryPass) {
  tavo::RenderContext *c = tavo::render_context_new("failing", 16, 16);
  ASSERT_NE(c, nullptr);
  void *box = box_to("failing", "function draw() gl.Enable('NO_SUCH_CAP') end\n");
  ASSERT_NE(box, nullptr);
  s.clear_console();
  // render must still succeed when a script's draw fails.
  for (int pass = 0; pass < 3; pass++) ASSERT_TRUE(c->render());
  std::vector<std::string> posts = s.posts();
  ASSERT_EQ(posts.size(), 3u) << s.console_text();
  for (const std::string &p : posts) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p.rfind("lua pcall error ", 0), 0u) << p;
    EXPECT_NE(p.find("incorrect string argument to function 'gl.Enable'"), std::string::npos) << p;
  }
  tavo::free_box(c->object());
}

} // namespace
