// test_gl_objects.cpp: the host's GL objects (zek.gl.shader, ...) on the real EGL context,
// driven as a patch and a script drive them: boxes, zek.new, attributes and messages.
#define GL_GLEXT_PROTOTYPES 1
#include "support/session.h"
#include "video/render_context.h"
#include "video/shared_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tavo::RenderContext;
using rgba = std::array<int, 4>;

// A session with a 32 x 32 context "ctx" on a fixed clock of half a second a pass.
class GlObjects : public ::testing::Test {
protected:
  void SetUp() override {
    ctx_box = s.make_box("zek.gl.render ctx @size 32 32 @step 0.5");
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use ctx_box
    // and ctx without checking them again.
    ASSERT_NE(ctx_box, nullptr) << s.console_text();
    ctx = RenderContext::of(ctx_box);
    ASSERT_NE(ctx, nullptr);
  }

  // One render pass, then the pixel at (x, y) from the bottom left.
  rgba draw_and_read(int x = 16, int y = 16) {
    // Each call is a further pass and moves the clock on by half a second and the frame count by
    // one. To look at a second pixel of the same picture, call read instead.
    EXPECT_TRUE(ctx->render());
    return read(x, y);
  }
  rgba read(int x, int y) {
    // Zeroed so that a failing read_pixel gives a defined colour next to the recorded failure.
    uint8_t p[4] = {0, 0, 0, 0};
    EXPECT_TRUE(ctx->read_pixel(x, y, p));
    return {p[0], p[1], p[2], p[3]};
  }
  // A script box drawing to ctx from the text given.
  void *script(const std::string &name, const std::string &text) {
    s.write_file(name, text);
    void *b = s.make_box("zek.gl.lua ctx @file " + name);
    // EXPECT rather than ASSERT, because googletest's fatal checks return without a value and
    // can't be used in a function that returns one. Callers that need the box test it themselves.
    EXPECT_NE(b, nullptr) << s.console_text();
    return b;
  }
  bool has_error(const std::string &part) const {
    // A substring is enough, so a case can name the telling part of a message and leave out its
    // prefix.
    for (const std::string &e : s.errors())
      if (e.find(part) != std::string::npos) return true;
    return false;
  }

  Session s;
  void *ctx_box = nullptr;
  RenderContext *ctx = nullptr;
};

bool near(const rgba &a, const rgba &b, int tolerance = 3) {
  // Alpha is compared as well. The tolerance takes up rounding: 0.5 is 127.5 of 255 and may be
  // read back as 127 or 128.
  for (int i = 0; i < 4; i++)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

std::string text(const rgba &c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d, %d, %d, %d)", c[0], c[1], c[2], c[3]);
  return buf;
}

// The pixel is the colour wanted, within 3 in every channel.
::testing::AssertionResult colour_is(const rgba &got, const rgba &want) {
  if (near(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << text(got) << ", want " << text(want);
}

// A fragment stage of one colour.
std::string solid(const char *colour) { return std::string("void main() { gl_FragColor = vec4(") + colour + "); }\n"; }

// ---- sources as shader authors write them ---------------------------------------------

// Each file drawn as a full-screen quad of a box "zek.gl.shader ctx @quad 1": the pixel at
// (8, 24) of the 32 x 32 context at its first pass (time 0, frame 0).
TEST_F(GlObjects, ShaderFilesOfEveryShapeFillTheContext) {
  struct example {
    const char *what, *file, *source;
    // Pixel centres lie at half positions, so (8, 24) of 32 gives 8.5 / 32 = 0.266 and 24.5 / 32 =
    // 0.766, which is 68 and 195 of 255. Blue is 0 because the time and the frame are 0 in the
    // first pass.
    rgba want;
  } cases[] = {
      {"a gallery fragment shader as it is", "gallery.frag", "#ifdef GL_ES\nprecision mediump float;\n#endif\n"
                                                             "uniform vec2 u_resolution;\nuniform float u_time;\n"
                                                             "void main() {\n  vec2 st = gl_FragCoord.xy / u_resolution;\n"
                                                             "  gl_FragColor = vec4(st.x, st.y, u_time, 1.0);\n}\n",
       {68, 195, 0, 255}},
      {"mainImage with the other uniforms", "image.glsl", "void mainImage(out vec4 c, in vec2 p) {\n  c = vec4(p / iResolution.xy, float(iFrame) + iTime, 1.0);\n}\n", {68, 195, 0, 255}},
      {"both stages in one file", "both.glsl", "varying vec4 v;\n#ifdef VERTEX\nvoid main() { v = vec4(0.0, 0.0, 1.0, 1.0); gl_Position = ftransform(); }\n"
                                               "#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = v; }\n#endif\n",
       {0, 0, 255, 255}},
      {"a #version line", "versioned.frag", "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n", {255, 0, 255, 255}},
      {"the colour of the drawable", "colour.frag", "void main() { gl_FragColor = gl_Color; }\n", {255, 128, 0, 255}},
  };
  for (const example &c : cases) {
    // A context of its own: its first pass.
    s.write_file(c.file, c.source);
    // Named after the file, so that a shader draws into the context of its own case and not into
    // the fixture's ctx, whose clock would run on from case to case.
    std::string dest = std::string("for_") + c.file;
    void *context = s.make_box("zek.gl.render " + dest + " @size 32 32 @step 0.5");
    void *b = s.make_box("zek.gl.shader " + dest + " @quad 1 @color 1 0.5 0 1 @file " + c.file);
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_TRUE(s.errors().empty()) << c.what << "\n"
                                    << s.console_text();
    RenderContext *own = RenderContext::of(context);
    ASSERT_TRUE(own && own->render());
    // The fixture's read looks at ctx, so the pixel is fetched from this context directly.
    uint8_t p[4] = {0, 0, 0, 0};
    EXPECT_TRUE(own->read_pixel(8, 24, p));
    EXPECT_TRUE(colour_is({p[0], p[1], p[2], p[3]}, c.want)) << c.what;
    s.free_box(b);
    s.free_box(context);
    s.clear_console();
  }
}

// The per-frame uniforms follow the context: its clock, its frame count, its size, the pointer.
TEST_F(GlObjects, FrameUniformsFollowTheContext) {
  // The divisors bring the third pass to one half in each channel: time 1 / 2, frame 2 / 4 and
  // pointer 16 / 32 come to 0.5, read back as about 128.
  s.write_file("clock.frag",
               "uniform float u_time;\nuniform float u_frame;\nuniform vec2 u_mouse;\nuniform vec2 u_resolution;\n"
               "void main() { gl_FragColor = vec4(u_time / 2.0, u_frame / 4.0, u_mouse.x / u_resolution.x, 1.0); }\n");
  ASSERT_NE(s.make_box("zek.gl.shader ctx @quad 1 @file clock.frag"), nullptr) << s.console_text();
  // First pass: time, frame and pointer are 0, so the three colour channels are black.
  EXPECT_TRUE(colour_is(draw_and_read(), {0, 0, 0, 255}));
  ctx->set_pointer(16, 3, 1);
  // This second pass is run without being read, at time 0.5 and frame 1. It makes the draw below
  // the third one.
  EXPECT_TRUE(ctx->render());
  EXPECT_TRUE(colour_is(draw_and_read(), {128, 128, 128, 255})) << "third pass: time 1, frame 2, pointer half way";
}

// ---- the drawable attribute, bind and unbind ------------------------------------------

TEST_F(GlObjects, EveryDrawableIsDrawnThroughTheShaderItNames) {
  s.write_file("red.frag", solid("1.0, 0.0, 0.0, 1.0"));
  // Made without @quad, so the shader fills nothing by itself and can show up only through a
  // drawable that names it.
  ASSERT_NE(s.make_box("zek.gl.shader ctx @name red @file red.frag"), nullptr) << s.console_text();
  void *b = script("square.lua", "function draw() gl.Rect(-1, -1, 1, 1) end\n");
  EXPECT_TRUE(colour_is(draw_and_read(), {255, 255, 255, 255})) << "no shader named: the plain colour";
  ASSERT_TRUE(s.send(b, "shader red"));
  EXPECT_TRUE(colour_is(draw_and_read(), {255, 0, 0, 255}));
  // An unknown shader name is no error, as the check for an empty error list at the end confirms;
  // the drawable falls back to its plain colour.
  ASSERT_TRUE(s.send(b, "shader nowhere"));
  EXPECT_TRUE(colour_is(draw_and_read(), {255, 255, 255, 255})) << "a name no shader has: drawn as it is";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(GlObjects, ScriptsBindAShaderForPartOfTheirDraw) {
  script("half.lua", "sh = zek.new('zek.gl.shader', 'ctx')\n"
                     "sh.fragment = 'void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }'\n"
                     "this.shader = ''\n"
                     "function draw()\n"
                     "  sh:bind(); gl.Rect(-1, -1, 0, 1); sh:unbind()\n"
                     "  gl.Rect(0, -1, 1, 1)\n"
                     "end\n");
  // Both pixels come from one pass. The bound rectangle covers x from -1 to 0, columns 0 to 15, so
  // column 4 is green; column 28 lies in the half drawn after unbind.
  ASSERT_TRUE(ctx->render());
  EXPECT_TRUE(colour_is(read(4, 16), {0, 255, 0, 255}));
  EXPECT_TRUE(colour_is(read(28, 16), {255, 255, 255, 255}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// A shader left bound by a script goes with that drawable: the next one draws plain.
TEST_F(GlObjects, AShaderLeftBoundEndsWithItsDrawable) {
  // This script binds and draws nothing, so blue in the picture could come only from its shader
  // reaching the rectangle of after.lua.
  script("left.lua", "sh = zek.new('zek.gl.shader', 'ctx')\n"
                     "sh.fragment = 'void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }'\n"
                     "function draw() sh:bind() end\n");
  script("after.lua", "function draw() gl.Rect(-1, -1, 1, 1) end\n");
  EXPECT_TRUE(colour_is(draw_and_read(), {255, 255, 255, 255}));
}

TEST_F(GlObjects, BindOutsideADrawIsAnError) {
  // The call stands outside a draw function and so runs while the script loads. The error is there
  // without a pass having been rendered.
  script("early.lua", "sh = zek.new('zek.gl.shader', 'ctx')\nsh:bind()\n");
  EXPECT_TRUE(has_error("bind works while a context draws")) << s.console_text();
}

// ---- uniforms from param ----------------------------------------------------------------

TEST_F(GlObjects, ParamsSetUniformsOfEveryKind) {
  s.write_file("params.frag", "uniform float a;\nuniform vec3 v;\nuniform mat4 m;\nuniform int k;\n"
                              "uniform float arr[2];\n"
                              "void main() { gl_FragColor = vec4(a, (m * vec4(v, 1.0)).y, float(k) / 4.0, arr[1]); }\n");
  void *b = s.make_box("zek.gl.shader ctx @quad 1 @file params.frag");
  ASSERT_NE(b, nullptr) << s.console_text();
  // The sixteen values of m are taken column by column, which puts 0.5 in the y translation. Then
  // y is 0.25 + 0.5 = 0.75, or 191; read row by row it would stay 0.25, or 64. The others are a =
  // 0.5, k = 2 / 4 = 0.5 and arr[1] = 1.
  for (const char *m : {"param a 0.5", "param v 0 0.25 0", "param m 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1", "param k 2",
                        "param arr 0 1"})
    ASSERT_TRUE(s.send(b, m)) << m;
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  EXPECT_TRUE(colour_is(draw_and_read(), {128, 191, 128, 255}));
}

// Each bad param is one clear error and changes nothing that draws.
TEST_F(GlObjects, BadParamsAreRefusedAndKeepTheLastValues) {
  // The sampler has to take part in the colour, because a GLSL compiler may drop a uniform that is
  // not used and "param t 1" would then fail for another reason. The factor 0.0001 keeps its share
  // far below the tolerance of near.
  s.write_file("p.frag", "uniform vec2 v;\nuniform sampler2D t;\n"
                         "void main() { gl_FragColor = vec4(v, 0.0, 1.0) + 0.0001 * texture2D(t, v); }\n");
  void *b = s.make_box("zek.gl.shader ctx @quad 1 @file p.frag");
  ASSERT_NE(b, nullptr);
  // The last good value, red. Each refused message below has to leave exactly this on screen.
  ASSERT_TRUE(s.send(b, "param v 1 0"));
  struct bad {
    const char *message, *error;
  } cases[] = {
      {"param w 1 1", "no uniform w in the program"},
      {"param v 1", "uniform v takes 2 values, not 1"},
      {"param v 1 1 1", "uniform v takes 2 values, not 3"},
      {"param v pic", "uniform v takes 2 values, not a name"},
      {"param v 1 one", "the values must be numbers"},
      {"param t 1", "uniform t is a sampler: give a texture's name"},
      {"param v 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "at most 16 values, not 17"},
      {"param v", "needs a uniform's name and its values"},
  };
  for (const bad &c : cases) {
    // Cleared for each case, so that an error left by the one before can't satisfy the check.
    s.clear_console();
    ASSERT_TRUE(s.send(b, c.message));
    EXPECT_TRUE(has_error(c.error)) << c.message << " gave:\n"
                                    << s.console_text();
    EXPECT_TRUE(colour_is(draw_and_read(), {255, 0, 0, 255})) << c.message;
  }
}

TEST_F(GlObjects, SamplersTakeNamedTexturesByName) {
  // The matrix is one colour throughout and the shader samples its middle, so filtering and
  // orientation can't change the result: blue reaches the screen only if the name pic leads to
  // this texture.
  script("tex.lua", "m = zek.matrix(3, 'char', 2, 2)\nm:setall(0, 0, 255)\n"
                    "tex = zek.new('zek.gl.texture', 'pic')\ntex:matrixcalc(m, {})\n"
                    "sh = zek.new('zek.gl.shader', 'ctx')\nsh.quad = 1\n"
                    "sh.fragment = 'uniform sampler2D u_tex0; void main() { gl_FragColor = texture2D(u_tex0, vec2(0.5)); }'\n"
                    "sh:param('u_tex0', 'pic')\n");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  EXPECT_TRUE(colour_is(draw_and_read(), {0, 0, 255, 255}));
  script("notex.lua", "sh = zek.new('zek.gl.shader', 'ctx')\n"
                      "sh.fragment = 'uniform sampler2D s; void main() { gl_FragColor = texture2D(s, vec2(0.5)); }'\n"
                      "sh:param('s', 'nothing_here')\nfunction draw() sh:bind(); sh:unbind() end\n");
  // Two passes with the same missing texture: a report made per pass would be counted twice below.
  ASSERT_TRUE(ctx->render());
  ASSERT_TRUE(ctx->render());
  int reported = 0;
  // The comparison adds 1 for each matching error and 0 for the others.
  for (const std::string &e : s.errors()) reported += e.find("no texture named nothing_here for s") != std::string::npos;
  EXPECT_EQ(reported, 1) << "a missing texture is told once\n"
                         << s.console_text();
}

// ---- files: reloading, errors at their line, bad files ----------------------------------

TEST_F(GlObjects, ASavedFileReloadsAndABrokenSaveKeepsThePicture) {
  s.write_file("live.frag", solid("1.0, 0.0, 0.0, 1.0"));
  ASSERT_NE(s.make_box("zek.gl.shader ctx @quad 1 @file live.frag"), nullptr);
  EXPECT_TRUE(colour_is(draw_and_read(), {255, 0, 0, 255}));
  s.write_file("live.frag", solid("0.0, 1.0, 0.0, 1.0"));
  // The condition renders a pass each time it is tried, since the reload arrives while the session
  // loop runs and shows only in a later pass. The limit is generous because the wait ends as soon
  // as green appears.
  EXPECT_TRUE(s.run_until([&] { return near(draw_and_read(), {0, 255, 0, 255}); }, 10000)) << "the saved file is drawn";
  s.clear_console();
  s.write_file("live.frag", "void main() {\n  gl_FragColor = vec4(0.0);\n  oops;\n}\n");
  EXPECT_TRUE(s.run_until([&] { return !s.errors().empty(); }, 10000));
  // oops stands on the third line of the saved text, so the message has to count lines as the
  // author of the file sees them, whatever is put in front of the source before compiling.
  EXPECT_TRUE(has_error("live.frag:3: error:")) << s.console_text();
  EXPECT_TRUE(colour_is(draw_and_read(), {0, 255, 0, 255})) << "the last good program stays";
}

TEST_F(GlObjects, BadShaderFilesAreClearErrorsAndKeepTheLastGoodProgram) {
  s.write_file("good.frag", solid("0.0, 0.0, 1.0, 1.0"));
  s.write_file("empty.frag", "  \n\n");
  // The length is given because the text holds a zero byte, where a plain C string would end: 14
  // characters of source and 3 bytes after it make 17.
  s.write_file("binary.frag", std::string("void main() {}\0\x01\x02", 17));
  std::string huge = s.write_file("huge.frag", "");
  // Grows the empty file to 100 * 1048576 = 104857600 bytes without writing them, the size the
  // message below has to quote. The bytes read as zeros, so a loader that looked at the content
  // first would report a different error.
  std::filesystem::resize_file(huge, 100u << 20);
  void *b = s.make_box("zek.gl.shader ctx @quad 1 @file good.frag");
  ASSERT_NE(b, nullptr);
  struct bad {
    const char *file, *error;
  } cases[] = {
      {"missing.frag", "zek.gl.shader: can't find file missing.frag"},
      {"empty.frag", "zek.gl.shader: empty.frag is empty"},
      {"binary.frag", "zek.gl.shader: binary.frag is not text"},
      {"huge.frag", "zek.gl.shader: huge.frag is too big (104857600 bytes, at most 1048576)"},
  };
  for (const bad &c : cases) {
    s.clear_console();
    // The messages go to one box in turn, so the blue program loaded at the start has to survive
    // all four refusals.
    ASSERT_TRUE(s.send(b, std::string("file ") + c.file));
    EXPECT_TRUE(has_error(c.error)) << c.file << " gave:\n"
                                    << s.console_text();
    EXPECT_TRUE(colour_is(draw_and_read(), {0, 0, 255, 255})) << c.file;
  }
}

// ---- GL names go with their objects ----------------------------------------------------

// GL names of one kind alive in the shared group, counted over the first few thousand.
int live_names(GLboolean (*is)(GLuint)) {
  // glIsProgram and its kin need a current GL context, so this object has to live until the loop
  // is done.
  tavo::shared_gl gl;
  int n = 0;
  // Starts at 1 because 0 names no object. Names from 8192 up are not seen, so the result is good
  // for comparing before and after, not as a total.
  for (GLuint name = 1; name < 8192; name++) n += is(name) != GL_FALSE;
  return n;
}

// Shader objects are counted along with programs, so a stage left behind after linking shows up as
// a leak too.
int live_program_names() { return live_names(glIsProgram) + live_names(glIsShader); }

TEST_F(GlObjects, ShadersFreeTheirGlNamesAcrossAThousandCycles) {
  // Setting sh to nil only makes the object collectable. Collecting every 50 rounds keeps the
  // number of waiting objects small, and the last collectgarbage makes the count that follows
  // exact.
  script("cycles.lua", "function cycle(n)\n"
                       "  for i = 1, n do\n"
                       "    local sh = zek.new('zek.gl.shader', 'ctx')\n"
                       "    sh.fragment = 'void main() { gl_FragColor = vec4(1.0); }'\n"
                       "    sh = nil\n"
                       "    if i % 50 == 0 then collectgarbage() end\n"
                       "  end\n"
                       "  collectgarbage()\n"
                       "end\n");
  void *b = s.make_box("zek.gl.lua ctx @file cycles.lua");
  ASSERT_NE(b, nullptr);
  // Counted after the boxes exist and before the cycles, so the difference is what the cycles
  // leave behind.
  int before = live_program_names();
  ASSERT_TRUE(s.send(b, "call cycle 1000"));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  EXPECT_EQ(live_program_names(), before);
  // And a box freed takes its program along.
  s.write_file("white.frag", solid("1.0"));
  void *box = s.make_box("zek.gl.shader ctx @file white.frag");
  // One more name, with shader objects counted as well, means that the program is built before a
  // pass is drawn and that its stages are already gone.
  EXPECT_EQ(live_program_names(), before + 1);
  s.free_box(box);
  EXPECT_EQ(live_program_names(), before);
}

// ---- meshes --------------------------------------------------------------------------

// A square over the whole context as float32 matrices, made by the script: q (positions,
// 2 planes, four cells; q3 the same as 2 x 2 cells of 3 planes), red (colours), fan
// (indices of a triangle fan) and dot (one point in the middle).
const char *const square_matrices =
    "q = zek.matrix(2, 'float32', 4)\nq[0] = {-1, -1, 1, -1, 1, 1, -1, 1}\n"
    "q3 = zek.matrix(3, 'float32', 2, 2)\nq3[0] = {-1, -1, 0, 1, -1, 0}\nq3[1] = {-1, 1, 0, 1, 1, 0}\n"
    "red = zek.matrix(4, 'float32', 4)\nred[0] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}\n"
    "fan = zek.matrix(1, 'long', 4)\nfan[0] = {0, 1, 2, 3}\n"
    "dot = zek.matrix(2, 'float32', 1)\ndot[0] = {0, 0}\n";

TEST_F(GlObjects, MeshesDrawTheirMatricesWithAnyPrimitive) {
  struct example {
    // setup is Lua run after the mesh is made. q lists the corners around the outline, as quads
    // and a fan need them; q3 goes bottom left, bottom right, top left, top right, the order of a
    // strip. The single point lies at the centre, where 8 pixels cover columns 12 to 19 and so the
    // pixel read at (16, 16).
    const char *what, *setup;
    rgba want;
  } cases[] = {
      {"positions as quads", "me.mode = 'quads'; me:matrixcalc(q, {})", {255, 255, 255, 255}},
      {"with colours", "me.mode = 'quads'; me:matrixcalc({q, red}, {})", {255, 0, 0, 255}},
      {"by messages", "me.mode = 'quads'; me:positions(q); me:colors(red)", {255, 0, 0, 255}},
      {"indices into a fan", "me.mode = 'triangle_fan'; me:matrixcalc({q, red}, {}); me:indices(fan)", {255, 0, 0, 255}},
      {"a 2 x 2 matrix of 3 planes as a strip", "me.mode = 'triangle_strip'; me:positions(q3)", {255, 255, 255, 255}},
      {"a point of 8 pixels", "me.mode = 'points'; me.point_size = 8; me:positions(dot)", {255, 255, 255, 255}},
  };
  for (const example &c : cases) {
    void *b = script("mesh.lua", std::string(square_matrices) + "me = zek.new('zek.gl.mesh', 'ctx')\n" + c.setup + "\n");
    EXPECT_TRUE(s.errors().empty()) << c.what << "\n"
                                    << s.console_text();
    EXPECT_TRUE(colour_is(draw_and_read(), c.want)) << c.what;
    // Freeing the script box has to take its mesh along. A mesh left over would go on drawing into
    // ctx and could hide a later case that draws nothing.
    s.free_box(b);
    s.clear_console();
  }
}

// A mesh drawn by the script inside its draw, and not again by itself when disabled.
TEST_F(GlObjects, ScriptsDrawAMeshInTheirDraw) {
  script("drawn.lua", std::string(square_matrices) +
                          "me = zek.new('zek.gl.mesh', 'ctx')\nme.enable = 0\nme.mode = 'quads'\n"
                          "me:matrixcalc({q, red}, {})\n"
                          "function draw() gl.Scale(0.5, 1, 1); me:draw() end\n");
  // One pass serves both reads. Scaled by 0.5 the square spans columns 8 to 23, so the centre is
  // red and column 2 stays black; if the mesh also drew itself, without the script's scale, it
  // would cover column 2 too.
  ASSERT_TRUE(ctx->render());
  EXPECT_TRUE(colour_is(read(16, 16), {255, 0, 0, 255}));
  EXPECT_TRUE(colour_is(read(2, 16), {0, 0, 0, 255})) << "drawn once, with the script's scale";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// Frames draw what was uploaded; only a new matrixcalc uploads again.
TEST_F(GlObjects, MeshesUploadOnlyWhenAMatrixIsGiven) {
  void *b = script("once.lua", std::string(square_matrices) +
                                   "me = zek.new('zek.gl.mesh', 'ctx')\nme.mode = 'quads'\nme:matrixcalc({q, red}, {})\n"
                                   "function uploads() print('uploads ' .. me.uploads .. ' vertices ' .. me.vertices) end\n"
                                   "function again() red[0] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}; "
                                   "me:matrixcalc({q, red}, {}) end\n");
  // Five passes before the count is asked for: an upload per pass would push it past the 2 made by
  // handing over q and red.
  for (int i = 0; i < 5; i++) ASSERT_TRUE(ctx->render());
  s.clear_console();
  ASSERT_TRUE(s.send(b, "call uploads"));
  // The whole list of posts is compared, which is why the console is cleared before the script is
  // asked.
  EXPECT_EQ(s.posts(), std::vector<std::string>{"uploads 2 vertices 4"});
  ASSERT_TRUE(s.send(b, "call again"));
  EXPECT_TRUE(colour_is(draw_and_read(), {0, 0, 255, 255}));
  s.clear_console();
  ASSERT_TRUE(s.send(b, "call uploads"));
  // A second matrixcalc with two matrices adds two uploads, 2 + 2 = 4. The vertex count stays, as
  // the matrices are the same size.
  EXPECT_EQ(s.posts(), std::vector<std::string>{"uploads 4 vertices 4"});
}

// Each bad matrix is one clear error; the mesh keeps what it drew.
TEST_F(GlObjects, BadMeshMatricesAreRefusedAndTheMeshKeepsItsArrays) {
  // try compiles the text it is given and runs it, with assert turning a syntax error into a
  // script error. The matrices are globals so that this text can reach them by name.
  void *b = script("bad.lua", std::string(square_matrices) +
                                  "me = zek.new('zek.gl.mesh', 'ctx')\nme.mode = 'quads'\nme:matrixcalc({q, red}, {})\n"
                                  "bytes = zek.matrix(3, 'char', 4)\nwide = zek.matrix(4, 'float32', 4)\n"
                                  "flat = zek.matrix(2, 'float32', 4)\nfloats = zek.matrix(1, 'float32', 4)\n"
                                  "far = zek.matrix(1, 'long', 4)\nfar[0] = {0, 1, 2, 9}\n"
                                  "below = zek.matrix(1, 'long', 4)\nbelow[0] = {0, -1, 2, 3}\n"
                                  "function try(what) assert(loadstring(what))() end\n"
                                  "function setmode(m) me.mode = m end\n");
  struct bad {
    const char *call, *error;
  } cases[] = {
      {"me:positions(bytes)", "positions need a float32 matrix, not char"},
      {"me:positions(wide)", "positions need 2 or 3 planes, not 4"},
      {"me:colors(flat)", "colors need 3 or 4 planes, not 2"},
      {"me:normals(flat)", "normals need 3 planes, not 2"},
      {"me:texcoords(red)", "texcoords need 2 planes, not 4"},
      {"me:indices(floats)", "indices need a long matrix, not float32"},
      {"me:indices(below)", "index -1 is below 0"},
      {"me:positions('no_such_matrix')", "positions needs a matrix"},
      {"", "mode is one of points, lines"},
  };
  for (const bad &c : cases) {
    s.clear_console();
    // An empty call stands for the mode case, which goes through setmode instead. The call texts
    // hold no spaces, so each arrives at try as one argument.
    ASSERT_TRUE(s.send(b, *c.call ? std::string("call try ") + c.call : "call setmode spirals"));
    EXPECT_TRUE(has_error(c.error)) << c.call << " gave:\n"
                                    << s.console_text();
    // Still the red square: neither the matrices nor the mode were disturbed by the refusal.
    EXPECT_TRUE(colour_is(draw_and_read(), {255, 0, 0, 255})) << c.call;
  }
  // Indices past the vertices draw nothing, told once.
  s.clear_console();
  // Unlike the refused cases this one takes effect, and the square disappears. The pass is drawn
  // twice so that a report per pass would show as a second entry in the exact list below.
  ASSERT_TRUE(s.send(b, "call try me:indices(far)"));
  EXPECT_TRUE(colour_is(draw_and_read(), {0, 0, 0, 255}));
  EXPECT_TRUE(colour_is(draw_and_read(), {0, 0, 0, 255}));
  EXPECT_EQ(s.errors(), std::vector<std::string>{"zek.gl.mesh: index 9 reaches past the 4 vertices"});
}

int live_buffer_names() { return live_names(glIsBuffer); }

TEST_F(GlObjects, MeshesFreeTheirBuffersAcrossAThousandCycles) {
  // Each round gives the mesh positions, colours and indices, so a buffer lost from any of the
  // three would add up over the thousand. As with the shaders, the final collection comes before
  // the count.
  void *b = script("mcycles.lua", std::string(square_matrices) +
                                      "function cycle(n)\n"
                                      "  for i = 1, n do\n"
                                      "    local me = zek.new('zek.gl.mesh', 'ctx')\n"
                                      "    me:matrixcalc({q, red}, {})\n"
                                      "    me:indices(fan)\n"
                                      "    me = nil\n"
                                      "    if i % 50 == 0 then collectgarbage() end\n"
                                      "  end\n"
                                      "  collectgarbage()\n"
                                      "end\n");
  int before = live_buffer_names();
  ASSERT_TRUE(s.send(b, "call cycle 1000"));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  EXPECT_EQ(live_buffer_names(), before);
}

// ---- text --------------------------------------------------------------------------------

// A context of its own under the ortho view, where a pixel of text is a pixel: the
// baseline runs through the middle (16, 16), glyphs of a size 8 font.
class GlText : public GlObjects {
protected:
  void SetUp() override {
    // The base has to run first, as it makes the context box that gets the message.
    GlObjects::SetUp();
    ASSERT_TRUE(s.send(ctx_box, "ortho 1"));
  }
};

// U+2588 FULL BLOCK: a solid box from the descender to the ascender, as wide as its advance.
const char *const block = "\xe2\x96\x88";

TEST_F(GlText, TextIsDrawnWhereItsAlignmentPutsIt) {
  struct example {
    const char *align, *text;
    // The text is anchored at column 16. A left-aligned block runs right from there, so column 19
    // is lit and 13 is not; right alignment mirrors this, and a centred block covers 14 and 18 but
    // ends before 23. Row 18 lies just above the baseline, while row 9 is dark unless there is a
    // second line.
    int x, y;
    bool lit;
  } cases[] = {
      {"left", block, 19, 18, true},
      {"left", block, 13, 18, false},
      {"right", block, 13, 18, true},
      {"right", block, 19, 18, false},
      {"center", block, 14, 18, true},
      {"center", block, 18, 18, true},
      {"center", block, 23, 18, false},
      {"left", block, 19, 9, false},
      {"left", "\xe2\x96\x88\\n\xe2\x96\x88", 19, 9, true},
  };
  for (const example &c : cases) {
    // The text is pasted into Lua source, so the backslash and n of the last case are turned into
    // a line break by Lua before the text object sees them.
    void *b = script("text.lua", std::string("t = zek.new('zek.gl.text', 'ctx')\nt.size = 8\nt.align = '") + c.align +
                                     "'\nt.text = '" + c.text + "'\n");
    EXPECT_TRUE(s.errors().empty()) << s.console_text();
    rgba got = draw_and_read(c.x, c.y);
    // Half brightness in one channel decides, not an exact colour, since the edge of a glyph may
    // be blended with the background.
    EXPECT_EQ(got[0] > 128, c.lit) << c.align << " " << c.text << " at " << c.x << ", " << c.y << ": " << text(got);
    // The next case may expect the same pixel dark, so this text has to be gone before it is
    // drawn.
    s.free_box(b);
  }
}

TEST_F(GlText, TextTakesTheDrawablesColourAndLinesFromTheBox) {
  // Here no Lua stands in between: the box text carries a backslash and an n as two characters,
  // and the check in row 9 shows that they still begin a second line.
  void *b = s.make_box(std::string("zek.gl.text ctx @size 8 @color 0 1 0 1 @text ") + block + "\\n" + block);
  ASSERT_NE(b, nullptr) << s.console_text();
  EXPECT_TRUE(colour_is(draw_and_read(19, 18), {0, 255, 0, 255}));
  // Uses read to look at the same pass as the line above.
  EXPECT_TRUE(colour_is(read(19, 9), {0, 255, 0, 255})) << "the second line";
  ASSERT_TRUE(s.send(b, "text a few words"));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// Into a named texture instead: nothing drawn in the pass, the texture bound by name.
TEST_F(GlText, TextDrawsIntoANamedTexture) {
  // TexCoord is set once and holds for all four vertices, so the quad is filled with the one
  // colour at the texture's middle. It covers the upper right quarter, where (28, 28) lies; (19,
  // 18) is outside it and would light up if the text were also drawn in the pass.
  script("label.lua", std::string("t = zek.new('zek.gl.text', 'ctx')\nt.size = 16\nt.texture = 'label'\n"
                                  "t.text = '") +
                          block + "'\n"
                                  "function draw()\n"
                                  "  zek.gl.bindtexture('label', 0)\n"
                                  "  gl.Begin('QUADS')\n"
                                  "  gl.TexCoord(0.5, 0.5); gl.Vertex(0.5, 0.5); gl.Vertex(1, 0.5); gl.Vertex(1, 1); "
                                  "gl.Vertex(0.5, 1)\n"
                                  "  gl.End()\n"
                                  "  zek.gl.unbindtexture('label', 0)\n"
                                  "end\n");
  ASSERT_TRUE(ctx->render());
  EXPECT_TRUE(colour_is(read(28, 28), {255, 255, 255, 255})) << "the texture's middle is the block";
  EXPECT_TRUE(colour_is(read(19, 18), {0, 0, 0, 255})) << "and the text itself is not drawn";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(GlText, BadFontsAndSettingsKeepTheLastGoodState) {
  s.write_file("notafont.ttf", "this is not a font\n");
  s.write_file("empty.ttf", "");
  // set assigns an attribute by name, so one function serves the font, size and align cases; font
  // prints the state for comparison.
  void *b = script("bad.lua", std::string("t = zek.new('zek.gl.text', 'ctx')\nt.size = 8\nt.text = '") + block + "'\n"
                                                                                                                 "function set(k, v) t[k] = v end\n"
                                                                                                                 "function font() print('font [' .. t.font .. '] size ' .. t.size) end\n");
  struct bad {
    const char *message, *error;
  } cases[] = {
      {"call set font notafont.ttf", "zek.gl.text: notafont.ttf is not a font"},
      {"call set font empty.ttf", "zek.gl.text: empty.ttf is not a font"},
      {"call set font missing.ttf", "zek.gl.text: can't find file missing.ttf"},
      {"call set size 0", "size is in pixels, 1 to 512"},
      {"call set size 100000", "size is in pixels, 1 to 512"},
      {"call set align middle", "align is left, center or right"},
  };
  for (const bad &c : cases) {
    s.clear_console();
    ASSERT_TRUE(s.send(b, c.message));
    EXPECT_TRUE(has_error(c.error)) << c.message << " gave:\n"
                                    << s.console_text();
    // The picture is checked before the attributes: a setting that was refused but had already
    // dropped the glyphs would fail here although the values read back right.
    EXPECT_TRUE(colour_is(draw_and_read(19, 18), {255, 255, 255, 255})) << c.message;
    s.clear_console();
    ASSERT_TRUE(s.send(b, "call font"));
    // Font and size are read back together after each case, so a bad font must leave the size
    // alone and a bad size the font.
    EXPECT_EQ(s.posts(), std::vector<std::string>{"font [] size 8"}) << c.message;
  }
  // Text that is not UTF-8 draws what it can and breaks nothing.
  ASSERT_TRUE(s.send(b, "call set text \xff\xfe"));
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text. Only the success of the pass is checked;
  // what is drawn for them is left open.
  ASSERT_TRUE(ctx->render());
}

int live_texture_names() { return live_names(glIsTexture); }

// One atlas per font and size, shared, and gone with its last text.
TEST_F(GlText, GlyphAtlasesAreSharedPerFontAndSizeAndFreedWithTheirTexts) {
  // make keeps its texts in a global table, so they and their atlas live until drop empties it.
  // cycle holds its text in a local instead and gives each one a texture of its own as well.
  void *b = script("atlas.lua", "texts = {}\n"
                                "function make(size) local t = zek.new('zek.gl.text', 'ctx'); t.size = size; "
                                "t.text = 'abc'; texts[#texts + 1] = t end\n"
                                "function drop() texts = {}; collectgarbage() end\n"
                                "function cycle(n) for i = 1, n do local t = zek.new('zek.gl.text', 'ctx'); "
                                "t.size = 12; t.text = 'x'; t.texture = 'tx'; t = nil; "
                                "if i % 50 == 0 then collectgarbage() end end; collectgarbage() end\n");
  int before = live_texture_names();
  ASSERT_TRUE(s.send(b, "call make 12"));
  int one = live_texture_names();
  // At least one, because the first text may bring other textures besides its atlas. From here on
  // the counts are exact.
  EXPECT_GE(one, before + 1) << "an atlas for size 12";
  ASSERT_TRUE(s.send(b, "call make 12"));
  EXPECT_EQ(live_texture_names(), one) << "the same atlas for the second";
  ASSERT_TRUE(s.send(b, "call make 13"));
  // Exactly one more: what else the first text may have created is not created again for a new
  // size.
  EXPECT_EQ(live_texture_names(), one + 1) << "another size, another atlas";
  ASSERT_TRUE(s.send(b, "call drop"));
  // Back to the count from before the first text, so a shared atlas goes once both of its users
  // are gone, and whatever came with it goes too.
  EXPECT_EQ(live_texture_names(), before);
  ASSERT_TRUE(s.send(b, "call cycle 1000"));
  EXPECT_EQ(live_texture_names(), before) << "texts and their textures freed across 1000 cycles";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

} // namespace
