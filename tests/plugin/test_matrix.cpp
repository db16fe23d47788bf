// test_matrix.cpp: matrices from scripts: zek.matrix and its rows, matrixcalc, zek.domatrix and
// zek.submatrix views, through scripts in zek.gl.lua boxes.
#include "support/script_state.h"
#include "support/session.h"
#include "video/render_context.h"
#include "host/zek_matrix.h"

#include <string>
#include <vector>

namespace {

// say(...) posts its values on one line: numbers with 10 significant digits, strings quoted,
// tables as {a,b} (holes as nil).
const std::string prelude = lua_show_function(10) + R"(function say(...)
  local t = {}
  for i = 1, select('#', ...) do t[i] = show((select(i, ...))) end
  print(table.concat(t, " "))
end
-- pcall without the error's position
function try(...)
  local ok, e = pcall(...)
  if ok then return ok end
  return ok, (string.gsub(tostring(e), '^[^:]*:%d+: ', ''))
end
)";

// One row of a test table. A case passes only on an exact match: each call of say or print in the
// body adds one entry to posts, and an empty errors list demands that the console stayed free of
// errors. The code pointer is not owned, so the string behind it must outlive the run of the case.
struct script_case {
  const char *what;
  const char *code;                // the body of go()
  std::vector<std::string> posts;  // what it says
  std::vector<std::string> errors; // console errors, in order
};

// Turns script snippets into tests. A body is wrapped in a global function go(), which runs when
// the box gets the message "call go", not while the script loads. Loading and running are
// therefore separate steps, and a test can do things in between, such as clear the console or note
// a count of objects.
class MatrixScripts : public SessionTest {
protected:
  // A box whose script defines go() with the given body (and whatever else is given).
  void *box_with(const std::string &body, const std::string &more = "") {
    // The extra code stands at the top level before go(), so it runs while the script loads, and
    // functions defined there share their globals with the body. A body can therefore leave m or
    // sub in a global for a later message to another function.
    void *box = s.make_script_box(prelude + more + "\nfunction go()\n" + body + "\nend\n");
    // Drops what loading wrote to the console, so that the posts and errors a test reads begin
    // with its first message.
    s.clear_console();
    return box;
  }
  // Runs go() in a fresh box; its posts and errors.
  void check(const script_case &c) {
    void *box = box_with(c.code);
    if (!box) return;
    s.send(box, "call go");
    // EXPECT and not ASSERT: after a mismatch in the posts the errors are still compared, the box
    // is still freed and the caller's loop goes on to its next case.
    EXPECT_EQ(s.posts(), c.posts) << c.what;
    EXPECT_EQ(s.errors(), c.errors) << c.what;
    s.free_box(box);
  }
};

// Fixes the layout of a row table. With p planes, plane k of cell x is element x * p + k + 1:
// setcell(1, 0, 10, 11, 12, 13) on 4 planes puts 10 at element 5 of row 0. A table that is
// assigned is copied element by element from the start of the row, ending at the shorter of table
// and row, so neither the rest of the row nor the next row changes.
TEST_F(MatrixScripts, RowsReadAndWriteCellThenPlane) {
  // With more than two dimensions the row number counts dimension 1 fastest: in the 2 x 3 x 2
  // matrix, cell (x, y, z) lies in row y + 3 * z. So m[4] is y = 1, z = 1, which getcell(0, 1, 1)
  // confirms with 7, and m[6] is past the last of the 6 rows. Values stored as char wrap, 300
  // becoming 300 - 256 = 44, and fractional keys lose their fraction, so m[1.2] is row 1.
  const std::vector<script_case> cases = {
      {"a row is its cells' planes, cell by cell",
       "m = zek.matrix(4, 'char', 2, 2) m:setcell(1, 0, 10, 11, 12, 13) m:setcell(0, 1, 1, 2, 3, 4)\n"
       "say(m[0]) say(m[1], m[2], m[-1])",
       {"{0,0,0,0,10,11,12,13}", "{1,2,3,4,0,0,0,0} nil nil"},
       {}},
      {"a short table writes its elements and keeps the rest",
       "m = zek.matrix(4, 'char', 2, 2) m[1] = {9, 9, 9, 9, 9, 9, 9, 9} m[1] = {1, 2, 3} say(m[1], m[0])",
       {"{1,2,3,9,9,9,9,9} {0,0,0,0,0,0,0,0}"},
       {}},
      {"a long table writes only the row",
       "m = zek.matrix(1, 'char', 2, 2) m[0] = {1, 2, 3, 4, 5} say(m[0], m[1])",
       {"{1,2} {0,0}"},
       {}},
      {"char keeps the low 8 bits",
       "m = zek.matrix(4, 'char', 2, 2) m[0] = {300, -1, 511, '7'} say(m[0])",
       {"{44,255,255,7,0,0,0,0}"},
       {}},
      {"rows out of range read nil and write nothing",
       "m = zek.matrix(1, 'char', 2, 2) m[2] = {5} m[-1] = {5} m[2.5] = {5} say(m[0], m[1], m[2.5], m[-0.5 - 1])",
       {"{0,0} {0,0} nil nil"},
       {}},
      {"rows of a matrix of three dimensions run through every slice, dimension 2 first",
       "m = zek.matrix(1, 'char', 2, 3, 2) m:setcell(1, 2, 1, 9) m[4] = {7, 8}\n"
       "say(m[5], m[4], m:getcell(0, 1, 1), m:getcell(0, 1, 0), m[6], #m[3])",
       {"{0,9} {7,8} 7 0 nil 2"},
       {}},
      {"a matrix of one dimension is one row",
       "m = zek.matrix(1, 'long', 3) m[0] = {1, 2, 3} say(m[0], m[1])",
       {"{1,2,3} nil"},
       {}},
      {"a numeric string is a row, other keys are attributes",
       "m = zek.matrix(4, 'char', 2, 2) m['1'] = {7} say(m['1'][1], m[' 1 '][1], m.dim, m.planecount, m.type)",
       {"7 7 {2,2} 4 \"char\""},
       {}},
      {"a fraction is a row by lua_tointeger",
       "m = zek.matrix(1, 'char', 2, 2) m[1] = {3} say(m[0.5][1], m[1.2][1])",
       {"0 3"},
       {}},
      {"writing anything but a table is an error",
       "m = zek.matrix(4, 'char', 2, 2) say(try(function() m[0] = 5 end)) say(try(function() m[0] = 'x' end))",
       {"false \" Invalid data vector, must be a table\"", "false \" Invalid data vector, must be a table\""},
       {}},
      {"the row functions check their arguments",
       "m = zek.matrix(4, 'char', 2, 2) local mt = getmetatable(m)\n"
       "say(try(mt.__index, 5, 0)) say(try(mt.__newindex, 5, 0, {})) say(try(mt.__index, m, {}))",
       {"false \" Invalid matrix\"", "false \" Invalid matrix\"",
        "false \" invalid argument 2 to zek.getattribute, must be a string\""},
       {}},
      {"long rows round-trip 32-bit integers",
       "m = zek.matrix(2, 'long', 3, 2) m[1] = {-5, 70000, 2147483647, -2147483648, 3.9, -3.9} say(m[1], m[0])",
       {"{-5,70000,2147483647,-2147483648,3,-3} {0,0,0,0,0,0}"},
       {}},
      {"float32 rows round-trip through 32-bit floats",
       "m = zek.matrix(1, 'float32', 4, 1) m[0] = {0.5, -1.25, 0.1, 1e10} say(m[0])",
       {"{0.5,-1.25,0.1000000015,1e+10}"},
       {}},
      {"float64 rows keep doubles",
       "m = zek.matrix(2, 'float64', 2, 3) m[2] = {0.1, 1e300, -2.5, 1/3} say(m[2], m[1])",
       {"{0.1,1e+300,-2.5,0.3333333333} {0,0,0,0}"},
       {}},
      {"padded rows read and write the right cells",
       "m = zek.matrix(1, 'char', 3, 3) m[0] = {1, 2, 3} m[1] = {4, 5, 6} m[2] = {7, 8, 9}\n"
       "say(m:getcell(0, 1), m:getcell(2, 2), m:getcell(2, 0), m[1])\n"
       "f = zek.matrix(3, 'float32', 5, 2) f[1] = {1, 2, 3, 4, 5, 6} say(f:getcell(0, 1), f:getcell(1, 1), f[0][1])",
       {"4 9 3 {4,5,6}", "{1,2,3} {4,5,6} 0"},
       {}},
      {"every proxy of the class gets row access",
       "a = zek.matrix(1, 'char', 1, 1) b = zek.matrix(1, 'char', 2, 1) b[0] = {8, 9}\n"
       "say(getmetatable(a) == getmetatable(b), b[0])",
       {"true {8,9}"},
       {}},
  };
  for (const script_case &c : cases) check(c);
}

// A constructor that cannot make its matrix returns nil and puts one line on the console; it does
// not raise a Lua error, so the bodies need no try. Dimensions are numbered from 0 in those
// messages: sizes 2, 0 complain about dimension 1.
TEST_F(MatrixScripts, ConstructorAtomsMakeTheMatrixOrNothing) {
  // A matrix of one dimension gives dim as a plain number and not as a table. A row's length is
  // planes times width, so the 8 x 6 matrix of 3 planes has rows of 24. The last case asks for 32
  // planes * 8 bytes * 100000 * 100000 cells, about 2.56e12 bytes, far over the limit named in its
  // error.
  const std::vector<script_case> cases = {
      {"no atoms: 4 planes of char, 1 x 1",
       "m = zek.matrix() say(zek.classname(m), m.planecount, m.type, m.dim, #m[0], m[1])",
       {"\"zek_matrix_wrapper\" 4 \"char\" {1,1} 4 nil"},
       {}},
      {"a name, planes, type and sizes",
       "m = zek.matrix('frame', 3, 'float32', 8, 6) say(m.name, m.planecount, m.type, m.dim, #m[5])",
       {"\"frame\" 3 \"float32\" {8,6} 24"},
       {}},
      {"without a name, a unique one",
       "a, b = zek.matrix(1, 'long', 4), zek.matrix(1, 'long', 4) say(a.name ~= b.name, #a.name > 0, a.dim, #a[0])",
       {"true true 4 4"},
       {}},
      {"a taken name gives nil", "a = zek.matrix('taken') say(zek.matrix('taken', 1, 'char', 2), a.name)", {"nil \"taken\""}, {"zek.matrix: the name taken is taken"}},
      {"an unknown type", "say(zek.matrix(1, 'int8', 2))", {"nil"}, {"zek.matrix: unknown matrix type int8"}},
      {"no planes", "say(zek.matrix(0, 'char', 2))", {"nil"}, {"zek.matrix: planecount 0 is not 1 to 32"}},
      {"too many planes", "say(zek.matrix(33, 'char', 2))", {"nil"}, {"zek.matrix: planecount 33 is not 1 to 32"}},
      {"a size of 0", "say(zek.matrix(1, 'char', 2, 0))", {"nil"}, {"zek.matrix: size 0 of dimension 1 is below 1"}},
      {"a negative size", "say(zek.matrix(1, 'char', -3))", {"nil"}, {"zek.matrix: size -3 of dimension 0 is below 1"}},
      {"a fraction of a plane", "say(zek.matrix(2.5, 'char', 2))", {"nil"}, {"zek.matrix: the plane count must be a whole number"}},
      {"a type that is no word", "say(zek.matrix(1, 5, 2))", {"nil"}, {"zek.matrix: the type must be char, long, float32 or float64"}},
      {"33 dimensions", "local t = {} for i = 1, 33 do t[i] = 1 end say(zek.matrix(1, 'char', t))", {"nil"}, {"zek.matrix: 33 dimensions, at most 32"}},
      {"too big to allocate", "say(zek.matrix(32, 'float64', 100000, 100000))", {"nil"}, {"zek.matrix: a matrix of that size is too big to allocate (more than 1073741824 bytes)"}},
  };
  for (const script_case &c : cases) check(c);
}

// Inputs and outputs may each be a matrix, a name or a list of both. Entries that name no matrix
// are reported and dropped first, and only then are the remaining ones counted against what the
// operator takes. That is why {a, 5, 'nosuch', b} still adds a and b to {11,22}, while an unknown
// output name ends in a complaint about 0 outputs.
TEST_F(MatrixScripts, MatrixcalcRunsOperatorsOnListsOfMatrices) {
  // The output c differs from a and b in both type and size. An operator that runs turns it into a
  // long matrix of {2,1}, so a c.dim that still reads 5 shows that nothing was written.
  const std::string abc = "a = zek.matrix(1, 'long', 2, 1) b = zek.matrix(1, 'long', 2, 1) c = zek.matrix(1, 'char', 5)\n"
                          "a[0] = {10, 20} b[0] = {1, 2} op = zek.new('zek.op')\n";
  // Two cases depend on inputs being read before outputs are touched. View v of o covers
  // {200,300}; adding {10,20} gives {210,320}, though o itself shrinks to {2,1} in the same call.
  // In the other, w is cells 0 and 1 of m and v is cells 1 and 2: copying {1,2} gives {1,1,2},
  // where a plain left-to-right copy in place would read its own output and give {1,1,1}.
  const std::vector<script_case> cases = {
      {"two inputs and one output", "op.op = '-' op:matrixcalc({a, b}, {c}) say(c.type, c.dim, c[0])", {"\"long\" {2,1} {9,18}"}, {}},
      {"names stand for matrices", "op.op = '*' op:matrixcalc({a.name, b}, c.name) say(c[0])", {"{10,40}"}, {}},
      {"one input with val", "op.val = {5} op:matrixcalc(a, c) say(c[0])", {"{15,25}"}, {}},
      {"an unknown name leaves the output list empty", "op:matrixcalc(a, 'nosuchname') say(c.dim)", {"5"}, {"invalid matrix or matrix name", "zek_op: 1 input and 0 output matrices given, it needs 1 and 1"}},
      {"a value that names no matrix is left out",
       "op:matrixcalc({a, 5, 'nosuch', b}, {c}) say(c.type, c[0])",
       {"\"long\" {11,22}"},
       {"Invalid input matrix, must be a string or user data", "invalid matrix or matrix name"}},
      {"neither a table nor a matrix", "op:matrixcalc(a, 5) op:matrixcalc(a) say(c.dim)", {"5"}, {"Invalid matrix argument.  Must be a table or userdata.", "zek_op: 1 input and 0 output matrices given, it needs 1 and 1", "Invalid matrix argument.  Must be a table or userdata.", "zek_op: 1 input and 0 output matrices given, it needs 1 and 1"}},
      {"matrixcalc checks its receiver",
       "say(try(getmetatable(op).zek_methods.matrixcalc, 5, a, c))",
       {"false \" invalid argument 1 to zek.matrixcalc, must be userdata\""},
       {}},
      {"only operators have it", "say(type(op.matrixcalc), a.matrixcalc, next(getmetatable(a).zek_methods))", {"Invalid Zektor object or attribute", "\"function\" nil nil"}, {}},
      {"more outputs than the operator writes are refused, none written",
       "b[0] = {7, 7} op:matrixcalc(a, {b, c}) op:matrixcalc({a, b, a}, b) say(b[0], c.dim)",
       {"{7,7} 5"},
       {"zek_op: 1 input and 2 output matrices given, it takes at most 2 and 1",
        "zek_op: 3 input and 1 output matrices given, it takes at most 2 and 1"}},
      {"the output as both inputs, in place", "op:matrixcalc({a, a}, a) say(a[0])", {"{20,40}"}, {}},
      {"a view of the output as an input is read before the output is resized",
       "o = zek.matrix(1, 'long', 4, 1) o[0] = {100, 200, 300, 400} v = zek.submatrix() v.offset = {1, 0}\n"
       "v.dim = {2, 1} v:frommatrix(o.name) op:matrixcalc({a, v.name}, o) say(o.dim, o[0])",
       {"{2,1} {210,320}"},
       {}},
      {"an input and an output that are views of one matrix at two places",
       "m = zek.matrix(1, 'long', 3, 1) m[0] = {1, 2, 3} w, v = zek.submatrix(), zek.submatrix()\n"
       "w.dim = {2, 1} w:frommatrix(m.name) v.offset = {1, 0} v:frommatrix(m.name)\n"
       "op.val = {0} op:matrixcalc(w.name, v.name) say(m[0])",
       {"{1,1,2}"},
       {}},
      {"noise fills its outputs",
       "n = zek.new('zek.noise') n.seed = 3 f = zek.matrix(2, 'float32', 50) n:matrixcalc(nil, f)\n"
       "local lo, hi = 1, 0 for _, v in ipairs(f[0]) do lo = math.min(lo, v) hi = math.max(hi, v) end\n"
       "say(#f[0], lo >= 0, hi < 1, hi - lo > 0.5)",
       {"100 true true true"},
       {"Invalid matrix argument.  Must be a table or userdata."}},
  };
  for (script_case c : cases) {
    // The case is taken by value so that its code can be pointed at the joined text. The string
    // lives until the end of this pass of the loop, which covers the whole of check().
    std::string code = abc + c.code;
    c.code = code.c_str();
    check(c);
  }
}

// Calls a script function once per cell from inside a render. The function gets a running number
// from 1 that goes on across rows, so in the 4 x 2 matrix cell (x, y) is number y * 4 + x + 1. The
// cell's planes become the translation, read back from elements 13 to 15 of the modelview matrix,
// and the matrix is back at the identity afterwards.
TEST_F(MatrixScripts, DomatrixTranslatesTheModelviewToEachCell) {
  tavo::RenderContext *ctx = tavo::render_context_new("matrices", 16, 16);
  ASSERT_NE(ctx, nullptr);
  s.write_file("t.lua", prelude + R"(
    m = zek.matrix(3, 'float32', 4, 2)
    m[0] = {1, 2, 3,  4, 5, 6,  7, 8, 9,  10, 11, 12}
    m[1] = {-1, -2, -3,  0.5, 0, 0,  0, 0, 0,  100, 200, 300}
    c = zek.matrix(3, 'char', 2, 2)
    thin = zek.matrix(1, 'float32', 4, 1)
    thin[0] = {1, 2, 3, 4}
    function f(n)
      local mv = {gl.Get('MODELVIEW_MATRIX')}
      say(n, mv[13], mv[14], mv[15])
    end
    function boom(n) say(n) error('stop here') end
    function draw()
      gl.MatrixMode('MODELVIEW') gl.LoadIdentity()
      zek.domatrix(m, 'f')
      print('char') zek.domatrix(c, 'f')
      print('thin') zek.domatrix(thin, 'f')
      local mv = {gl.Get('MODELVIEW_MATRIX')}
      say('after', mv[13], mv[14], mv[15])
      say(pcall(zek.domatrix, m, 'boom'))
      say(pcall(zek.domatrix, 5, 'f'))
      say(pcall(zek.domatrix, m, {}))
    end)");
  void *box = s.make_box("zek.gl.lua matrices @file t.lua");
  ASSERT_NE(box, nullptr);
  // The condition never holds, so this uses up its whole limit of 50 before the console is
  // cleared. The output that is checked then comes from the single render below, which is what
  // runs draw().
  s.run_until([&] { return false; }, 50);
  s.clear_console();
  ASSERT_TRUE(ctx->render());
  std::vector<std::string> posts = s.posts();
  // Nothing stands between "char" and "thin": the char matrix gives no calls at all. The matrix of
  // one plane moves only x and leaves y and z at 0. The closing "1" comes from boom, whose error
  // ends the walk at the first of 8 cells.
  const std::vector<std::string> want = {
      "1 1 2 3",
      "2 4 5 6",
      "3 7 8 9",
      "4 10 11 12",
      "5 -1 -2 -3",
      "6 0.5 0 0",
      "7 0 0 0",
      "8 100 200 300",
      "char",
      "thin",
      "1 1 0 0",
      "2 2 0 0",
      "3 3 0 0",
      "4 4 0 0",
      "\"after\" 0 0 0",
      "1",
  };
  // Must be an ASSERT: the checks below index up to three posts past the expected list, one for
  // each failing pcall.
  ASSERT_GE(posts.size(), want.size() + 3) << s.console_text();
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(posts[i], want[i]) << i;
  // These posts are searched for a part of the message, since a plain pcall keeps the position in
  // the error text that try() would remove. As pcall catches the errors, none may reach the
  // console.
  EXPECT_NE(posts[want.size()].find("stop here"), std::string::npos) << posts[want.size()];
  EXPECT_NE(posts[want.size() + 1].find("argument 1 for zek.domatrix must be a matrix"), std::string::npos);
  EXPECT_NE(posts[want.size() + 2].find("argument 2 for zek.domatrix must be a string"), std::string::npos);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  s.free_box(box);
  tavo::free_box(ctx->object());
}

// A wrapper holds offset and dim, but its view changes only when frommatrix is called: setting
// offset to {0,0} afterwards leaves the view on {11}. The view is reached through sub.name. seen()
// copies it into out, which takes on the size of the view, and then lists the rows of out.
TEST_F(MatrixScripts, SubmatrixWrapsTheOperatorAndMirrorsIt) {
  // A copy through zek.op shows what a view holds.
  const std::string setup =
      "m = zek.matrix(1, 'long', 4, 3) m[0] = {0, 1, 2, 3} m[1] = {10, 11, 12, 13} m[2] = {20, 21, 22, 23}\n"
      "copy = zek.new('zek.op') out = zek.matrix(1, 'long', 1)\n"
      "function seen(v) copy:matrixcalc(v, out) local t = {} for r = 0, out.dim[2] - 1 do t[#t + 1] = show(out[r]) end\n"
      "  return table.concat(t, ' ') end\n"
      "sub = zek.submatrix()\n";
  // The cell at x, y of m holds 10 * y + x, so every expected value tells where it came from.
  // Offset {3,1} with dim {5,5} on the 4 x 3 source is cut to width 4 - 3 = 1 and height 3 - 1 =
  // 2, giving {13} {23} and a viewdim of {1,2}. With dim unset the view runs to the far edges, so
  // offset {2,2} shows {22,23}.
  const std::vector<script_case> cases = {
      {"its class and name", "say(zek.classname(sub), type(sub.name), #sub.name > 0, sub.name ~= zek.submatrix().name)", {"\"zek_submatrix_wrapper\" \"string\" true true"}, {}},
      {"offset and dim are mirrored and forwarded",
       "say(sub.offset, sub.dim) sub.offset = {1, 1} sub.dim = {2, 2} say(sub.offset, sub.dim)",
       {"{0,0} nil", "{1,1} {2,2}"},
       {}},
      {"frommatrix makes the view show the region",
       "sub.offset = {1, 1} sub.dim = {2, 2} sub:frommatrix(m.name) print(seen(sub.name) .. ' ' .. show(sub.viewdim))",
       {"{11,12} {21,22} {2,2}"},
       {}},
      {"the view is clamped to the input",
       "sub.offset = {3, 1} sub.dim = {5, 5} sub:frommatrix(m.name) print(seen(sub.name) .. ' ' .. show(sub.viewdim))",
       {"{13} {23} {1,2}"},
       {}},
      {"a matrix proxy is taken as the input", "sub.offset = {2, 2} sub:frommatrix(m) print(seen(sub.name))", {"{22,23}"}, {}},
      {"a name that names no matrix changes nothing",
       "sub.offset = {1, 1} sub.dim = {1, 1} sub:frommatrix(m.name) sub.offset = {0, 0}\n"
       "sub:frommatrix('notamatrix') sub:frommatrix(copy) sub:frommatrix() sub:frommatrix(5) print(seen(sub.name))",
       {"{11}"},
       {}},
      {"views follow their source's values",
       "sub.offset = {1, 2} sub:frommatrix(m.name) m[2] = {0, 99, 98} print(seen(sub.name))",
       {"{99,98,23}"},
       {}},
      {"getsubmatrix is not for scripts", "say(sub.getsubmatrix, type(sub.frommatrix), type(sub.setcell))", {"nil \"function\" \"function\""}, {}},
      {"assist and preset are not mirrored, reset and fit are",
       "say(sub.assist, sub.preset, type(sub.reset), type(sub.fit))\n"
       "sub.offset = {1, 1} sub:fit(m.name) say(sub.dim) sub:reset() say(sub.offset, sub.dim)",
       {"nil nil \"function\" \"function\"", "{3,2}", "{0,0} nil"},
       {}},
      {"a read-only attribute is read and not set, a hidden one is absent",
       "say(sub.viewdim) sub.viewdim = {7, 7} say(sub.viewdim, sub.calcs)",
       {"nil", "nil nil"},
       {}},
      {"another wrapper passed along stands for its operator",
       "other = zek.submatrix() other.offset = {2, 1} other.dim = {1, 1} sub:copy(other) say(sub.offset, sub.dim)",
       {"{2,1} {1,1}"},
       {}},
      {"a call of more than 256 arguments is refused",
       "sub.offset = {1, 1} local t = {} for i = 1, 300 do t[i] = i end sub:reset(unpack(t)) say(sub.offset)",
       {"{1,1}"},
       {"zek_submatrix_wrapper: reset takes at most 256 arguments, 300 given"}},
      {"zek.new refuses the submatrix box", "say(try(zek.new, 'zek.submatrix'))", {"false \" use the zek.submatrix constructor to create submatrices\""}, {}},
  };
  for (script_case c : cases) {
    std::string code = setup + c.code;
    c.code = code.c_str();
    // Posts of attribute reads that find nothing.
    std::vector<std::string> posts;
    for (const std::string &p : c.posts) posts.push_back(p);
    void *box = box_with(c.code);
    if (!box) continue;
    s.send(box, "call go");
    // The line posted for a missing attribute is filtered out, so a case lists only what its own
    // say or print puts out. How often that line appears is not checked here, whereas the
    // matrixcalc cases, which go through check(), must list it.
    std::vector<std::string> got;
    for (const std::string &p : s.posts())
      if (p != "Invalid Zektor object or attribute") got.push_back(p);
    EXPECT_EQ(got, posts) << c.what;
    EXPECT_EQ(s.errors(), c.errors) << c.what;
    s.free_box(box);
  }
}

// Looks up the matrix behind a wrapper by its name and applies the row functions to it directly,
// taken from the metatable of an ordinary matrix. Such a lookup gives an object of class
// zek_matrix and not the wrapper.
TEST_F(MatrixScripts, TheInternalMatrixIsFoundByNameAndReadAsAView) {
  const std::string setup =
      "m = zek.matrix(1, 'long', 4, 3) m[0] = {0, 1, 2, 3} m[1] = {10, 11, 12, 13} m[2] = {20, 21, 22, 23}\n"
      "rows, write = getmetatable(m).__index, getmetatable(m).__newindex\n"
      "sub = zek.submatrix() v = zek.findregistered(sub.name)\n";
  // With offset {1,1}, row 1 of the view is row 2 of m from column 1 on, so {7, 8, 9, 99} leaves
  // m[2] as {20,7,8,9}: 20 lies before the region and 99 beyond its width of 3. Once the source is
  // gone, dim is {0,0}, row reads give nil and row writes and clear do nothing in silence; only
  // setcell reports an error.
  const std::vector<script_case> cases = {
      {"found, a view holding nothing yet", "say(zek.classname(v), rows(v, 0), v.planecount, v.type)", {"\"zek_matrix\" nil 4 \"char\""}, {}},
      {"after frommatrix it shows the region",
       "sub.offset = {1, 1} sub.dim = {2, 2} sub:frommatrix(m.name)\n"
       "say(rows(v, 0), rows(v, 1), rows(v, 2), v.dim, v.type, v:getcell(1, 1))",
       {"{11,12} {21,22} nil {2,2} \"long\" 22"},
       {}},
      {"writes land in the region only",
       "sub.offset = {1, 1} sub:frommatrix(m.name) write(v, 1, {7, 8, 9, 99}) say(m[2], m[1])",
       {"{20,7,8,9} {10,11,12,13}"},
       {}},
      {"once the source is freed the view reads and writes nothing",
       "sub:frommatrix(m.name) m = nil collectgarbage() collectgarbage()\n"
       "write(v, 0, {5}) say(rows(v, 0), v.dim) v:setcell(0, 0, 1) v:clear()",
       {"nil {0,0}"},
       {"zek_matrix setcell: the matrix has no data"}},
  };
  for (script_case c : cases) {
    std::string code = setup + c.code;
    c.code = code.c_str();
    check(c);
  }
}

// A setcell through the wrapper is queued, so go() still sees zeros right after calling it, and
// the value arrives with run_pending(). Cell (1, 0) of the view at offset {1,1} is cell (2, 1) of
// m, hence the 42 in the third place of m[1].
TEST_F(MatrixScripts, SetcellOfAViewRunsAfterTheCallerReturns) {
  void *box = box_with("m = zek.matrix(1, 'char', 3, 2) sub = zek.submatrix() sub.offset = {1, 1}\n"
                       "sub:frommatrix(m.name) sub:setcell(1, 0, 42) say(m[1])",
                       "function check() say(m[1]) end");
  ASSERT_NE(box, nullptr);
  s.send(box, "call go");
  EXPECT_EQ(s.posts(), std::vector<std::string>{"{0,0,0}"});
  s.run_pending();
  s.send(box, "call check");
  // The console is not cleared between the two messages, so the line from go() is still the first
  // entry.
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"{0,0,0}", "{0,0,42}"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// Checks the class itself, where the script tests see only its effects. Attributes and methods of
// the operator's class should appear in the wrapper's class with the right flags and kinds, apart
// from those that are held back.
TEST_F(MatrixScripts, TheWrapperClassMirrorsTheOperatorClass) {
  ASSERT_NE(box_with(""), nullptr); // loads the plug-in, whose set-up makes the class
  t_tavo_class *wrapper = class_findbyname(gensym("zektor"), gensym("zek_submatrix_wrapper"));
  t_tavo_class *op = class_findbyname(gensym("zektor"), gensym("zek_submatrix"));
  ASSERT_NE(wrapper, nullptr) << "set up with the render object's class";
  ASSERT_NE(op, nullptr) << "loaded through its box";
  struct attr_case {
    const char *name;
    bool mirrored;
    long flags;
  };
  // The flag on viewdim is what the script case relies on when it assigns {7, 7} and the value
  // stays as it was. For calcs the flags are not looked at, since the attribute has to be absent.
  for (const attr_case &c : std::vector<attr_case>{{"offset", true, 0}, {"dim", true, 0}, {"viewdim", true, ZEK_ATTR_SET_OPAQUE_USER}, {"calcs", false, 0}}) {
    t_tavo_object *attr = class_attr_get(wrapper, gensym(c.name));
    EXPECT_EQ(attr != nullptr, c.mirrored) << c.name;
    if (attr) {
      EXPECT_EQ((long)(intptr_t)object_method(attr, "getflags"), c.flags) << c.name;
    }
  }
  t_tavo_object *name = class_attr_get(wrapper, gensym("name"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ((long)(intptr_t)object_method(name, "getflags"), 0x08040002L);
  struct method_case {
    const char *name;
    int kind; // 0: absent
  };
  // The kind decides how a script's call behaves: setcell is deferred, which is why its effect
  // needs run_pending(), frommatrix acts at once, and the private getsubmatrix reads as nil in a
  // script.
  for (const method_case &c : std::vector<method_case>{{"frommatrix", TAVO_VARARGS_RESULT},
                                                       {"getsubmatrix", TAVO_PRIVATE},
                                                       {"setcell", TAVO_VARARGS_DEFERRED},
                                                       {"reset", TAVO_VARARGS_RESULT},
                                                       {"copy", TAVO_VARARGS_RESULT},
                                                       {"fit", TAVO_VARARGS_RESULT},
                                                       {"assist", 0},
                                                       {"preset", 0},
                                                       {"matrix_calc", 0}}) {
    // An absent method counts as kind 0. The cast keeps a kind above 127 from turning negative
    // where char is signed, which would break the comparison with the int.
    t_tavo_method *m = tavo_class_method(wrapper, gensym(c.name));
    EXPECT_EQ(m ? (unsigned char)m->kinds[0] : 0, c.kind) << c.name;
  }
}

// A wrapper outlives its source. Its viewdim keeps the last size, {3,3} from 4 - 1 each way, while
// operators refuse the view as an input and leave out at {2,1}. The setcell error comes second
// because that call waits for run_pending(). In again() the dead view is the second input, and
// frommatrix with a live matrix then makes it usable once more.
TEST_F(MatrixScripts, AViewOfAFreedMatrixReadsAndWritesNothing) {
  void *box = box_with("m = zek.matrix(1, 'char', 4, 4) sub = zek.submatrix() sub.offset = {1, 1}\n"
                       "sub:frommatrix(m.name) m = nil collectgarbage() collectgarbage()\n"
                       "out = zek.matrix(1, 'char', 2, 1) op = zek.new('zek.op') op:matrixcalc(sub.name, out)\n"
                       "sub:setcell(0, 0, 9) say(sub.viewdim, out.dim)",
                       "function again() op:matrixcalc({out, sub.name}, {sub.name}) sub.offset = {0, 0} sub:frommatrix(out.name) "
                       "say(sub.viewdim) end");
  ASSERT_NE(box, nullptr);
  s.send(box, "call go");
  s.run_pending();
  EXPECT_EQ(s.posts(), std::vector<std::string>{"{3,3} {2,1}"});
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek_op: the first input matrix has no data",
                                                  "zek_matrix setcell: the matrix has no data"}));
  s.clear_console();
  s.send(box, "call again");
  EXPECT_EQ(s.posts(), std::vector<std::string>{"{2,1}"}) << "a view again, of a new source";
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek_op: the second input matrix has no data"}));
}

// Builds matrices, views and operators in every pass, lets the collector free them and compares
// the number of live objects with the number before. The offset i % 8 stays within 0 to 7, so the
// view of the 8 x 8 matrix is never empty. Every second pass drops m while the view on it still
// exists, so sources and views get to be freed in different orders.
TEST_F(MatrixScripts, MakingAndCollectingLeavesNothingBehind) {
  void *box = box_with(R"(
    for i = 1, 1000 do
      local m = zek.matrix(4, 'char', 8, 8)
      local f = zek.matrix('cycle' .. i, 1, 'float32', 3)
      local sub = zek.submatrix()
      sub.offset = {i % 8, 1}
      sub:frommatrix(m.name)
      local op, n = zek.new('zek.op'), zek.new('zek.noise')
      n:matrixcalc({}, {m, f})
      op:matrixcalc({m, m}, m)
      local v = zek.matrix(1, 'char', 1)
      op:matrixcalc(sub.name, v)
      m[1] = {i, i, i}
      local r = m[2]
      if i % 2 == 0 then m = nil end
      if i % 10 == 0 then collectgarbage() end
    end
    collectgarbage() collectgarbage()
    print('cycled'))",
                       // The operators' classes (and their attribute objects) live on once loaded.
                       "function warm() zek.new('zek.op') zek.new('zek.noise') collectgarbage() end");
  ASSERT_NE(box, nullptr);
  s.send(box, "call warm");
  // Counted only after warm(), since loading an operator creates class objects that stay. Counting
  // earlier would make those look like a leak.
  size_t before = s.live_objects();
  s.send(box, "call go");
  // Work that is still queued has to run before the objects are counted again, as the count must
  // match exactly.
  s.run_pending();
  EXPECT_EQ(s.posts().back(), "cycled") << s.console_text();
  EXPECT_EQ(s.live_objects(), before);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

} // namespace
