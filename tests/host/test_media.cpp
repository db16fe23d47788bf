// test_media.cpp: zek.image and zek.movie from scripts: pictures and movies into matrices and
// back, frame-exact seeking, and every kind of bad file, the fuzzed ones in forked children.
#include "support/forked.h"
#include "support/images.h"
#include "support/run_files.h"
#include "support/script_state.h"
#include "support/session.h"
#include "objects/movie_feed.h"
#include "video/render_context.h"
#include "host/zek_matrix.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tavo::RenderContext;

std::string bytes_of(const std::string &path) { return read_file(path); }

std::string f_at(int x, int y, int k) {
  return "pixel " + std::to_string(x) + "," + std::to_string(y) + " sample " + std::to_string(k);
}

void put_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A picture whose every pixel says where it is: red = 16 x, green = 16 y (y from the top,
// as the file stores it), blue 128, alpha 255 - x.
image test_picture(int w, int h) {
  image img;
  img.width = w;
  img.height = h;
  img.rgba.resize((size_t)w * (size_t)h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &img.rgba[((size_t)y * (size_t)w + (size_t)x) * 4];
      p[0] = (uint8_t)(16 * x);
      p[1] = (uint8_t)(16 * y);
      p[2] = 128;
      p[3] = (uint8_t)(255 - x);
    }
  return img;
}

// The movie the tests play, made by tavo-run: frame n (from 0) is one flat colour that
// says n: red 16 + 32 (n mod 8), green 16 + 32 (n div 8).
const int clip_frames = 40, clip_fps = 30;
const char *clip_script = R"(
local n = 0
function draw()
  gl.ClearColor((16 + 32 * (n % 8)) / 255, (16 + 32 * math.floor(n / 8)) / 255, 0.5, 1)
  gl.Clear("COLOR_BUFFER_BIT")
  n = n + 1
end
)";

// A longer movie whose groups of pictures are long (tavo-run's 60 frames: little changes
// from frame to frame, so the encoder makes no key frames of its own): frame n has a square
// at the bottom left of red 16 + 32 (n mod 8), green 16 + 32 (n div 8 mod 8), blue
// 16 + 32 (n div 64) on grey.
const int long_frames = 150;
const char *long_script = R"(
local n = 0
function draw()
  gl.ClearColor(0.3, 0.3, 0.3, 1)
  gl.Clear("COLOR_BUFFER_BIT")
  gl.Color((16 + 32 * (n % 8)) / 255, (16 + 32 * (math.floor(n / 8) % 8)) / 255, (16 + 32 * math.floor(n / 64)) / 255)
  gl.Rect(-1, -1, -0.5, -1 / 3)
  n = n + 1
end
)";

// The long movie's frame number in a picture, or -1 when the square says none.
int long_code(const uint8_t *rgba) {
  int c[3];
  for (int k = 0; k < 3; k++) {
    c[k] = (int)std::lround((rgba[k] - 16) / 32.0);
    if (c[k] < 0 || c[k] > 7 || std::abs(rgba[k] - (16 + 32 * c[k])) > 15) return -1;
  }
  return c[0] + 8 * c[1] + 64 * c[2];
}

class MediaTest : public SessionTest {
protected:
  static void SetUpTestSuite() {
    clip_dir_ = new std::string("/tmp/zek-media-clip-" + std::to_string(getpid()));
    mkdir(clip_dir_->c_str(), 0700);
    auto make = [](const char *name, const char *text, int frames) {
      std::string script = *clip_dir_ + "/" + name + ".lua";
      put_bytes(script, text);
      std::string cmd = quote(std::string(ZEK_BINARY_DIR) + "/tavo-run") + " -s 64x48 -n " + std::to_string(frames) +
                        " --fps " + std::to_string(clip_fps) + " -o " + quote(*clip_dir_ + "/" + name + ".mp4") + " " +
                        quote(script) + " >/dev/null 2>&1 </dev/null";
      return std::system(cmd.c_str()) == 0;
    };
    clip_made_ = make("clip", clip_script, clip_frames) && make("long", long_script, long_frames);
  }
  static void TearDownTestSuite() {
    std::system(("rm -rf " + quote(*clip_dir_)).c_str());
    delete clip_dir_;
    clip_dir_ = nullptr;
  }
  void SetUp() override {
    ctx_ = tavo::render_context_new("mctx", 32, 32);
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    if (ctx_) tavo::free_box(ctx_->object());
  }
  static std::string clip() { return *clip_dir_ + "/clip.mp4"; }
  static std::string long_clip() { return *clip_dir_ + "/long.mp4"; }

  // A box whose script defines show() and then runs script.
  void *box_with(const std::string &script) {
    s.write_file("t.lua", lua_show_function() + script);
    void *box = s.make_box("zek.gl.lua mctx @file t.lua");
    EXPECT_NE(box, nullptr);
    s.run_pending();
    return box;
  }
  std::string errors_text() {
    std::string all;
    for (const std::string &e : s.errors()) all += e + "\n";
    return all;
  }

  RenderContext *ctx_ = nullptr;
  static std::string *clip_dir_;
  static bool clip_made_;
};
std::string *MediaTest::clip_dir_ = nullptr;
bool MediaTest::clip_made_ = false;

// ---- pictures ------------------------------------------------------------------------------

TEST_F(MediaTest, APngFillsAMatrixBottomRowFirstInEveryTypeAndPlaneCount) {
  ASSERT_TRUE(write_png(s.folder() + "p.png", test_picture(5, 3)));
  void *box = box_with("img = zek.new('zek.image')\nimg:read('p.png')\n"
                       "function bytes(c) for k = 1, #c do c[k] = math.floor(c[k] * 255 + 0.5) end return c end\n");
  EXPECT_EQ(box_eval(box, "{img.width, img.height}"), "{5,3}");
  EXPECT_EQ(box_eval(box, "img.file"), "\"" + s.folder() + "p.png\"");
  struct {
    const char *make, *cell, *want;
  } cases[] = {
      // Row 0 is the file's last row (y = 2 from the top): green 32.
      {"zek.matrix(4, 'char', 1, 1)", "m:getcell(1, 0)", "{16,32,128,254}"},
      {"zek.matrix(4, 'char', 1, 1)", "m:getcell(4, 2)", "{64,0,128,251}"},
      // Floats are 0 to 1: 255 times them gives the bytes back.
      {"zek.matrix(4, 'float32', 1, 1)", "bytes(m:getcell(0, 2))", "{0,0,128,255}"},
      {"zek.matrix(3, 'float64', 1, 1)", "bytes(m:getcell(2, 1))", "{32,16,128}"},
      {"zek.matrix(4, 'long', 1, 1)", "m:getcell(3, 0)", "{48,32,128,252}"},
      {"zek.matrix(1, 'char', 1, 1)", "m:getcell(0, 0)", "33"}, // grey: 0.299 R + 0.587 G + 0.114 B
      {"zek.matrix(2, 'char', 9, 9)", "m.planecount", "4"},     // 2 planes is no picture: 4
  };
  for (const auto &c : cases) {
    ASSERT_EQ(box_run(box, std::string("m = ") + c.make + "\nimg:matrixcalc({}, m)"), "") << c.make;
    EXPECT_EQ(box_eval(box, "{m.dim[1], m.dim[2]}"), "{5,3}") << c.make;
    EXPECT_EQ(box_eval(box, c.cell), c.want) << c.make << " " << c.cell;
  }
  EXPECT_EQ(errors_text(), "");
}

TEST_F(MediaTest, WritingAndReadingAgainKeepsThePicture) {
  ASSERT_TRUE(write_png(s.folder() + "p.png", test_picture(8, 6)));
  void *box = box_with("img = zek.new('zek.image')\nimg:read('p.png')\n"
                       "m = zek.matrix(4, 'char', 1, 1)\nimg:matrixcalc({}, m)\n");
  std::string out = s.folder() + "out.png", jpg = s.folder() + "out.jpg";
  ASSERT_EQ(box_run(box, "img:write('" + out + "')\nimg:write('" + jpg + "', m)"), "");
  image again;
  ASSERT_TRUE(read_png(out, &again));
  EXPECT_EQ(compare_images(again, test_picture(8, 6), 0).describe(), "same") << "PNG is lossless, rows turned back";
  // JPEG: the same picture within its loss, read back through the JPEG decoder.
  ASSERT_EQ(box_run(box, "img2 = zek.new('zek.image')\nimg2:read('" + jpg + "')\n"
                                                                            "m2 = zek.matrix(3, 'char', 1, 1)\nimg2:matrixcalc({}, m2)"),
            "");
  EXPECT_EQ(box_eval(box, "{m2.dim[1], m2.dim[2]}"), "{8,6}");
  ASSERT_EQ(box_run(box, "worst = 0\n"
                         "for y = 0, 5 do for x = 0, 7 do local a, b = m:getcell(x, y), m2:getcell(x, y)\n"
                         "  for k = 1, 3 do worst = math.max(worst, math.abs(a[k] - b[k])) end end end"),
            "");
  EXPECT_LE(std::stoi(box_eval(box, "worst")), 24) << "JPEG keeps the picture near";
  // A float matrix written: 0..1 becomes 0..255, values beyond are clamped.
  ASSERT_EQ(box_run(box, "f = zek.matrix(1, 'float32', 2, 1)\nf:setcell(0, 0, 0.5)\nf:setcell(1, 0, 7)\n"
                         "img:write('" +
                             s.folder() + "f.png', f)"),
            "");
  image grey;
  ASSERT_TRUE(read_png(s.folder() + "f.png", &grey));
  ASSERT_EQ(grey.width, 2);
  EXPECT_EQ((int)grey.at(0, 0)[0], 128);
  EXPECT_EQ((int)grey.at(1, 0)[1], 255);
  EXPECT_EQ(errors_text(), "");
}

TEST_F(MediaTest, DimScalesAPictureAsItLoads) {
  ASSERT_TRUE(write_png(s.folder() + "p.png", test_picture(16, 8)));
  void *box = box_with("img = zek.new('zek.image')\nimg.dim = {4, 2}\nimg:read('p.png')\n"
                       "m = zek.matrix(4, 'char', 1, 1)\nimg:matrixcalc({}, m)\n");
  EXPECT_EQ(box_eval(box, "{img.width, img.height, m.dim[1], m.dim[2]}"), "{4,2,4,2}");
  // Each pixel averages a 4 x 4 block: red of x = 0..3 is 0..48, about 24.
  EXPECT_NEAR(std::stod(box_eval(box, "m:getcell(0, 0)[1]")), 24, 3);
  EXPECT_EQ(errors_text(), "");
}

// 16 bits a sample: float matrices get every one of them, char ones the nearest byte; grey
// files and scaling keep the precision too.
TEST_F(MediaTest, SixteenBitPngsKeepTheirPrecisionInFloatMatrices) {
  const int w = 5, h = 3;
  auto sample = [](int x, int y, int k) { return (uint16_t)(1000 * x + 12345 * y + 333 * k + 7); };
  struct {
    const char *name;
    png_uint_32 format;
    int channels;
  } files[] = {{"rgb16.png", PNG_FORMAT_LINEAR_RGB, 3}, {"grey16.png", PNG_FORMAT_LINEAR_Y, 1}};
  for (const auto &f : files) {
    std::vector<uint16_t> px((size_t)w * h * f.channels);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int k = 0; k < f.channels; k++) px[((size_t)y * w + x) * f.channels + k] = sample(x, y, k);
    png_image out;
    std::memset(&out, 0, sizeof out);
    out.version = PNG_IMAGE_VERSION;
    out.width = w;
    out.height = h;
    out.format = f.format;
    ASSERT_TRUE(png_image_write_to_file(&out, (s.folder() + f.name).c_str(), 0, px.data(), 0, nullptr)) << out.message;
  }
  void *box = box_with("img = zek.new('zek.image')\nimg:read('rgb16.png')\n"
                       "m = zek.matrix(4, 'float64', 1, 1)\nimg:matrixcalc({}, m)\n"
                       "c = zek.matrix(4, 'char', 1, 1)\nimg:matrixcalc({}, c)\n");
  ASSERT_EQ(errors_text(), "");
  // Row 0 is the file's last (y = 2).
  for (int x = 0; x < w; x++)
    for (int y = 0; y < h; y++) {
      std::string cell = std::to_string(x) + ", " + std::to_string(h - 1 - y);
      for (int k = 0; k < 3; k++) {
        std::string at = "m:getcell(" + cell + ")[" + std::to_string(k + 1) + "]";
        EXPECT_NEAR(std::stod(box_eval(box, at + " * 65535")), sample(x, y, k), 0.01) << f_at(x, y, k); // 9 digits printed
        EXPECT_EQ(std::stoi(box_eval(box, "c:getcell(" + cell + ")[" + std::to_string(k + 1) + "]")),
                  (sample(x, y, k) + 128) / 257)
            << f_at(x, y, k);
      }
      EXPECT_EQ(box_eval(box, "m:getcell(" + cell + ")[4]"), "1") << "no alpha in the file: opaque";
    }
  // float32 keeps 16 bits too; grey files come out grey on every plane.
  ASSERT_EQ(box_run(box, "img:read('grey16.png')\nf = zek.matrix(3, 'float32', 1, 1)\nimg:matrixcalc({}, f)"), "");
  for (int k = 1; k <= 3; k++)
    EXPECT_NEAR(std::stod(box_eval(box, "f:getcell(4, 0)[" + std::to_string(k) + "] * 65535")), sample(4, 2, 0),
                0.01)
        << k;
  // Scaled as it loads: the average of 16-bit samples, finer than a byte's step.
  ASSERT_EQ(box_run(box, "img.dim = {1, 1}\nimg:read('grey16.png')\nimg:matrixcalc({}, f)"), "");
  double mean = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) mean += sample(x, y, 0) / double(w * h);
  EXPECT_NEAR(std::stod(box_eval(box, "f:getcell(0, 0)[1] * 65535")), mean, 40);
  EXPECT_EQ(errors_text(), "");
}

// Bad files: each posts one error naming the file, and the picture held, its size and the
// output matrix stay as they were.
TEST_F(MediaTest, BadPictureFilesAreReportedAndChangeNothing) {
  ASSERT_TRUE(write_png(s.folder() + "good.png", test_picture(8, 6)));
  std::string png = bytes_of(s.folder() + "good.png");
  // A PNG that says it is 100000 x 100000, with a good header checksum.
  std::string huge = png.substr(0, 33);
  for (int i = 0; i < 2; i++) {
    unsigned v = 100000;
    for (int k = 0; k < 4; k++) huge[16 + 4 * i + k] = (char)(v >> (24 - 8 * k));
  }
  unsigned crc = 0xffffffffu;
  for (size_t i = 12; i < 29; i++) {
    crc ^= (unsigned char)huge[i];
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  crc ^= 0xffffffffu;
  for (int k = 0; k < 4; k++) huge[29 + k] = (char)(crc >> (24 - 8 * k));
  huge += png.substr(33);
  std::string flipped = png;
  flipped[png.size() - 20] ^= 0x5a; // inside the image data
  struct {
    const char *name;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"text.png", "-- not a picture at all\n", "not a picture"},
      {"empty.png", "", "not a picture"},
      {"cut.png", png.substr(0, png.size() / 2), ""},
      {"header.png", png.substr(0, 20), ""},
      {"flipped.png", flipped, ""},
      {"huge.png", huge, "too big"},
  };
  void *box = box_with("img = zek.new('zek.image')\nimg:read('good.png')\n"
                       "m = zek.matrix(4, 'char', 1, 1)\nimg:matrixcalc({}, m)\n");
  ASSERT_EQ(errors_text(), "");
  for (const auto &c : cases) {
    put_bytes(s.folder() + c.name, c.bytes);
    s.clear_console();
    ASSERT_EQ(box_run(box, std::string("img:read('") + c.name + "')\nimg:matrixcalc({}, m)"), "") << c.name;
    std::vector<std::string> errors = s.errors();
    ASSERT_EQ(errors.size(), 1u) << c.name << "\n"
                                 << errors_text();
    EXPECT_NE(errors[0].find(std::string("zek.image: ") + c.name + ": "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    EXPECT_EQ(box_eval(box, "{img.width, img.height, m.dim[1], m.dim[2]}"), "{8,6,8,6}") << c.name;
    EXPECT_EQ(box_eval(box, "m:getcell(1, 5)"), "{16,0,128,254}") << c.name;
  }
  s.clear_console();
  ASSERT_EQ(box_run(box, "img:read('nothere.png')"), "");
  EXPECT_EQ(errors_text(), "zek.image: nothere.png: no such file along the search path\n");
}

TEST_F(MediaTest, AFailedWriteLeavesTheOldFileAsItWas) {
  ASSERT_TRUE(write_png(s.folder() + "p.png", test_picture(4, 4)));
  put_bytes(s.folder() + "keep.bmp", "old");
  mkdir((s.folder() + "sub.png").c_str(), 0700);
  void *box = box_with("img = zek.new('zek.image')\n");
  struct {
    std::string code, error;
  } cases[] = {
      {"img:write('" + s.folder() + "x.png')", "nothing to write"},
      {"img:read('p.png') img:write('" + s.folder() + "keep.bmp')", "cannot write .bmp files (png, jpg)"},
      {"img:write('" + s.folder() + "sub.png')", "a folder, not a file"},
      {"img:write('" + s.folder() + "noending')", "a picture's file name ends in .png, .jpg or .jpeg"},
      {"img:write('" + s.folder() + "no/such/x.png')", "No such file"},
      {"img:write('" + s.folder() + "y.png', 'nomatrix')", "nomatrix is not a matrix"},
      {"img:write('" + s.folder() + "y.png', zek.matrix(4, 'char', 2, 2, 2))", "1 or 2 dimensions"},
  };
  for (const auto &c : cases) {
    s.clear_console();
    ASSERT_EQ(box_run(box, c.code), "") << c.code;
    std::string errors = errors_text();
    EXPECT_NE(errors.find(c.error), std::string::npos) << c.code << "\n"
                                                       << errors;
  }
  EXPECT_EQ(bytes_of(s.folder() + "keep.bmp"), "old");
  struct stat st {};
  EXPECT_NE(stat((s.folder() + "x.png").c_str(), &st), 0);
  // No temporary file is left beside a target.
  std::string listing;
  for (const char *f : {".x.png", ".keep.bmp", ".y.png"}) {
    std::string cmd = "ls -a " + quote(s.folder()) + " | grep -c '^" + f + "' >/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0) << f;
  }
}

// The box reads, sends its matrix on, and writes what comes in.
TEST_F(MediaTest, TheImageBoxSendsItsMatrix) {
  ASSERT_TRUE(write_png(s.folder() + "p.png", test_picture(3, 2)));
  void *box = s.make_box("zek.image");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(s.send(box, "read p.png"));
  std::vector<outlet_message> out = s.messages(box);
  ASSERT_EQ(out.size(), 1u) << s.console_text();
  EXPECT_EQ(out[0].selector, "zek_matrix");
  void *m = zek_object_findregistered(gensym(out[0].symbol(0).c_str()));
  ASSERT_NE(m, nullptr);
  t_zek_matrix_info info;
  ASSERT_EQ((t_tavo_err)(intptr_t)zek_object_method(m, "getinfo", &info), TAVO_ERR_NONE);
  EXPECT_EQ(info.dim[0], 3);
  EXPECT_EQ(info.dim[1], 2);
  ASSERT_TRUE(s.send(box, "write " + s.folder() + "again.png"));
  image again;
  ASSERT_TRUE(read_png(s.folder() + "again.png", &again));
  EXPECT_EQ(compare_images(again, test_picture(3, 2), 0).describe(), "same");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// ---- movies --------------------------------------------------------------------------------

// The clip's frame n as its colour code.
const char *frame_code = "function code(m) local c = m:getcell(8, 8)\n"
                         "  return math.floor((c[1] - 16) / 32 + 0.5) + 8 * math.floor((c[2] - 16) / 32 + 0.5) end\n";

TEST_F(MediaTest, AMovieSaysWhatItIsAndSeeksToTheExactFrame) {
  ASSERT_TRUE(clip_made_) << "tavo-run could not make the test movie";
  void *box = box_with(std::string(frame_code) + "mov = zek.new('zek.movie')\nmov:read('" + clip() + "')\n" +
                       "mov:stop()\nm = zek.matrix(4, 'char', 1, 1)\n"
                       "function at(n) mov.frame = n mov:matrixcalc({}, m) return {mov.frame, code(m)} end\n");
  ASSERT_EQ(errors_text(), "");
  EXPECT_EQ(box_eval(box, "{mov.framecount, mov.fps, mov.duration, mov.width, mov.height, mov.playing}"),
            "{40,30,1.33333337,64,48,0}");
  // Forward, far forward, back, to the end and back to the start: each exactly.
  for (int n : {0, 1, 2, 17, 39, 3, 38, 0, 25, 24}) {
    std::string want = "{"; // (appended: g++ 12 warns falsely of "literal" + string)
    want += std::to_string(n) + "," + std::to_string(n) + "}";
    std::string call = "at(";
    call += std::to_string(n) + ")";
    EXPECT_EQ(box_eval(box, call), want) << "frame " << n;
  }
  EXPECT_EQ(box_eval(box, "{m.dim[1], m.dim[2], m.planecount, m.type}"), "{64,48,4,\"char\"}");
  // Outside the movie: an error, and the frame shown stays.
  struct {
    const char *code, *error;
  } bad[] = {
      {"mov.frame = -1", "zek.movie: frame -1 is outside the movie (0 to 39)"},
      {"mov.frame = 40", "zek.movie: frame 40 is outside the movie (0 to 39)"},
      {"mov.position = -0.5", "zek.movie: position -0.5 is outside the movie (0 to 1.33333 seconds)"},
      {"mov.position = 2", "zek.movie: position 2 is outside the movie (0 to 1.33333 seconds)"},
      {"mov.frame = 'x'", "zek.movie: frame takes a number"},
  };
  for (const auto &b : bad) {
    s.clear_console();
    ASSERT_EQ(box_run(box, b.code), "") << b.code;
    EXPECT_EQ(errors_text(), std::string(b.error) + "\n") << b.code;
    EXPECT_EQ(box_eval(box, "{mov.frame, (function() mov:matrixcalc({}, m) return code(m) end)()}"), "{24,24}")
        << b.code;
  }
  s.clear_console();
  ASSERT_EQ(box_run(box, "mov.position = 1.0\nmov:matrixcalc({}, m)"), "");
  EXPECT_EQ(box_eval(box, "{mov.frame, code(m)}"), "{30,30}");
  EXPECT_EQ(errors_text(), "");
}

// Playing follows the context's clock: frames due at its times, backwards, looping, held.
TEST_F(MediaTest, PlayingFollowsTheContextsClock) {
  ASSERT_TRUE(clip_made_);
  void *box = box_with(std::string(frame_code) + "mov = zek.new('zek.movie')\nmov.context = 'mctx'\n"
                                                 "m = zek.matrix(4, 'char', 1, 1)\n"
                                                 "function shown() mov:matrixcalc({}, m) return code(m) end\n");
  // The clock of mctx is the time of its latest pass: passes make it move, 1/120 s each, so
  // the frames due are exact whatever the machine's load.
  ctx_->set_step(1.0 / 120);
  auto pass_until = [&](double t) {
    while (ctx_->time() < t) ctx_->render();
  };
  ASSERT_EQ(box_run(box, "mov:read('" + clip() + "')\nt0 = zek.findregistered('mctx').time"), "");
  double t0 = std::stod(box_eval(box, "t0"));
  pass_until(t0 + 0.2);
  double due = (ctx_->time() - t0) * clip_fps;
  int got = std::stoi(box_eval(box, "shown()"));
  EXPECT_EQ(got, (int)std::floor(due + 1e-6)) << "due " << due;
  EXPECT_EQ(box_eval(box, "mov.frame"), std::to_string(got));
  // Held: stop keeps the frame whatever the clock does.
  ASSERT_EQ(box_run(box, "mov:stop()\nheld = shown()"), "");
  pass_until(ctx_->time() + 0.1);
  EXPECT_EQ(box_eval(box, "shown() == held"), "true");
  // Backwards from frame 5 at rate -1, and the loop to the end.
  ASSERT_EQ(box_run(box, "mov.frame = 5\nmov.rate = -1\nmov:play()\nt1 = zek.findregistered('mctx').time"), "");
  double t1 = std::stod(box_eval(box, "t1"));
  pass_until(t1 + 0.1);
  double back = 5 - (ctx_->time() - t1) * clip_fps;
  int want = (int)std::floor(back + 1e-6);
  want = ((want % clip_frames) + clip_frames) % clip_frames;
  EXPECT_EQ(std::stoi(box_eval(box, "shown()")), want) << "position " << back;
  pass_until(t1 + 0.3); // past frame 0: loops to the end
  back = 5 - (ctx_->time() - t1) * clip_fps;
  want = (((int)std::floor(back + 1e-6) % clip_frames) + clip_frames) % clip_frames;
  EXPECT_EQ(std::stoi(box_eval(box, "shown()")), want) << "position " << back;
  // Without loop, it stops at the end.
  ASSERT_EQ(box_run(box, "mov.loop = 0\nmov.rate = 4\nmov.frame = 30\nmov:play()"), "");
  pass_until(ctx_->time() + 0.2);
  EXPECT_EQ(box_eval(box, "{shown(), mov.playing}"), "{39,0}");
  EXPECT_EQ(errors_text(), "");
}

// A headless run's clock steps 1/fps a frame: at the movie's own rate frame n of the run
// shows the movie's frame n - 1, at twice the rate each frame twice, the same on every run.
TEST_F(MediaTest, OfflineRunsPlayTheMovieFrameForFrame) {
  ASSERT_TRUE(clip_made_);
  std::string script = s.write_file("play.lua", std::string(frame_code) +
                                                    "mov = zek.new('zek.movie')\nmov:read('" + clip() + "')\n"
                                                                                                        "m = zek.matrix(4, 'char', 1, 1)\nseen = {}\n"
                                                                                                        "function draw() mov:matrixcalc({}, m)\n"
                                                                                                        "  seen[#seen + 1] = mov.frame .. '=' .. code(m) end\n"
                                                                                                        "function closebang() print(table.concat(seen, ' ')) end\n");
  auto run = [&](const char *fps, int frames) {
    std::string log = s.folder() + "play.log";
    std::string cmd = quote(std::string(ZEK_BINARY_DIR) + "/tavo-run") + " --no-stdin -s 8x8 --fps " + fps + " -n " +
                      std::to_string(frames) + " " + quote(script) + " >" + quote(log) + " 2>&1 </dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(log);
    return read_file(log);
  };
  std::string once = run("30", 6);
  EXPECT_EQ(once, "0=0 1=1 2=2 3=3 4=4 5=5\n");
  EXPECT_EQ(run("60", 6), "0=0 0=0 1=1 1=1 2=2 2=2\n");
  // Past the end it loops to the start.
  std::string long_run = run("30", 42);
  EXPECT_NE(long_run.find("38=38 39=39 0=0 1=1\n"), std::string::npos) << long_run;
  EXPECT_EQ(run("30", 6), once);
}

// Backwards an offline run meets every frame once, last first, through the groups of
// pictures and round the loop.
TEST_F(MediaTest, PlayingBackwardsGivesEveryFrameInReverse) {
  ASSERT_TRUE(clip_made_);
  std::string script = s.write_file(
      "back.lua", "mov = zek.new('zek.movie')\nmov:read('" + long_clip() +
                      "')\nmov.frame = 20\nmov.rate = -1\n"
                      "m = zek.matrix(4, 'char', 1, 1)\nseen = {}\n"
                      "function draw() mov:matrixcalc({}, m) local c = m:getcell(6, 6)\n"
                      "  seen[#seen + 1] = mov.frame .. '=' .. c[1] .. ',' .. c[2] .. ',' .. c[3] end\n"
                      "function closebang() print(table.concat(seen, ' ')) end\n");
  const int frames = long_frames + 30;
  std::string log = s.folder() + "back.log";
  std::string cmd = quote(std::string(ZEK_BINARY_DIR) + "/tavo-run") + " --no-stdin -s 8x8 --fps " +
                    std::to_string(clip_fps) + " -n " + std::to_string(frames) + " " + quote(script) + " >" +
                    quote(log) + " 2>&1 </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(log);
  std::istringstream words(read_file(log));
  std::string word;
  std::vector<int> shown, codes;
  while (words >> word) {
    int f = -1, r = -1, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(word.c_str(), "%d=%d,%d,%d", &f, &r, &g, &b), 4) << word;
    uint8_t rgba[3] = {(uint8_t)r, (uint8_t)g, (uint8_t)b};
    shown.push_back(f);
    codes.push_back(long_code(rgba));
  }
  ASSERT_EQ(shown.size(), (size_t)frames);
  for (int i = 0; i < frames; i++) {
    int want = ((20 - i) % long_frames + long_frames) % long_frames;
    ASSERT_EQ(shown[i], want) << "run frame " << i;
    ASSERT_EQ(codes[i], want) << "run frame " << i << ": the picture of another frame";
  }
}

// The feed decodes each frame of a stretch once going backwards, not once for every frame
// from its group's key frame, and follows a turn of direction at once.
TEST_F(MediaTest, TheFeedDecodesAGroupOnceGoingBackwards) {
  ASSERT_TRUE(clip_made_);
  struct {
    int64_t from, to;
    bool loop;
  } runs[] = {
      {long_frames - 1, 0, false}, // the whole movie, three groups
      {10, -25, true},             // round the loop's start to its end
  };
  for (const auto &r : runs) {
    tavo::objects::movie_feed feed;
    std::string why;
    ASSERT_TRUE(feed.open(long_clip(), 0, 0, r.loop, &why)) << why;
    bool waited = false;
    for (int64_t i = r.from; i >= r.to; i--) {
      const tavo::objects::picture *p = feed.frame(i, -1, r.loop, &waited, &why);
      ASSERT_NE(p, nullptr) << why;
      int want = (int)(((i % long_frames) + long_frames) % long_frames);
      ASSERT_EQ(long_code(&p->pixels[(6 * (size_t)p->width + 6) * 4]), want) << "frame " << i;
    }
    int64_t given = r.from - r.to + 1;
    // Seeking to each frame's key frame would decode about 30 for each here.
    EXPECT_LE(feed.decoded(), 3 * given + (int64_t)feed.depth() + 60) << "from " << r.from;
    // Turning round: forwards from where it stands.
    for (int64_t i = r.to; i < r.to + 5; i++) {
      const tavo::objects::picture *p = feed.frame(i, 1, r.loop, &waited, &why);
      ASSERT_NE(p, nullptr) << why;
      EXPECT_EQ(long_code(&p->pixels[(6 * (size_t)p->width + 6) * 4]),
                (int)(((i % long_frames) + long_frames) % long_frames));
    }
  }
}

// dim takes effect at the next frame put out, playing or held, and 0 0 gives the movie's size.
TEST_F(MediaTest, AMoviesDimAppliesAtTheNextFrame) {
  ASSERT_TRUE(clip_made_);
  void *box = box_with(std::string(frame_code) + "mov = zek.new('zek.movie')\nmov:read('" + clip() + "')\n" +
                       "mov:stop()\nmov.frame = 12\nm = zek.matrix(4, 'char', 1, 1)\nmov:matrixcalc({}, m)\n");
  ASSERT_EQ(errors_text(), "");
  struct {
    const char *dim, *want;
  } cases[] = {
      {"{32, 24}", "{32,24,32,24,12}"},
      {"{20, 40}", "{20,40,20,40,12}"},
      {"{0, 0}", "{64,48,64,48,12}"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(box_run(box, std::string("mov.dim = ") + c.dim + "\nmov:matrixcalc({}, m)"), "") << c.dim;
    // code() reads cell (8, 8): every size here has it, and a flat frame scales to itself.
    EXPECT_EQ(box_eval(box, "{mov.width, mov.height, m.dim[1], m.dim[2], code(m)}"), c.want) << c.dim;
  }
  s.clear_console();
  ASSERT_EQ(box_run(box, "mov.dim = {-3, 4}\nmov.dim = {16, 0}"), "");
  EXPECT_EQ(errors_text(), "zek.movie: dim takes two sizes from 0 to 32768\nzek.movie: dim 16 0 is no picture size\n");
  EXPECT_EQ(box_eval(box, "{mov.width, mov.height}"), "{64,48}");
}

TEST_F(MediaTest, BadMovieFilesAreReportedAndKeepTheMovie) {
  ASSERT_TRUE(clip_made_);
  std::string mp4 = bytes_of(clip());
  // A sound with no pictures: one second of silence as a WAV file.
  std::string wav = "RIFF____WAVEfmt ";
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; };
  wav += u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16) + "data" + u32(16000) +
         std::string(16000, '\0');
  wav.replace(4, 4, u32((uint32_t)wav.size() - 8));
  struct {
    const char *name;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"text.mp4", "not a movie\n", "not a movie"},
      {"empty.mp4", "", "not a movie"},
      {"head.mp4", mp4.substr(0, 40), "not a movie"},
      {"sound.wav", wav, "the file has no pictures"},
  };
  void *box = box_with(std::string(frame_code) + "mov = zek.new('zek.movie')\nmov:read('" + clip() + "')\n" +
                       "mov:stop()\nmov.frame = 7\nm = zek.matrix(4, 'char', 1, 1)\nmov:matrixcalc({}, m)\n");
  ASSERT_EQ(errors_text(), "");
  for (const auto &c : cases) {
    put_bytes(s.folder() + c.name, c.bytes);
    s.clear_console();
    ASSERT_EQ(box_run(box, std::string("mov:read('") + c.name + "')\nmov:matrixcalc({}, m)"), "") << c.name;
    std::vector<std::string> errors = s.errors();
    ASSERT_EQ(errors.size(), 1u) << c.name << "\n"
                                 << errors_text();
    EXPECT_NE(errors[0].find(std::string("zek.movie: ") + c.name + ": "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    EXPECT_EQ(box_eval(box, "{mov.framecount, mov.frame, code(m)}"), "{40,7,7}") << c.name;
  }
  s.clear_console();
  ASSERT_EQ(box_run(box, "fresh = zek.new('zek.movie')\nfresh:matrixcalc({}, m)\nfresh:play()"), "");
  EXPECT_EQ(errors_text(), "zek.movie: matrix_calc: no movie is open (read a file first)\n"
                           "zek.movie: play: no movie is open (read a file first)\n");
}

// Movies freed with their proxies stop their threads: a hundred and twenty come and go.
TEST_F(MediaTest, MoviesComeAndGoWithTheirThreads) {
  ASSERT_TRUE(clip_made_);
  // The first movie of the process sets its class up (its attributes are host objects too).
  s.free_box(box_with("zek.new('zek.movie')\ncollectgarbage()\n"));
  size_t live = s.live_objects();
  void *box = box_with("m = zek.matrix(4, 'char', 1, 1)\n"
                       "for i = 1, 120 do local mov = zek.new('zek.movie') mov:read('" +
                       clip() + "')\n"
                                "  if i % 3 == 0 then mov:matrixcalc({}, m) end mov = nil\n"
                                "  if i % 40 == 0 then collectgarbage() end end\ncollectgarbage()\n");
  EXPECT_EQ(errors_text(), "");
  s.free_box(box);
  EXPECT_EQ(s.live_objects(), live);
}

// ---- damaged files, fuzzed in forked children ------------------------------------------------

// Files cut at many places and with bytes flipped, each read in its own child: every one
// ends in a picture or an error, never a crash, a stall or a sanitizer report.
TEST_F(MediaTest, DamagedFilesNeverCrashTheReader) {
  ASSERT_TRUE(clip_made_);
  ASSERT_TRUE(write_png(s.folder() + "p.png", test_picture(40, 30)));
  box_with("img = zek.new('zek.image')\nimg:read('p.png')\nimg:write('" + s.folder() + "p.jpg')\n");
  ASSERT_EQ(errors_text(), "");
  const char *env = std::getenv("ZEK_MEDIA_FUZZ");
  const size_t per_file = env ? (size_t)std::atol(env) : 12;
  struct source {
    std::string bytes;
    const char *ext, *cls;
  };
  std::vector<source> sources = {{bytes_of(s.folder() + "p.png"), "png", "zek.image"},
                                 {bytes_of(s.folder() + "p.jpg"), "jpg", "zek.image"},
                                 {bytes_of(clip()), "mp4", "zek.movie"}};
  struct damaged {
    std::string name, cls;
  };
  std::vector<damaged> files;
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const source &src : sources) {
    for (size_t i = 0; i < per_file; i++) {
      std::string b = src.bytes;
      if (i % 2 == 0) {
        b = b.substr(0, (size_t)next() % b.size()); // cut
      } else {
        for (int k = 0; k < 1 + (int)(next() % 8); k++) b[next() % b.size()] ^= (char)(1 + next() % 255);
      }
      std::string name = "d";
      name += std::to_string(files.size()) + "." + src.ext;
      put_bytes(s.folder() + name, b);
      files.push_back({name, src.cls});
    }
  }
  // Each file in a tavo-run of its own: a fresh process, so a crash names its file and the
  // sanitizers check every reader's run to its end.
  run_forked(
      files.size(),
      [&](size_t i, int fd) {
        const damaged &d = files[i];
        std::string script = s.folder() + "run_" + std::to_string(i) + ".lua";
        put_bytes(script, "local o = zek.new('" + d.cls + "')\no:read('" + s.folder() + d.name + "')\n" +
                              "local m = zek.matrix(4, 'char', 1, 1)\n"
                              "if (o.width or 0) > 0 then o:matrixcalc({}, m) end\n"
                              "if (o.framecount or 0) > 1 then o.frame = o.framecount - 1 o:matrixcalc({}, m)\n"
                              "  o.frame = 0 o:matrixcalc({}, m) end\nfunction draw() end\n");
        // The child becomes tavo-run: its exit status and its output are the job's, and a
        // sanitizer's report ends it with a failure status.
        std::string program = std::string(ZEK_BINARY_DIR) + "/tavo-run";
        dup2(fd, 1);
        dup2(fd, 2);
        execl(program.c_str(), program.c_str(), "--no-stdin", "-s", "8x8", script.c_str(), (char *)nullptr);
        return 127;
      },
      [&](size_t i) { return files[i].name; }, std::chrono::seconds(120));
}

} // namespace
