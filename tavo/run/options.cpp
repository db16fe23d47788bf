// options.cpp: parsing the command line of tavo-run.
#include "run/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavo::run {

namespace {

// Reads a whole decimal number from text into out, and on failure returns false with out left as
// it was. The range is tested while the value is still a long, before it is narrowed to int. Null
// and empty text are refused up front, since strtol would give 0 for empty text without an error.
bool parse_int(const char *text, int lo, int hi, int *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error left here
  // would refuse a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // A nonzero *end means characters are left after the digits: "12abc" stops at the a and is
  // refused, where strtol alone would give 12.
  if (errno || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Splits at the first x or X and parses both halves, each from 1 to 16384. In "640x480x2" the
// second half is "480x2", which parse_int refuses for its trailing text. The width may already be
// stored when the height fails, so the output counts only when this returns true.
bool parse_size(const std::string &text, int *w, int *h) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return parse_int(text.substr(0, x).c_str(), 1, 16384, w) &&
         parse_int(text.substr(x + 1).c_str(), 1, 16384, h);
}

// Where the one integer conversion of a pattern starts, its length, and
// whether the rest is plain text (with %% allowed).
struct conversion {
  // npos means that no conversion was found, which is still a valid pattern.
  size_t at = std::string::npos, len = 0;
  // When this is false, at may still hold the first of two conversions, so callers must test valid
  // before they use at and len.
  bool valid = true;
};

// Scans the pattern once. In "frame-%04d.png" the % is at 6, the digits end at 9 where the d
// stands, so at is 6 and len is 4. A second conversion, a lone % or any letter other than d makes
// the pattern invalid.
conversion find_conversion(const std::string &p) {
  conversion c;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      // Steps over the second % as well, so that in "100%%d" the d stays plain text and is not
      // read as a conversion.
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < p.size() && p[j] == '0') ++j;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
    // j - i counts the % and the digits after it, so at most three digits are allowed, a leading 0
    // included. That keeps the whole conversion within five characters, which the small format
    // buffer in frame_file_name relies on.
    if (j >= p.size() || p[j] != 'd' || j - i > 4 || c.at != std::string::npos) {
      c.valid = false;
      return c;
    }
    c.at = i;
    c.len = j - i + 1;
    // Resumes after the d. The scan goes on because a later % can still make the pattern invalid.
    i = j;
  }
  return c;
}

} // namespace

// A pattern that is invalid counts as having no number, even if one good %d was found in it.
bool has_frame_number(const std::string &pattern) {
  conversion c = find_conversion(pattern);
  return c.valid && c.at != std::string::npos;
}

// A name without any conversion passes too. Use has_frame_number to tell whether the name changes
// from frame to frame.
bool valid_out_pattern(const std::string &pattern) { return find_conversion(pattern).valid; }

// Copies the pattern, putting the frame number in place of the conversion and turning %% into %.
// Frame 7 of "frame-%04d.png" gives "frame-0007.png". An invalid pattern is copied unchanged, with
// its % signs as they are.
std::string frame_file_name(const std::string &pattern, int frame) {
  conversion c = find_conversion(pattern);
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (c.valid && i == c.at) {
      char conversion_text[8], num[32];
      // Cuts out just the conversion, so that the rest of the file name is not taken as a format
      // by the next snprintf. Five characters and the terminator fit in the eight bytes.
      std::snprintf(conversion_text, sizeof conversion_text, "%.*s", int(c.len), pattern.c_str() + i);
      std::snprintf(num, sizeof num, conversion_text, frame);
      out += num;
      // One less than the length, because the loop's own ++i adds the last step.
      i += c.len - 1;
    } else if (c.valid && pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Gives the text after the last dot in lower case, without the dot: "a.PNG" gives "png". A name
// with no extension, or one ending in a dot, gives an empty string.
std::string out_extension(const std::string &name) {
  size_t dot = name.rfind('.');
  // A slash after the last dot means that the dot belongs to a folder, as in "out.d/frame", so the
  // file itself has no extension.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  for (char &c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

bool is_video_name(const std::string &name) {
  // A frame number wins over the extension: "f-%d.mp4" is a series of files, not one video.
  // parse_options then refuses it, since a series is written as PNG.
  if (has_frame_number(name)) return false;
  std::string ext = out_extension(name);
  for (const char *v : {"mp4", "webm", "gif", "mkv", "mov"})
    if (ext == v) return true;
  return false;
}

// The defaults and limits in this text are written by hand, while the parser takes its frame rate
// bounds from fps_min and fps_max. A change to an option or a limit in parse_options has to be
// repeated here.
const char *usage_text() {
  return "usage: tavo-run [options] SCRIPT.lua\n"
         "       tavo-run [options] SHADER.frag (or .glsl)\n"
         "Runs a zek.gl.lua script in a box drawing to a render context named ctx; a .frag or\n"
         "a .glsl file runs as a full-screen fragment shader (a box zek.gl.shader ctx @quad 1);\n"
         "a sampler it declares (uniform sampler2D u_tex0;) and names a picture for in a line\n"
         "comment (// u_tex0: picture.png, found along the search path) gets that picture.\n"
         "       tavo-run [options] PATCH.tavo\n"
         "runs a patch file (docs/patches.md): its boxes, connections and contexts; --send and\n"
         "stdin lines are NAME MESSAGE, OSC paths /NAME/WORD..., -o writes its first context,\n"
         "--until-closed edits it live; --window shows each context in a window of its own (and\n"
         "edits it live too).\n"
         "\n"
         "  -s, --size WxH        context size (default 640x480)\n"
         "  -n, --frames N        render passes (default 1)\n"
         "  -o, --out FILE.png    write the last frame; a name with %d (e.g. frame-%04d.png)\n"
         "                        writes every frame; FILE.mp4, .webm, .mkv, .mov or .gif\n"
         "                        records every frame as a video at --fps\n"
         "                        (in a window: what the window shows)\n"
         "  --attr NAME=VALUE     an attribute argument of the box, repeatable (--attr outlets=2)\n"
         "  --send 'MESSAGE'      a message to the box's left inlet before the first frame,\n"
         "                        repeatable: \"int 5\", \"float 0.5\", \"list 1 2 x\",\n"
         "                        \"call foo 1 2.5 bar\", \"loadbang\", or an attribute message\n"
         "                        such as \"gc 0\"; messages run in the order given, each\n"
         "                        finished (a deferred \"file b.lua\" loaded) before the next\n"
         "  --at N 'MESSAGE'      the same, before frame N (frames count from 1, up to -n)\n"
         "  -I, --path DIR        add a folder to the search path (the script's own folder is\n"
         "                        always on it)\n"
         "  --externals DIR       look for externals (zek.gl.lua.so) in DIR\n"
         "  --fail-on-error       exit 1 if any console error was written (a script that fails\n"
         "                        to compile or run counts as one)\n"
         "  -w, --window          show the context in a window, render continuously and\n"
         "                        reload the script on save; Esc or closing the window quits,\n"
         "                        and so does reaching -n N frames when it is given. The\n"
         "                        title shows the frame rate; the context follows the\n"
         "                        window's size, or keeps the one -s gives (letterboxed); a\n"
         "                        script that fails to load leaves its last picture with\n"
         "                        the error over it\n"
         "  --fps N               frames per second (default 60): the window's pace, a\n"
         "                        video's rate, the step of the headless clock: frame n\n"
         "                        reads time (n - 1) / N and dt 1 / N however fast it\n"
         "                        renders, so a rerun gives the same frames; 0.001 to\n"
         "                        1000, or 0 with --realtime or --window: no pace\n"
         "  --realtime            headless: the context keeps the wall clock, and --fps\n"
         "                        paces the frames when given (0: as fast as possible)\n"
         "  --until-closed        headless: render until interrupted (Ctrl-C) or, when\n"
         "                        stdin is read, until it ends; paced at --fps\n"
         "  --no-stdin            do not read messages from stdin (by default each line is\n"
         "                        a message in the --send syntax, read between frames; a\n"
         "                        terminal is read only while the run is in the foreground;\n"
         "                        a line longer than 1 MiB is dropped with one line on stderr)\n"
         "  --osc PORT            receive OSC on UDP 127.0.0.1:PORT: /box int 5 and\n"
         "                        /box/call foo 1 2 are the messages int 5, call foo 1 2;\n"
         "                        headless without -n, the run goes on until closed\n"
         "  --record FILE         write what the run does to FILE as it goes: the texts\n"
         "                        every load read, every message (--send, --at, stdin,\n"
         "                        OSC) and window event with the frame it reached\n"
         "                        (docs/recording.md); headless or in a window\n"
         "  --replay FILE         render a recording again, headless, from its own texts\n"
         "                        and inputs (no script argument): -s scales the picture\n"
         "                        and the mouse, -o and --fps as for a run, --range too\n"
         "  --range A:B           write only frames A to B (a %d name takes the frame's\n"
         "                        number in the whole run); frames before A run the\n"
         "                        script without reading back or encoding anything\n"
         "  -h, --help            this text\n"
         "\n"
         "Console lines go to stdout; errors to stderr as \"error: ...\", a script's chunk\n"
         "named by its file (error: lua pcall error spin.lua:12: ...), an error repeating\n"
         "frame after frame printed once and then counted; \"note: ...\" lines under them\n"
         "(the script line of an error whose text has none: note: at spin.lua:46) and on\n"
         "their own (no draw, a message the box ignores). Messages out of the box's outlets\n"
         "are printed as \"outlet N: SELECTOR ARG ...\", answers to attribute queries\n"
         "(--send getgc) as \"dump: SELECTOR ARG ...\".\n"
         "Exit status: 0; 1 when, without --window, the script did not load or its draw failed\n"
         "on every frame, or with --fail-on-error after any console error; 2 when the runner\n"
         "itself fails (bad option, no GL context, an output not written,\n"
         "nothing rendered to write it from, a recording it cannot read).\n";
}

// Checks --range against the length of the run and the timed messages. A frames value of 0 means
// the length is not known, which skips the first test but not the one on messages. parse_options
// calls this for a plain run, and main calls it for a replay once the recording has given its
// frame count.
bool check_range(const options &o, int frames, std::string *why) {
  // Range ends are parsed from 1 up, so 0 here stands for no range given.
  if (!o.range_last) return true;
  std::string range = std::to_string(o.range_first) + ":" + std::to_string(o.range_last);
  if (frames > 0 && o.range_last > frames) {
    *why = "the range " + range + " is outside the run's frames 1 to " + std::to_string(frames);
    return false;
  }
  // A message after the range's end would be dropped without a word.
  for (const timed_message &m : o.messages)
    if (m.frame > o.range_last) {
      *why = "--at " + std::to_string(m.frame) + " is past the range " + range + ": the run ends at frame " +
             std::to_string(o.range_last);
      return false;
    }
  return true;
}

// Works in two passes: the loop stores each option as it comes, then the checks after it compare
// options with each other, so their order on the command line does not matter there. A repeated
// single option keeps its last value, while --send, --at, --attr and --path add up. On false, why
// holds the message that main prints before exiting with 2, and o may be partly filled.
bool parse_options(int argc, char **argv, options *o, std::string *why) {
  // Takes the next argument as the value, whatever it looks like: "-o -n" makes "-n" the output
  // name. The index is passed by reference so that the main loop does not read the value again as
  // an option.
  auto need = [&](int &i, const char *opt, const char **value) {
    if (i + 1 >= argc) {
      *why = std::string("option ") + opt + " needs a value";
      return false;
    }
    *value = argv[++i];
    return true;
  };
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char *v = nullptr;
    // --name=value is the same as --name value.
    std::string inline_value;
    bool has_inline = false;
    // Splits at the first =, so "--out=a=b.png" gives --out and "a=b.png". Arguments starting with
    // --attr are left whole. Short options are not split either.
    if (!only_files && a.rfind("--", 0) == 0 && a.find('=') != std::string::npos &&
        a.rfind("--attr", 0) != 0) {
      inline_value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      has_inline = true;
    }
    // Gives v the inline value if there was one, or else the next argument. An inline value lives
    // in a string of this loop pass, so a branch must copy whatever it keeps from v.
    auto value = [&](const char *opt) {
      if (has_inline) {
        v = inline_value.c_str();
        return true;
      }
      return need(i, opt, &v);
    };
    // Has to come before the option tests: after "--" even a name such as "-n" is a script. A
    // single "-" counts as a script name as well.
    if (only_files || a.empty() || a[0] != '-' || a == "-") {
      if (!o->script.empty()) {
        *why = "more than one script given (" + o->script + ", " + a + ")";
        return false;
      }
      o->script = a;
    } else if (a == "--") {
      only_files = true;
    } else if (a == "-h" || a == "--help") {
      o->help = true;
    } else if (a == "-s" || a == "--size") {
      if (!value("--size")) return false;
      if (!parse_size(v, &o->width, &o->height)) {
        *why = std::string("bad size '") + v + "' (expected WxH, e.g. 640x480)";
        return false;
      }
      o->size_given = true;
    } else if (a == "-n" || a == "--frames") {
      if (!value("--frames")) return false;
      if (!parse_int(v, 0, INT_MAX, &o->frames)) {
        *why = std::string("bad frame count '") + v + "'";
        return false;
      }
      // Kept apart from the count because -n 1 would otherwise look the same as the default. The
      // checks after the loop depend on whether the user set an end to the run.
      o->frames_given = true;
    } else if (a == "-o" || a == "--out") {
      if (!value("--out")) return false;
      o->out = v;
      // Refuses "100%.png", because "%." is not a conversion, while "100%%.png" passes. Whether
      // the extension can be written is checked after the loop.
      if (o->out.empty() || !valid_out_pattern(o->out)) {
        *why = "bad output name '" + o->out + "' (at most one %d, written %d or %04d)";
        return false;
      }
    } else if (a == "--attr") {
      if (!need(i, "--attr", &v)) return false;
      std::string s = v;
      size_t eq = s.find('=');
      // The name must not be empty, but the value may be: "gc=" passes and "=1" does not.
      if (eq == std::string::npos || eq == 0) {
        *why = "bad attribute '" + s + "' (expected NAME=VALUE)";
        return false;
      }
      o->attrs.push_back(s);
    } else if (a == "--send") {
      if (!value("--send")) return false;
      // Frame 0 marks a message for before the first frame. --at accepts frames from 1, so the two
      // kinds cannot be confused in the shared list, which keeps the command line's order.
      o->messages.push_back({0, v});
    } else if (a == "--at") {
      const char *n = nullptr;
      // --at takes two arguments, the frame and then the message, so need is called twice and
      // moves the index on by two.
      if (!need(i, "--at", &n)) return false;
      int frame = 0;
      if (!parse_int(n, 1, INT_MAX, &frame)) {
        *why = std::string("bad frame number '") + n + "' for --at";
        return false;
      }
      if (!need(i, "--at", &v)) return false;
      o->messages.push_back({frame, v});
    } else if (a == "-I" || a == "--path") {
      if (!value("--path")) return false;
      // A folder may also be joined to the short option, as in -Ilib, which the next branch takes
      // by cutting off the first two characters.
      o->paths.push_back(v);
    } else if (a.rfind("-I", 0) == 0 && a.size() > 2) {
      o->paths.push_back(a.substr(2));
    } else if (a == "--externals") {
      if (!value("--externals")) return false;
      o->externals = v;
    } else if (a == "--fail-on-error") {
      o->fail_on_error = true;
    } else if (a == "-w" || a == "--window") {
      o->window = true;
    } else if (a == "--fps") {
      if (!value("--fps")) return false;
      char *end = nullptr;
      errno = 0;
      double f = std::strtod(v, &end);
      // Written as the negation of what is accepted so that "nan" is refused: all its comparisons
      // are false. Infinity fails the upper bound. 0 is let through here, and the checks after the
      // loop decide whether this run can do without a pace.
      if (!*v || errno || *end || !(f == 0 || (f >= fps_min && f <= fps_max))) {
        char range[64];
        std::snprintf(range, sizeof range, "0, or %g to %g", fps_min, fps_max);
        *why = std::string("bad frame rate '") + v + "' (" + range + ")";
        return false;
      }
      o->fps = f;
      o->fps_given = true;
    } else if (a == "--record") {
      if (!value("--record")) return false;
      o->record = v;
      if (o->record.empty()) {
        *why = "--record needs a file name";
        return false;
      }
    } else if (a == "--replay") {
      if (!value("--replay")) return false;
      o->replay = v;
      if (o->replay.empty()) {
        *why = "--replay needs a file name";
        return false;
      }
    } else if (a == "--range") {
      if (!value("--range")) return false;
      std::string r = v;
      size_t colon = r.find(':');
      // Both ends must be whole numbers from 1, so "11:", ":20" and "11:20:3" fail. An accepted
      // range therefore has a nonzero range_last, which later checks use as the sign that one was
      // given.
      if (colon == std::string::npos || !parse_int(r.substr(0, colon).c_str(), 1, INT_MAX, &o->range_first) ||
          !parse_int(r.substr(colon + 1).c_str(), 1, INT_MAX, &o->range_last)) {
        *why = "bad range '" + r + "' (expected A:B, frames from 1, e.g. 11:20)";
        return false;
      }
      // Equal ends are fine: 5:5 is the single frame 5.
      if (o->range_first > o->range_last) {
        *why = "the range " + r + " is reversed (its first frame comes after its last)";
        return false;
      }
    } else if (a == "--realtime") {
      o->realtime = true;
    } else if (a == "--until-closed") {
      o->until_closed = true;
    } else if (a == "--no-stdin") {
      o->read_stdin = false;
    } else if (a == "--osc") {
      if (!value("--osc")) return false;
      // Port 0 is refused, which leaves 0 free to mean that OSC is off in the tests below.
      if (!parse_int(v, 1, 65535, &o->osc_port)) {
        *why = std::string("bad OSC port '") + v + "' (1 to 65535)";
        return false;
      }
    } else {
      *why = "unknown option " + a;
      return false;
    }
    // v is still null when the branch asked for no value, so "--window=yes" is refused here
    // instead of passing as --window.
    if (has_inline && v == nullptr) {
      *why = "option " + a + " takes no value";
      return false;
    }
  }
  // Returns before the checks below, so --help works without a script. An option that fails to
  // parse is still reported, since the loop has already returned by then.
  if (o->help) return true;
  // Names the first conflicting option in the order of this chain, so a command line with several
  // conflicts reports one at a time.
  if (!o->replay.empty()) {
    // Everything the run was comes from the recording.
    const char *own = !o->script.empty()               ? "script argument"
                      : o->window                      ? "--window"
                      : !o->record.empty()             ? "--record"
                      : !o->messages.empty()           ? "--send or --at"
                      : !o->attrs.empty()              ? "--attr"
                      : !o->paths.empty()              ? "--path"
                      : o->frames_given                ? "--frames"
                      : o->until_closed || o->osc_port ? "--until-closed or --osc"
                      : o->realtime                    ? "--realtime"
                                                       : nullptr;
    if (own) {
      *why = std::string("--replay runs the recording alone: no ") + own + " (edit the recording to change the run)";
      return false;
    }
    if (o->fps_given && o->fps == 0) {
      *why = "a replay needs a frame rate above 0 (--fps)";
      return false;
    }
    // The checks below are for a run that has a script. The range is not checked yet because the
    // number of frames is known only after main has read the recording.
    return true;
  }
  if (o->script.empty()) {
    *why = "no script given";
    return false;
  }
  // A name ending in another extension would get a PNG under that name.
  if (std::string ext = out_extension(o->out);
      !ext.empty() && ext != "png" && (has_frame_number(o->out) || !is_video_name(o->out))) {
    *why = "cannot write " + o->out + ": tavo-run writes .png (one frame, or every frame with %d) and the videos " +
           ".mp4, .webm, .mkv, .mov and .gif";
    // Reached by "shot.jpg" and also by "frame-%d.mp4", since a numbered name is not a video name.
    // A name without an extension gets past this check.
    return false;
  }
  if (o->range_last && o->window) {
    *why = "--range is for headless runs, not --window";
    return false;
  }
  // 0 means no pace, which leaves a video without a rate to record at.
  if (is_video_name(o->out) && o->fps == 0) {
    *why = "a video needs a frame rate above 0 (--fps)";
    return false;
  }
  if (o->fps == 0 && !o->window && !o->realtime) {
    *why = "--fps 0 (no pace) needs --realtime or --window: the headless clock steps 1/fps a frame";
    return false;
  }
  // OSC drives a run that has no end of its own: headless without -n it runs until closed.
  if (o->osc_port && !o->frames_given && !o->window) o->until_closed = true;
  if (!o->out.empty() && o->frames == 0 && !o->window && !o->until_closed) {
    *why = "--out needs at least one frame";
    return false;
  }
  // Must follow the line that lets OSC set until_closed. With --osc and --range 11:20 but no -n,
  // the length passed is 0, so the range is not held against the default frame count.
  if (!o->window && !check_range(*o, o->frames_given || !o->until_closed ? o->frames : 0, why)) return false;
  // Runs after the loop so that one check covers both --send and --at, and so that an -n given
  // after --at still counts.
  for (const timed_message &m : o->messages) {
    if (m.text.find_first_not_of(" \t") == std::string::npos) {
      *why = "empty message";
      return false;
    }
    // A message for a frame that never comes would be dropped without a word.
    if ((!o->window || o->frames_given) && m.frame > o->frames) {
      *why = "--at " + std::to_string(m.frame) + " is past the last frame (" + std::to_string(o->frames) + ")";
      return false;
    }
  }
  return true;
}

} // namespace tavo::run
