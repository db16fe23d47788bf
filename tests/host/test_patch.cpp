// test_patch.cpp: patch files: their text, the boxes and connections made from it, and live edits.
#include "run/patch_file.h"
#include "run/patch_set.h"
#include "support/drive.h"
#include "support/osc_peer.h"
#include "support/run_files.h"
#include "support/session.h"
#include "support/xvfb.h"
#include "video/render_context.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

using tavo::run::parse_patch;
using tavo::run::patch_error;
using tavo::run::patch_set;
using tavo::run::patch_text;

namespace {

// Tests patch files on three levels: the text alone, the boxes made from it inside this process,
// and the tavo-run program given a whole .tavo file. parse_patch turns text into a patch_text and
// a list of errors with line numbers; patch_set::apply then makes, keeps or frees boxes to match,
// and returns the errors found while doing so. Output from unconnected outlets reaches the tests
// through a callback or, for the program, through its stdout. Many tests keep a counter in each
// script's Lua state, since a count that goes on proves that a box survived an edit and a count
// back at 1 that it was made anew.
std::string errors_text(const std::vector<patch_error> &errors) {
  std::string out;
  for (const patch_error &e : errors) out += std::to_string(e.line) + ": " + e.message + "\n";
  return out;
}

// ---- the text --------------------------------------------------------------------

TEST(PatchText, BoxesConnectionsAndComments) {
  // The sample mixes spellings that must mean the same: blanks before a name or its colon, arrows
  // with and without blanks, and a last line without a line break.
  patch_text p;
  std::vector<patch_error> errors;
  parse_patch("# a patch\n"
              "\n"
              "ctx: zek.gl.render ctx   @size 320 240   # a comment after a blank\n"
              "  bg :zek.gl.lua ctx @file bg.lua\n"
              "lfo_1: zek.lfo\n"
              "frame -> lfo_1\n"
              "lfo_1.1->bg.0\n"
              "lfo_1 -> bg.2",
              &p, &errors);
  EXPECT_EQ(errors_text(errors), "");
  ASSERT_EQ(p.boxes.size(), 3u);
  EXPECT_EQ(p.boxes[0].name, "ctx");
  // text() gives the words with single blanks between them and without the comment, so the three
  // blanks before @size are gone. Live edits depend on this, as a box whose line was merely
  // reformatted must count as unchanged.
  EXPECT_EQ(p.boxes[0].text(), "zek.gl.render ctx @size 320 240");
  EXPECT_EQ(p.boxes[0].line, 3);
  EXPECT_EQ(p.boxes[1].name, "bg");
  EXPECT_EQ(p.boxes[1].text(), "zek.gl.lua ctx @file bg.lua");
  EXPECT_EQ(p.boxes[2].text(), "zek.lfo");
  ASSERT_EQ(p.connections.size(), 3u);
  // A port left out is 0: "frame -> lfo_1" is outlet 0 to inlet 0, and "lfo_1 -> bg.2" leaves from
  // outlet 0.
  struct {
    const char *from;
    int outlet;
    const char *to;
    int inlet, line;
  } want[] = {{"frame", 0, "lfo_1", 0, 6}, {"lfo_1", 1, "bg", 0, 7}, {"lfo_1", 0, "bg", 2, 8}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(p.connections[i].from, want[i].from) << i;
    EXPECT_EQ(p.connections[i].outlet, want[i].outlet) << i;
    EXPECT_EQ(p.connections[i].to, want[i].to) << i;
    EXPECT_EQ(p.connections[i].inlet, want[i].inlet) << i;
    EXPECT_EQ(p.connections[i].line, want[i].line) << i;
  }
}

// All rows are joined into one text, so the row at index i is line i + 1. Two messages name lines
// themselves (1 and 16), so a row added or moved above those lines changes the expected texts.
TEST(PatchText, EveryErrorNamesItsLineAndTheRestIsKept) {
  struct {
    const char *line;
    const char *error; // "" : none
  } cases[] = {
      {"a: zek.lfo", ""},
      {"a: zek.lfo", "a second box named a (the first is at line 1)"},
      {"just words", "a line is a box (NAME: CLASS ARGS...) or a connection (FROM.OUTLET -> TO.INLET)"},
      {"b:", "the box b has no class"},
      {"1b: zek.lfo", "'1b' is not a box name"},
      {"c.d: zek.lfo", "'c.d' is not a box name"},
      {"frame: zek.lfo", "the name frame is the runner's frame clock"},
      {"a -> nobody", "no box named nobody"},
      {"nobody.1 -> a", "no box named nobody"},
      {"a.x -> a", "'a.x': a port is a number from 0"},
      {"a. -> a", "'a.': a port is a number from 0"},
      {"a -> ", "a connection reads FROM[.OUTLET] -> TO[.INLET]"},
      {"a b -> a", "a connection reads FROM[.OUTLET] -> TO[.INLET]"},
      {"a -> frame", "nothing connects into frame"},
      {"frame.1 -> a", "the frame clock has one outlet"},
      {"a.1 -> a.0", ""},
      {"a.1 -> a", "the same connection as line 16"},
  };
  std::string text;
  for (auto &c : cases) text.append(c.line).append("\n");
  patch_text p;
  std::vector<patch_error> errors;
  parse_patch(text, &p, &errors);
  // at steps through the errors while i steps through the rows. It moves for rows with an error
  // alone, so the errors must come in line order, one for each bad row.
  size_t at = 0;
  for (size_t i = 0; i < std::size(cases); i++) {
    if (!*cases[i].error) continue;
    ASSERT_LT(at, errors.size()) << cases[i].line;
    EXPECT_EQ(errors[at].line, int(i + 1)) << cases[i].line;
    EXPECT_NE(errors[at].message.find(cases[i].error), std::string::npos)
        << cases[i].line << ": " << errors[at].message;
    at++;
  }
  // Catches errors beyond the expected ones, which the loop would leave unread.
  EXPECT_EQ(at, errors.size()) << errors_text(errors);
  ASSERT_EQ(p.boxes.size(), 1u);
  ASSERT_EQ(p.connections.size(), 1u);
  EXPECT_EQ(p.connections[0].line, 16);
}

// ---- boxes made from it --------------------------------------------------------------

class PatchSetTest : public SessionTest {
protected:
  // One output as the patch reported it: the box and outlet it left from, and the selector and
  // atoms joined into one text.
  struct printed {
    std::string box;
    int outlet;
    std::string text;
  };
  std::vector<printed> out;
  // The callback writes into out, so out is declared first: members are built in this order and
  // destroyed in reverse, which keeps out alive for as long as patch can call it.
  patch_set patch{[this](const std::string &box, int outlet, symbol *sel, const std::vector<atom> &atoms) {
    // sel may be null and counts as an empty word then. The selector count with the atom 4 becomes
    // "count 4".
    std::string t = sel ? sel->name : "";
    if (!atoms.empty()) t += " " + tavo::atoms_to_text(atoms);
    out.push_back({box, outlet, t});
  }};

  // Parse errors fail the test on the spot; what is returned are the errors of making the boxes
  // and connections, for the caller to judge.
  std::vector<patch_error> apply(const std::string &text) {
    patch_text p;
    std::vector<patch_error> errors;
    parse_patch(text, &p, &errors);
    EXPECT_EQ(errors_text(errors), "") << text;
    return patch.apply(p);
  }
  // What box printed last on outlet 0, or "".
  std::string last(const std::string &box) {
    // The search runs from the newest entry back. An empty result means that the box printed
    // nothing on outlet 0 since out was last cleared, which is also how the tests see that an
    // outlet is connected.
    for (auto it = out.rbegin(); it != out.rend(); ++it)
      if (it->box == box && it->outlet == 0) return it->text;
    return "";
  }
  std::string ask(const std::string &box, const std::string &message) {
    void *b = patch.box(box);
    if (!b) return "<no box " + box + ">";
    // Clearing first limits out to the effects of this one message. A later last() for another box
    // then tells whether that box heard it.
    out.clear();
    tavo::send_text(b, message);
    s.settle();
    return last(box);
  }
};

// A script that counts its calls and says who it is.
const char *counter_script = R"(
count = count or 0
function bump() count = count + 1 outlet(0, "count", count) end
function msg_float(v) outlet(0, "float", v) end
function msg_int(v) outlet(0, "int", v) end
function list(t) outlet(0, "got", t[1]) end
)";

// a sends 21 along the connection, b receives it as a list and doubles it to 42. The word side
// leaves by outlet 1, which nothing is connected to, so it is printed under a.
TEST_F(PatchSetTest, MessagesTravelAlongConnectionsAndFreeOutletsArePrinted) {
  s.write_file("a.lua", "function bump() outlet(0, 21) outlet(1, 'side') end\n");
  s.write_file("b.lua", "function list(t) outlet(0, 'twice', t[1] * 2) end\n");
  EXPECT_EQ(errors_text(apply("a: zek.gl.lua ctx @file a.lua @outlets 2\n"
                              "b: zek.gl.lua ctx @file b.lua\n"
                              "a.0 -> b.0\n")),
            "");
  EXPECT_EQ(ask("a", "call bump"), ""); // outlet 0 is connected: not printed
  EXPECT_EQ(last("b"), "twice 42");     // but b heard it
  ASSERT_FALSE(out.empty());
  // last() looks at outlet 0 alone, so the output of outlet 1 has to be searched for in out.
  bool side = std::any_of(out.begin(), out.end(), [](auto &p) { return p.box == "a" && p.outlet == 1 && p.text == "side"; });
  EXPECT_TRUE(side);
}

// These lines are well formed, so parse_patch accepts them. The faults show when the classes are
// looked up and the boxes made, and a failing line doesn't stop the ones after it from being
// tried.
TEST_F(PatchSetTest, HostErrorsNameTheirLines) {
  std::vector<patch_error> errors = apply("a: zek.lfo\n"
                                          "b: zek.no_such_class\n"
                                          "c: zek.lfo @no_such_attribute 1\n"
                                          "a.9 -> a\n"
                                          "a -> a.9\n"
                                          "a -> b\n");
  EXPECT_EQ(errors_text(errors), "2: unknown class zek.no_such_class\n"
                                 "3: the box c (zek.lfo) has no attribute @no_such_attribute\n"
                                 "4: the box a has no outlet 9 (it has 2)\n"
                                 "5: the box a has no inlet 9 (it has 1)\n"
                                 "6: the box b (line 2) was not made\n");
  // c is absent as well: an unknown attribute keeps the whole box from being made.
  EXPECT_EQ(patch.names(), std::vector<std::string>{"a"});
}

TEST_F(PatchSetTest, AnEditKeepsUnchangedBoxesAndTheirLuaStates) {
  s.write_file("c.lua", counter_script);
  apply("one: zek.gl.lua ctx @file c.lua\n"
        "two: zek.gl.lua ctx @file c.lua\n"
        "three: zek.gl.lua ctx @file c.lua\n");
  // Three calls against one give the boxes different counts, so the checks after the edit can tell
  // a kept state from a new one.
  for (int i = 0; i < 3; i++) ask("one", "call bump");
  ask("two", "call bump");
  ask("three", "call bump");
  void *one = patch.box("one");
  // two's line changes (an argument added), three goes, four comes, one is untouched.
  EXPECT_EQ(errors_text(apply("one: zek.gl.lua ctx @file c.lua\n"
                              "two: zek.gl.lua ctx @file c.lua @inlets 2\n"
                              "four: zek.gl.lua ctx @file c.lua\n")),
            "");
  // An equal address alone proves little, because a remade box could land in freed memory. The
  // count going on from 3 to 4 is the proof that the Lua state was kept.
  EXPECT_EQ(patch.box("one"), one);
  EXPECT_EQ(ask("one", "call bump"), "count 4");
  // two is new (it may have the freed box's address): its count starts again.
  EXPECT_EQ(ask("two", "call bump"), "count 1");
  EXPECT_EQ(patch.box("three"), nullptr);
  EXPECT_EQ(ask("four", "call bump"), "count 1");
  // made() holds the boxes created by the latest apply: the changed one and the added one, but not
  // the untouched one.
  EXPECT_EQ(patch.made(), (std::vector<std::string>{"two", "four"}));
}

// The three box lines stay the same through all the edits and only the connection changes, so the
// boxes must keep their addresses while the messages take another way.
TEST_F(PatchSetTest, ConnectionsAreRewiredWithoutRemakingBoxes) {
  s.write_file("c.lua", counter_script);
  s.write_file("src.lua", "function go(v) outlet(0, v) end\n");
  apply("src: zek.gl.lua ctx @file src.lua\n"
        "a: zek.gl.lua ctx @file c.lua\n"
        "b: zek.gl.lua ctx @file c.lua\n"
        "src -> a\n");
  void *a = patch.box("a"), *b = patch.box("b"), *src = patch.box("src");
  ask("src", "call go 5");
  EXPECT_EQ(last("a"), "got 5");
  EXPECT_EQ(last("b"), "");
  apply("src: zek.gl.lua ctx @file src.lua\n"
        "a: zek.gl.lua ctx @file c.lua\n"
        "b: zek.gl.lua ctx @file c.lua\n"
        "src -> b\n");
  EXPECT_EQ(patch.box("a"), a);
  EXPECT_EQ(patch.box("b"), b);
  EXPECT_EQ(patch.box("src"), src);
  EXPECT_TRUE(patch.made().empty());
  EXPECT_EQ(ask("src", "call go 7"), ""); // src.0 is connected now: not printed
  EXPECT_EQ(last("a"), "");
  EXPECT_EQ(last("b"), "got 7");
  // The connection goes: src's outlet is printed again.
  apply("src: zek.gl.lua ctx @file src.lua\n"
        "a: zek.gl.lua ctx @file c.lua\n"
        "b: zek.gl.lua ctx @file c.lua\n");
  // With no connection left, the bare number from src is printed with its selector, as "list 9".
  EXPECT_EQ(ask("src", "call go 9"), "list 9");
  EXPECT_EQ(last("b"), "");
}

TEST_F(PatchSetTest, AnEditInErrorLeavesTheRestRunning) {
  s.write_file("c.lua", counter_script);
  apply("a: zek.gl.lua ctx @file c.lua\n");
  ask("a", "call bump");
  patch_text p;
  std::vector<patch_error> errors;
  // The text parses without complaint, since b does have a line. The errors come from apply, which
  // replaces the contents of errors below.
  parse_patch("a: zek.gl.lua ctx @file c.lua\nb: zek.nothing_here\na -> b\n", &p, &errors);
  errors = patch.apply(p);
  EXPECT_EQ(errors_text(errors), "2: unknown class zek.nothing_here\n3: the box b (line 2) was not made\n");
  // One earlier call and this one give 2, so a was neither remade nor reset by an edit in which
  // two other lines failed.
  EXPECT_EQ(ask("a", "call bump"), "count 2");
}

// The widths 32 and 8 tell the two contexts apart, so this checks their order as well as their
// number. The frame clock's target is matched by its box's address.
TEST_F(PatchSetTest, ContextsAndFrameTargetsInTheFilesOrder) {
  apply("one: zek.gl.render first @size 32 16\n"
        "l: zek.lfo\n"
        "two: zek.gl.render second @size 8 8\n"
        "frame -> l\n");
  std::vector<void *> ctxs = patch.context_boxes();
  ASSERT_EQ(ctxs.size(), 2u);
  EXPECT_EQ(tavo::RenderContext::of(ctxs[0])->width(), 32);
  EXPECT_EQ(tavo::RenderContext::of(ctxs[1])->width(), 8);
  auto targets = patch.frame_targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].first, patch.box("l"));
}

// Two scripts filling the whole context: the one on top shows. Its place comes from its
// layer, kept when an edit remakes a box (made last, it would otherwise draw on top).
TEST_F(PatchSetTest, LayersOrderTheDrawingAcrossEditsAndMessages) {
  // The corners at 9 lie far outside the view, so each script covers the whole picture, and with
  // @depth_enable 0 the order of drawing alone decides which colour stays.
  const char *fill = "function draw()\n"
                     "  gl.Color(r, g, 0, 1)\n"
                     "  gl.Begin('QUADS') gl.Vertex(-9, -9) gl.Vertex(9, -9) gl.Vertex(9, 9) gl.Vertex(-9, 9) gl.End()\n"
                     "end\n";
  s.write_file("red.lua", std::string("r, g = 1, 0\n") + fill);
  s.write_file("green.lua", std::string("r, g = 0, 1\n") + fill);
  // Renders a new frame and names the colour of one pixel. Since both scripts fill the picture,
  // any pixel would do. The wide margins (above 200, below 50) leave mixed colours as "other".
  auto top = [&] {
    tavo::RenderContext *c = tavo::RenderContext::of(patch.box("ctx"));
    uint8_t p[4] = {};
    if (!c || !c->render() || !c->read_pixel(4, 4, p)) return std::string("<no picture>");
    return p[0] > 200 && p[1] < 50 ? std::string("red") : p[1] > 200 && p[0] < 50 ? std::string("green")
                                                                                  : "other";
  };
  // The context's line is put before each patch unchanged, so the edits leave the context itself
  // in place.
  const std::string ctx = "ctx: zek.gl.render ctx @size 8 8\n";
  // The steps build on one another: each starts from the boxes and layers the one before left
  // behind. A null patch leaves the boxes as they are, and a null message sends nothing.
  struct {
    const char *what, *patch, *message; // message: "BOX TEXT" sent after the patch is applied
    const char *top;
  } steps[] = {
      {"the higher layer on top, though made first",
       "hi: zek.gl.lua ctx @file green.lua @layer 1 @depth_enable 0\n"
       "lo: zek.gl.lua ctx @file red.lua @layer 0 @depth_enable 0\n",
       nullptr, "green"},
      {"a layer set by a message", nullptr, "lo layer 2", "red"},
      {"and set back", nullptr, "lo layer 0", "green"},
      {"a remade box keeps its place by its layer",
       "hi: zek.gl.lua ctx @file green.lua @layer 1 @depth_enable 0\n"
       "lo: zek.gl.lua ctx @file red.lua @layer 0 @depth_enable 0 @inlets 2\n",
       nullptr, "green"},
      {"remade into a higher layer",
       "hi: zek.gl.lua ctx @file green.lua @layer 1 @depth_enable 0\n"
       "lo: zek.gl.lua ctx @file red.lua @layer 3 @depth_enable 0\n",
       nullptr, "red"},
      {"equal layers: the later made on top (hi, remade)",
       "hi: zek.gl.lua ctx @file green.lua @layer 3 @depth_enable 0\n"
       "lo: zek.gl.lua ctx @file red.lua @layer 3 @depth_enable 0\n",
       nullptr, "green"},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.patch) {
      EXPECT_EQ(errors_text(apply(ctx + step.patch)), "");
    }
    if (step.message) {
      // The text is split at its first blank: "lo layer 2" sends "layer 2" to the box lo.
      std::string m = step.message;
      tavo::send_text(patch.box(m.substr(0, m.find(' '))), m.substr(m.find(' ') + 1));
    }
    EXPECT_EQ(top(), step.top);
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// Random edits applied in turn: after each, the live boxes are the patch's, and every box
// whose line stayed is the one it was. ZEK_PATCH_FUZZ_ROUNDS runs longer.
TEST_F(PatchSetTest, RandomEditSequences) {
  s.write_file("c.lua", counter_script);
  const char *env = std::getenv("ZEK_PATCH_FUZZ_ROUNDS");
  // Without the variable there are 40 rounds. Text that isn't a number reads as 0 and is raised to
  // one round, so the loop can't be skipped by a bad setting.
  const int rounds = env ? std::max(1, std::atoi(env)) : 40;
  // The seed is fixed and mt19937 is fully defined by the standard, so a failure comes back with
  // the same edits. More rounds extend the same sequence.
  std::mt19937 rng(27);
  std::map<std::string, std::string> lines; // name -> class and arguments
  std::vector<std::string> wires;
  const char *kinds[] = {"zek.lfo", "zek.lfo @freq 2", "zek.gl.lua ctx @file c.lua",
                         "zek.gl.lua ctx @file c.lua @inlets 3", "zek.gl.lua ctx @file c.lua @outlets 2"};
  // Each class is loaded before the count is taken: a class's own records stay for good.
  {
    std::string all;
    for (size_t i = 0; i < std::size(kinds); i++) all.append("k").append(std::to_string(i)).append(": ").append(kinds[i]).append("\n");
    ASSERT_EQ(errors_text(apply(all)), "");
    patch.clear();
    s.settle();
  }
  // The count is taken after the warm-up boxes are gone, so the comparison at the end sees what
  // the rounds themselves left behind.
  const size_t live_at_start = tavo::live_object_count();
  for (int round = 0; round < rounds; round++) {
    std::map<std::string, void *> before;
    for (auto &[n, t] : lines) before[n] = patch.box(n);
    std::map<std::string, std::string> old = lines;
    for (int e = 0, edits = 1 + int(rng() % 4); e < edits; e++) {
      // The names run from b0 to b7. With so few, the edits often hit a box that already exists,
      // which is where changes and removals happen.
      std::string name = std::to_string(rng() % 8).insert(0, 1, 'b');
      // Two of the four values reach the default branch, so about half of the edits add a wire.
      switch (rng() % 4) {
      case 0: lines[name] = kinds[rng() % std::size(kinds)]; break; // add or change
      case 1: lines.erase(name); break;
      default: { // rewire
        if (lines.size() < 2) break;
        auto a = std::next(lines.begin(), long(rng() % lines.size()));
        auto b = std::next(lines.begin(), long(rng() % lines.size()));
        wires.push_back(a->first + " -> " + b->first);
        // Above six wires a random one goes, which also makes connections disappear between boxes
        // that both stay.
        if (wires.size() > 6) wires.erase(wires.begin() + long(rng() % wires.size()));
      }
      }
    }
    // Wires whose box was removed must go, since parse_patch would report "no box named" for them.
    // The 4 is the length of the arrow with its two blanks.
    std::erase_if(wires, [&](const std::string &w) {
      size_t arrow = w.find(" -> ");
      return !lines.count(w.substr(0, arrow)) || !lines.count(w.substr(arrow + 4));
    });
    // unique drops equal neighbours alone, so the wires are sorted first. A repeated wire would be
    // an error in the patch.
    std::sort(wires.begin(), wires.end());
    wires.erase(std::unique(wires.begin(), wires.end()), wires.end());
    std::string text;
    for (auto &[n, t] : lines) text += n + ": " + t + "\n";
    for (auto &w : wires) text += w + "\n";
    ASSERT_EQ(errors_text(apply(text)), "") << text;
    std::vector<std::string> want;
    for (auto &[n, t] : lines) want.push_back(n);
    std::vector<std::string> have = patch.names();
    // want comes out of a map and is sorted by name, while names() need not be, so it is sorted
    // before the comparison.
    std::sort(have.begin(), have.end());
    ASSERT_EQ(have, want) << text;
    // The texts before and after the whole round are compared. A box erased and then added again
    // with the same text in one round therefore counts as unchanged, because the patch never saw
    // the steps in between.
    for (auto &[n, b] : before)
      if (lines.count(n) && old[n] == lines[n]) {
        EXPECT_EQ(patch.box(n), b) << n << " was remade\n"
                                   << text;
      }
    for (auto &[n, t] : lines) ASSERT_TRUE(tavo_object_is_live(patch.box(n))) << n;
    // A message through every box: nothing crashes on a connection left dangling.
    for (auto &[n, t] : lines) tavo::send_text(patch.box(n), t.find("lua") != std::string::npos ? "call bump" : "bang");
    s.settle();
  }
  patch.clear();
  s.settle();
  // An object left over from any of the rounds, a box or something it held, would leave this count
  // above the start.
  EXPECT_EQ(tavo::live_object_count(), live_at_start);
}

// Many script boxes, each its own Lua state, open, draw and close.
TEST_F(PatchSetTest, AThousandScriptBoxes) {
  s.write_file("c.lua", std::string(counter_script) + "function draw() count = count + 1 end\n");
  // One context and one script box are made and freed first, so that what their classes keep for
  // good is already part of the count below.
  ASSERT_EQ(errors_text(apply("warm: zek.gl.render many @size 8 8\nbox: zek.gl.lua many @file c.lua\n")), "");
  patch.clear();
  s.settle();
  const size_t live_at_start = tavo::live_object_count();
  std::string text = "ctx: zek.gl.render many @size 8 8\n";
  const int n = 1000;
  for (int i = 0; i < n; i++) text.append("s").append(std::to_string(i)).append(": zek.gl.lua many @file c.lua\n");
  ASSERT_EQ(errors_text(apply(text)), "");
  EXPECT_EQ(patch.names().size(), size_t(n + 1));
  tavo::RenderContext *ctx = tavo::RenderContext::of(patch.box("ctx"));
  ASSERT_TRUE(ctx);
  for (int f = 0; f < 2; f++) ASSERT_TRUE(ctx->render());
  // Two frames add 2 and the call 1, which gives 3 in the first box as in the last. If the
  // thousand boxes shared one Lua state, the count would be past 2000.
  EXPECT_EQ(ask("s0", "call bump"), "count 3");
  EXPECT_EQ(ask("s999", "call bump"), "count 3");
  patch.clear();
  s.settle();
  EXPECT_EQ(tavo::live_object_count(), live_at_start);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// ---- tavo-run PATCH.tavo ---------------------------------------------------------------

class PatchRunTest : public ScratchDirTest {
protected:
  PatchRunTest() : ScratchDirTest("tavo-patch-test") {}
  struct result {
    int status = -1;
    std::string out, err;
  };
  // Runs a shell script with TAVO and D set; stdout and stderr of the runner are what it
  // writes to $D/out.txt and $D/err.txt.
  result drive(const std::string &body) {
    // The script defines TAVO, D and the helpers before the body. wait_for looks for a pattern up
    // to 1200 times, 0.05 seconds apart, so it gives up after about a minute. give_up then stops
    // the runner, if pid is set, and exits with 1.
    write("drive.sh", "TAVO=" + quote(std::string(ZEK_BINARY_DIR) + "/tavo-run") + "\nD=" + quote(dir_) + "\n" +
                          R"(
give_up() { echo "timed out waiting for $2" >&2; [ -n "$pid" ] && kill -TERM $pid 2>/dev/null && wait $pid; exit 1; }
wait_for() { i=0; while ! grep -q -- "$2" "$1" 2>/dev/null; do i=$((i+1)); [ $i -gt 1200 ] && give_up "$1" "$2"; sleep 0.05; done; }
)" + body);
    // The limit of 120 seconds is wider than one full wait_for, so a single missing line ends with
    // its own "timed out" message and not with the outer limit.
    int st = std::system(("timeout 120 sh " + quote(path("drive.sh")) + " >" + quote(path("drive.txt")) +
                          " 2>&1 </dev/null")
                             .c_str());
    // The status is -1 if the shell command did not exit normally. The shell's own messages are
    // added to the runner's stderr, so a test that expects err to be empty also fails on trouble
    // in the script.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(path("out.txt")),
            read_file(path("err.txt")) + read_file(path("drive.txt"))};
  }
  // A live run of p.tavo fed through a FIFO on fd 3 (echo 'NAME MESSAGE' >&3), and its end.
  const std::string live_run = R"(
mkfifo "$D/in"
"$TAVO" --until-closed --fps 60 "$D/p.tavo" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
)";
  // Closing fd 3 ends the runner's stdin and with it the --until-closed run. wait comes last, so
  // the script's status, and the status of the result, is the runner's.
  const std::string live_end = "exec 3>&-\nwait $pid\n";
  // args is pasted into the shell script as it stands, so callers quote paths themselves.
  result run(const std::string &args) {
    return drive("\"$TAVO\" " + args + " </dev/null >\"$D/out.txt\" 2>\"$D/err.txt\"\n");
  }
};

// Stdout must stay empty because a patch with an error at the start is not run at all, unlike an
// error in a live edit. The second case begins with two blank lines, which count towards the line
// number 3.
TEST_F(PatchRunTest, ErrorsAtTheStartExit2NamingEachLine) {
  write("s.lua", "function draw() end\n");
  struct {
    const char *patch;
    const char *err;
  } cases[] = {
      {"a: zek.lfo\nb: zek.not_a_class\n", "tavo-run: p.tavo:2: unknown class zek.not_a_class\n"},
      {"\n\na: zek.lfo @freqq 1\n", "tavo-run: p.tavo:3: the box a (zek.lfo) has no attribute @freqq\n"},
      {"a: zek.lfo\ns: zek.gl.lua ctx @file s.lua\na.0 -> s.5\n", "tavo-run: p.tavo:3: the box s has no inlet 5 (it has 1)\n"},
      {"a: zek.lfo\na.3 -> a\n", "tavo-run: p.tavo:2: the box a has no outlet 3 (it has 2)\n"},
      {"a: zek.lfo\na: zek.lfo\n", "tavo-run: p.tavo:2: a second box named a (the first is at line 1)\n"},
      {"a zek.lfo\n", "tavo-run: p.tavo:1: a line is a box"},
      {"a: zek.lfo\na -> b\n# b: zek.lfo\n", "tavo-run: p.tavo:2: no box named b\n"},
  };
  for (auto &c : cases) {
    write("p.tavo", c.patch);
    result r = run(quote(path("p.tavo")));
    EXPECT_EQ(r.status, 2) << c.patch << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.patch << "\n"
                                                    << r.err;
    EXPECT_EQ(r.out, "") << c.patch;
  }
}

// a adds 1 to each integer and passes it to b, so 10 arrives as 11 and the later 2 as 3. The line
// for nobody stands between two good ones to show that the rest of stdin is still read.
TEST_F(PatchRunTest, MessagesByBoxNameFromSendStdinAndConnections) {
  write("a.lua", "function msg_int(n) outlet(0, n + 1) end\nfunction loadbang() outlet(1, 'up') end\noutlets = 2\n");
  write("b.lua", "function list(t) outlet(0, 'b got', t[1]) end\nfunction shout(w) outlet(0, w) end\n");
  write("p.tavo", "a: zek.gl.lua ctx @file a.lua\nb: zek.gl.lua ctx @file b.lua\na.0 -> b.0\n");
  result r = drive(R"(
printf 'b call shout hello\nnobody int 1\na 2\n' | "$TAVO" --send 'a 10' --send 'b call shout first' "$D/p.tavo" >"$D/out.txt" 2>"$D/err.txt"
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // loadbang once the patch is made, then --send in order, then stdin before the frame (a
  // list into a script box posts its method and atoms first).
  EXPECT_EQ(r.out, "a.1: up\nmethod: list\n\t11.000000\nb.0: b got 11\nb.0: first\nb.0: hello\n"
                   "method: list\n\t3.000000\nb.0: b got 3\n")
      << r.err;
  EXPECT_EQ(r.err, "tavo-run: stdin: no box named nobody in the patch\n");
}

// OSC in a patch: the path's first word names the box; a name no box has (and /box, the
// one-script run's path) is dropped with a line.
TEST_F(PatchRunTest, OscMessagesGoToTheBoxTheyName) {
  write("a.lua", "local frames = 0\n"
                 "function draw() frames = frames + 1 if frames == 3 then outlet(0, 'running') end end\n"
                 "function msg_int(n) outlet(0, 'int', n) end\n");
  write("b.lua", "function foo(x, y) outlet(0, 'foo', x, y) end\nfunction msg_float(x) outlet(0, 'float', x) end\n");
  write("p.tavo", "ctx: zek.gl.render ctx @size 16 16\na: zek.gl.lua ctx @file a.lua\nb: zek.gl.lua ctx @file b.lua\n");
  osc_peer run(dir_, "", "p.tavo");
  // The flag is copied and the checks wait until after stop(), so a failing check can't leave the
  // test before the runner has been stopped and its output read.
  const bool running = run.running;
  if (running) {
    run.send(osc_string("/nobody") + osc_string(",i") + osc_int(1));
    run.send(osc_string("/box") + osc_string(",i") + osc_int(2));
    run.send(osc_string("/a") + osc_string(",i") + osc_int(5));
    // The word after the box's name is the message and the arguments follow it, so b runs foo with
    // 1 and 2, as "call foo 1 2" would.
    run.send(osc_string("/b/call") + osc_string(",sii") + osc_string("foo") + osc_int(1) + osc_int(2));
    std::string inner = osc_string("/b") + osc_string(",f") + osc_float(0.5f);
    // The last message travels inside an OSC bundle: the word #bundle, an eight-byte time tag,
    // then the size of the message and the message itself.
    run.send(osc_string("#bundle") + std::string(8, '\0') + osc_int(int32_t(inner.size())) + inner);
    // This waits for the output of the message sent last. The checks below require the others to
    // have come out before it.
    wait_for_text(path("out.txt"), "b.0: float 0.5", 30000);
  }
  const bool clean = run.stop();
  const std::string out = read_file(path("out.txt")), err = read_file(path("err.txt"));
  ASSERT_TRUE(running) << out << err;
  EXPECT_TRUE(clean) << err;
  const size_t a = out.find("a.0: int 5\n"), b = out.find("b.0: foo 1 2\n"), c = out.find("b.0: float 0.5\n");
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << out << err;
  EXPECT_TRUE(a < b && b < c) << "in the order sent:\n"
                              << out;
  EXPECT_EQ(err, "tavo-run: OSC: no box at /nobody (dropped)\ntavo-run: OSC: no box at /box (dropped)\n");
}

// A script's own save inside a live patch run reloads that script's boxes alone: the
// patch file is untouched, the other box keeps its Lua globals, the saved one starts
// again from its new text (saved by rename, as editors do, and then in place).
TEST_F(PatchRunTest, AScriptsSaveReloadsItsBoxAndKeepsTheOthers) {
  write("a.lua", "count = 0\nfunction bump() count = count + 1 outlet(0, 'a', count) end\n");
  write("b.lua", "count = 0\nfunction bump() count = count + 1 outlet(0, 'b1', count) end\n");
  write("p.tavo", "ctx: zek.gl.render ctx @size 16 16\na: zek.gl.lua ctx @file a.lua\nb: zek.gl.lua ctx @file b.lua\n");
  result r = drive(live_run + R"(
echo 'a call bump' >&3
echo 'a call bump' >&3
echo 'b call bump' >&3
wait_for "$D/out.txt" 'b.0: b1 1'
printf "print('b2 loaded')\ncount = 0\nfunction bump() count = count + 1 outlet(0, 'b2', count) end\n" >"$D/b.tmp"
mv "$D/b.tmp" "$D/b.lua"
wait_for "$D/out.txt" 'b2 loaded'
echo 'a call bump' >&3
echo 'b call bump' >&3
wait_for "$D/out.txt" 'b.0: b2 1'
printf "print('b3 loaded')\ncount = 0\nfunction bump() count = count + 1 outlet(0, 'b3', count) end\n" >"$D/b.lua"
wait_for "$D/out.txt" 'b3 loaded'
echo 'a call bump' >&3
echo 'b call bump' >&3
wait_for "$D/out.txt" 'b.0: b3 1'
)" + live_end);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // a's state went on through both saves; b's started again at each.
  for (const char *line : {"a.0: a 2\n", "a.0: a 3\n", "a.0: a 4\n", "b.0: b1 1\n", "b.0: b2 1\n", "b.0: b3 1\n"})
    EXPECT_EQ(count_of(r.out, line), 1) << line << " in\n"
                                        << r.out;
  // A reload would set a's count back and print "a 1" a second time, so a single such line covers
  // the whole run.
  EXPECT_EQ(count_of(r.out, "a.0: a 1\n"), 1) << "a was never reloaded:\n"
                                              << r.out;
  EXPECT_EQ(count_of(r.out, "b2 loaded\n"), 1) << "one reload a save:\n"
                                               << r.out;
  // This call to a was sent after b's new version had loaded and before the next call to b, so the
  // two lines must keep that order.
  EXPECT_LT(r.out.find("a.0: a 3\n"), r.out.find("b.0: b2 1\n")) << r.out;
  EXPECT_EQ(r.err, "");
}

// A save of the patch while it runs: the box whose line stayed keeps its Lua globals, a new
// line makes a box, a line in error is said with its line and the rest runs on.
TEST_F(PatchRunTest, LiveEditsApplyTheDifference) {
  write("c.lua", "count = 0\nfunction bump() count = count + 1 outlet(0, 'count', count) end\n");
  write("p.tavo", "ctx: zek.gl.render ctx @size 16 16\na: zek.gl.lua ctx @file c.lua\n");
  // No line in the output tells that the second edit has been applied. The shell therefore keeps
  // calling a until the runner says that no such box exists, and a may count beyond 3 before that
  // happens. b reaching 2 afterwards shows that it was kept through the same edit.
  result r = drive(live_run + R"(
echo 'a call bump' >&3
echo 'a call bump' >&3
wait_for "$D/out.txt" 'a.0: count 2'
printf 'ctx: zek.gl.render ctx @size 16 16\n  a:  zek.gl.lua ctx  @file c.lua  # kept\nb: zek.gl.lua ctx @file c.lua\nx: zek.nope\n' >"$D/p.tmp"
mv "$D/p.tmp" "$D/p.tavo"
wait_for "$D/err.txt" 'p.tavo:4: unknown class zek.nope'
echo 'a call bump' >&3
echo 'b call bump' >&3
wait_for "$D/out.txt" 'b.0: count 1'
printf 'ctx: zek.gl.render ctx @size 16 16\nb: zek.gl.lua ctx @file c.lua\n' >"$D/p.tmp"
mv "$D/p.tmp" "$D/p.tavo"
i=0; while [ $i -lt 1200 ]; do echo 'a call bump' >&3; grep -q 'no box named a' "$D/err.txt" && break; i=$((i+1)); sleep 0.05; done
echo 'b call bump' >&3
wait_for "$D/out.txt" 'b.0: count 2'
)" + live_end);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("a.0: count 3\n"), std::string::npos) << "a kept its count across the edit:\n"
                                                             << r.out;
  // b prints its own "count 1" under its own name; a second one from a would mean that the edit
  // had reset it.
  EXPECT_EQ(count_of(r.out, "a.0: count 1\n"), 1) << r.out;
  EXPECT_NE(r.err.find("error: p.tavo:4: unknown class zek.nope"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no box named a"), std::string::npos) << "a removed line frees its box\n"
                                                             << r.err;
}

// ---- in windows ------------------------------------------------------------------------

class PatchWindowTest : public DriveTest {
protected:
  PatchWindowTest() : DriveTest("tavo-patch-window-test") {}
};

// Each context in a window of its own, read from the X server; the window's input reaches
// its context's listeners, stdin reaches boxes by name, and a live edit that remakes one
// context and removes the other is followed by the windows. Both ways of showing a frame.
TEST_F(PatchWindowTest, EachContextInItsOwnWindowWithLiveInputs) {
  if (!have_xvfb() || !have_tool("xdotool")) GTEST_SKIP() << "no xvfb-run or xdotool";
  write("r.lua", "local n = 0\nfunction draw() n = n + 1 if n == 5 then print('r running') end end\n"
                 "function hello(w) print('r got ' .. w) end\n");
  write("l.lua", R"(
l = zek.listener("two", function(e)
  local words = {}
  for i, v in ipairs(e.args) do words[i] = tostring(v) end
  print("event " .. e.eventname .. " " .. table.concat(words, " "))
end)
function draw() end
)");
  // The colours and sizes differ between the contexts, so a window showing the wrong one is
  // noticed by its pixel as well as by its geometry.
  const std::string two_contexts = "one: zek.gl.render one @size 80 60 @erase_color 1 0 0 1\n"
                                   "two: zek.gl.render two @size 50 40 @erase_color 0 0 1 1\n"
                                   "r: zek.gl.lua one @file r.lua\nl: zek.gl.lua two @file l.lua\n";
  // The string is put directly before the command in the shell script, where it sets the variable
  // for that one process. The empty string leaves the default.
  for (const char *way : {"", "TAVO_WINDOW_GL=1"}) {
    SCOPED_TRACE(*way ? way : "default");
    write("p.tavo", two_contexts);
    // The shell script appends to this file, so lines of the first pass would otherwise be counted
    // in the second.
    std::remove(path("pixels.txt").c_str());
    // Each window is found by its title, the patch's name and the context's. In the edited patch
    // one has a new erase colour and two is gone, along with the script that drew into it. Both
    // loops poll the X server, for up to about 30 seconds, until the windows have followed.
    int st = drive(std::string("PIXELS=") + quote(std::string(ZEK_BINARY_DIR) + "/window_pixels") + "\n" + R"(
rm -f "$D/in"; mkfifo "$D/in"
)" + way + R"( "$TAVO" --window --fps 30 "$D/p.tavo" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
set -- 'p.tavo: one'
)" + drive_find_window +
                       R"(
one=$win
set -- 'p.tavo: two'
)" + drive_find_window +
                       R"(
two=$win
wait_for "$D/out.txt" 'r running'
sleep 0.2
"$PIXELS" "$one" 40 30 >>"$D/pixels.txt"
"$PIXELS" "$two" 25 20 >>"$D/pixels.txt"
for w in "$one" "$two"; do xdotool getwindowgeometry "$w" | grep Geometry; done >"$D/sizes.txt"
xdotool mousemove --window "$two" 20 30
wait_for "$D/out.txt" 'event mouse'
echo 'r call hello stdin' >&3
wait_for "$D/out.txt" 'r got stdin'
printf 'one: zek.gl.render one @size 80 60 @erase_color 0 1 0 1\nr: zek.gl.lua one @file r.lua\n' >"$D/p.tmp"
mv "$D/p.tmp" "$D/p.tavo"
i=0; while xdotool search --name 'p.tavo: two' >/dev/null 2>&1; do i=$((i+1)); [ $i -gt 600 ] && give_up 'window two closed'; sleep 0.05; done
i=0; until "$PIXELS" "$one" 40 30 | grep -q '^0 255 0$'; do i=$((i+1)); [ $i -gt 600 ] && give_up 'one remade green'; sleep 0.05; done
echo 'remade green' >>"$D/pixels.txt"
exec 3>&-
kill -TERM $pid
wait $pid
)",
                   true);
    ASSERT_EQ(st, 0) << log();
    // The first two lines are the middle pixels of an 80x60 and a 50x40 window, red and blue. The
    // third is written after the remade context has been seen in green in the window of the first.
    EXPECT_EQ(read_file(path("pixels.txt")), "255 0 0\n0 0 255\nremade green\n") << log();
    EXPECT_EQ(read_file(path("sizes.txt")), "  Geometry: 80x60\n  Geometry: 50x40\n") << log();
    EXPECT_NE(out().find("event mouse 20 30 0\n"), std::string::npos) << "the mouse in two, in its pixels:\n"
                                                                      << out();
    EXPECT_EQ(err(), "") << log();
  }
}

TEST_F(PatchWindowTest, AWindowRunEndsWhenItsFramesAreDone) {
  if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
  write("p.tavo", "ctx: zek.gl.render ctx @size 32 24 @erase_color 0 1 0 1\n");
  // The script neither closes an input nor sends a signal: the run has to end by itself after its
  // five frames, or the shell would never get past this command.
  int st = drive(R"("$TAVO" --window -n 5 -o "$D/last.png" "$D/p.tavo" >"$D/out.txt" 2>"$D/err.txt")", true);
  ASSERT_EQ(st, 0) << log();
  EXPECT_NE(out().find("wrote " + path("last.png") + " (32\u00d724)"), std::string::npos) << log();
}

} // namespace
