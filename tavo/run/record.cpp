// record.cpp: writing a run's recording as it goes, and reading one back.
#include "run/record.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tavo::run {

namespace {

// Writes a run down as lines of text and reads such a file back into items for a replay. Messages
// and events go out through message_text() and come in through parse_message(), so whatever the
// one writes the other must be able to read. The recorder puts file texts ahead of the line they
// belong to and holds back lines for a frame that has not started. read_recording() checks that
// frames never go back and refuses a file without its end line, so a change to the writing side
// needs its match there.
constexpr int format_version = 1;
const char *const magic = "tavo-recording";
// Stands alone after a text's last line. A source line with the same words cannot be taken for it,
// because source lines are written behind a bar.
const char *const no_newline = "\\ no newline at the end";

// The one idea of a blank for both directions: symbol_word() quotes a word holding one of these,
// and parse_message() splits at them.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Takes the whole word or nothing: "12x" stops at the x and fails, and a value too big for long
// long sets errno. The empty word is refused first, as strtoll would give 0 for it without an
// error. On failure *out is left as it was.
bool read_long(const std::string &w, long long lo, long long hi, long long *out) {
  if (w.empty()) return false;
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(w.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One unquoted word as a message box reads it: an integer is a long, another number a
// float, anything else a symbol; and, for floats no number names, +inf, -inf and nan.
atom word_atom(const std::string &w) {
  atom a;
  long long l = 0;
  // An integer outside 32 bits is not a long here; 3000000000 falls through to the next test and
  // becomes a float.
  if (read_long(w, INT32_MIN, INT32_MAX, &l)) {
    tavo_atom_setlong(&a, t_tavo_long(l));
    return a;
  }
  char c = w.empty() ? 0 : w[0];
  // The first character is tested because strtod alone would also take words such as "inf" and
  // "nan", which may be symbols. The cast keeps isdigit defined for bytes above 127.
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
    char *end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    // The whole word must be used up, so "-" and "1.2.3" stay symbols. So does "1e999", which
    // overflows to infinity.
    if (!*end && std::isfinite(v)) {
      tavo_atom_setfloat(&a, v);
      return a;
    }
  }
  if (w == "+inf" || w == "-inf" || w == "nan") {
    tavo_atom_setfloat(&a, w == "nan" ? double(NAN) : w[0] == '-' ? -double(INFINITY)
                                                                  : double(INFINITY));
    return a;
  }
  tavo_atom_setsym(&a, gensym(w.c_str()));
  return a;
}

// Gives a word that word_atom() reads back as a float: 1 is written "1.0", since a bare "1" would
// come back as a long, while 1e+20 already shows what it is.
std::string float_word(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "+inf";
  char buf[48];
  // Nine significant digits give back the same 32-bit float.
  std::snprintf(buf, sizeof buf, "%.9g", double(f));
  std::string w = buf;
  if (w.find_first_of(".en") == std::string::npos) w += ".0"; // stays a float
  return w;
}

// Writes the symbol bare only if it would come back as the same symbol. The symbol 12 is written
// "12" in quotes, since bare it would be read as a long; the empty symbol becomes a pair of
// quotes.
std::string symbol_word(const char *s) {
  std::string w = s ? s : "";
  bool plain = !w.empty() && w[0] != '"';
  for (char c : w)
    if (is_blank(c)) plain = false;
  if (plain) {
    // Asking word_atom() itself keeps the two in step: a new number form added there is quoted
    // here without further change.
    atom back = word_atom(w);
    plain = back.type == TAVO_SYM;
  }
  if (plain) return w;
  std::string q = "\"";
  // Line breaks must be escaped, as a recording holds one item a line. The escapes are the ones
  // parse_message() undoes.
  for (char c : w) {
    switch (c) {
    case '"': q += "\\\""; break;
    case '\\': q += "\\\\"; break;
    case '\n': q += "\\n"; break;
    case '\r': q += "\\r"; break;
    case '\t': q += "\\t"; break;
    default: q += c;
    }
  }
  return q + "\"";
}

// A line without the line break it may end in (\r\n files).
std::string strip_newline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

} // namespace

std::string message_text(const std::vector<atom> &atoms) {
  std::string out;
  for (const atom &a : atoms) {
    if (!out.empty()) out += ' ';
    switch (a.type) {
    case TAVO_LONG: out += std::to_string(tavo_atom_getlong(&a)); break;
    case TAVO_FLOAT: out += float_word(tavo_atom_getfloat(&a)); break;
    case TAVO_SYM: out += symbol_word(tavo_atom_getsym(&a)->name); break;
    // It reads back as a plain symbol of that text, which keeps the atoms after it in their
    // places.
    default: out += "\"<object>\""; break; // an object cannot travel in a recording
    }
  }
  return out;
}

bool parse_message(const std::string &text, std::vector<atom> *out, std::string *why) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      std::string w;
      size_t j = i + 1;
      bool closed = false;
      for (; j < text.size(); ++j) {
        char c = text[j];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash as the last character leaves the word unclosed, which is refused below.
          if (++j >= text.size()) break;
          char e = text[j];
          // A character other than n, r or t stands for itself, which covers the escaped quote and
          // backslash.
          w += e == 'n' ? '\n' : e == 'r' ? '\r'
                             : e == 't'   ? '\t'
                                          : e;
        } else {
          w += c;
        }
      }
      if (!closed) {
        *why = "a quoted word without its closing quote";
        return false;
      }
      if (j + 1 < text.size() && !is_blank(text[j + 1])) {
        *why = "a quoted word runs into the next one";
        return false;
      }
      atom a;
      tavo_atom_setsym(&a, gensym(w.c_str()));
      out->push_back(a);
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < text.size() && !is_blank(text[j])) ++j;
    out->push_back(word_atom(text.substr(i, j - i)));
    i = j;
  }
  return true;
}

// ---- writing ------------------------------------------------------------------------

recorder::~recorder() {
  // Still open only if finish() did not run. The file then has no end line, and read_recording()
  // refuses it as cut short.
  if (f_) std::fclose(f_);
}

bool recorder::open(const std::string &path, const recording_header &h, std::string *why) {
  f_ = std::fopen(path.c_str(), "w");
  if (!f_) {
    *why = "cannot write the recording " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  char fps[48];
  // Seventeen significant digits give back the same double.
  std::snprintf(fps, sizeof fps, "%.17g", h.fps);
  std::string head = std::string(magic) + " " + std::to_string(format_version) + "\n" +
                     "# Made by tavo-run --record; tavo-run --replay renders it again. One thing a line:\n"
                     "# FRAME WHAT ... happened before frame FRAME (0: before the first). See docs/recording.md.\n" +
                     "size " + std::to_string(h.width) + " " + std::to_string(h.height) + "\n" + "fps " + fps + "\n" +
                     "clock " + h.clock + "\n";
  for (const std::string &f : h.folders) head += "folder " + f + "\n";
  head += "cwd " + h.cwd + "\n";
  head += "script " + h.script + "\n";
  for (const std::string &a : h.attrs) head += "attr " + a + "\n";
  // The last line break is cut off because write() adds one.
  line(head.substr(0, head.size() - 1));
  return !failed_;
}

// Lines for a frame that has not started wait until frame_started() reaches it. Texts come through
// here too, so they keep their place before the item they belong to.
void recorder::line(const std::string &text) {
  if (frame_ > started_) waiting_.push_back(text);
  else write(text);
}

void recorder::write(const std::string &text) {
  if (!f_ || failed_) return;
  // Flushed after each line, so what was recorded survives if the process dies. The first failure
  // is told once, and failed_ then stops all further writing.
  if (std::fputs(text.c_str(), f_) < 0 || std::fputc('\n', f_) < 0 || std::fflush(f_) != 0) {
    failed_ = true;
    std::fprintf(stderr, "tavo-run: cannot write the recording %s: %s\n", path_.c_str(), std::strerror(errno));
  }
}

// Writes each file's text only when it differs from the version last recorded under that name, so
// a reload that changed one file adds one text. Each source line goes behind a bar and a space.
void recorder::texts(const std::vector<file_read> &reads) {
  for (const file_read &r : reads) {
    if (!r.has_text) {
      std::fprintf(stderr, "tavo-run: the recording holds no text of %s (too large)\n", r.name.c_str());
      continue;
    }
    auto it = last_text_.find(r.name);
    if (it != last_text_.end() && it->second == r.text) continue; // this version is recorded
    std::string block = "text " + r.name;
    for (size_t at = 0; at < r.text.size();) {
      size_t nl = r.text.find('\n', at);
      size_t end = nl == std::string::npos ? r.text.size() : nl;
      block += "\n| " + r.text.substr(at, end - at);
      // The text "a\nb" becomes two bar lines and this marker; "a\nb\n" becomes the same two lines
      // without it. An empty file has only its "text" line.
      if (nl == std::string::npos) block += std::string("\n") + no_newline;
      at = end + 1;
    }
    line(block);
    last_text_[r.name] = r.text;
  }
}

void recorder::loaded(const char *cause, const std::vector<file_read> &reads, const std::vector<atom> *message) {
  texts(reads);
  // A load brought about by a message is written as that message, after its texts, and gets no
  // load line of its own.
  if (message) return this->message(*message);
  // Only these two causes are named in the file, as the reader accepts no others; the rest give a
  // plain "load".
  bool again = std::strcmp(cause, "save") == 0 || std::strcmp(cause, "script") == 0;
  line(std::to_string(frame_) + " load" + (again ? std::string(" ") + cause : ""));
}

void recorder::message(const std::vector<atom> &atoms) {
  std::string text = message_text(atoms);
  line(std::to_string(frame_) + " message" + (text.empty() ? "" : " " + text));
}

void recorder::frame_started(int frame) {
  started_ = frame;
  // The waiting lines may be for a frame later than this one; they are kept until it starts.
  if (frame_ > started_) return;
  std::vector<std::string> lines;
  lines.swap(waiting_);
  for (const std::string &l : lines) write(l);
}

void recorder::event(symbol *name, const std::vector<atom> &atoms) {
  std::string text = message_text(atoms);
  // The name goes through symbol_word() because the reader wants a symbol as the first atom; a
  // name that looks like a number gets its quotes.
  line(std::to_string(frame_) + " event " + symbol_word(name->name) + (text.empty() ? "" : " " + text));
}

void recorder::size(int width, int height) {
  line(std::to_string(frame_) + " size " + std::to_string(width) + " " + std::to_string(height));
}

void recorder::finish(int frames) {
  // Lines still waiting are for a frame that never started, and they are left out of the file.
  frame_ = started_;
  write(std::to_string(frames) + " end");
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

// ---- reading ------------------------------------------------------------------------

bool read_recording(const std::string &path, recording *out, std::string *why) {
  // On failure past this point *out may hold what was read before the bad line, so it counts only
  // when the result is true.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = path + ": cannot read the recording: " + std::strerror(errno);
    return false;
  }
  *out = recording{};
  recording_header &h = out->header;
  // Emptied so that the test for a whole header sees only folders named in the file.
  h.folders.clear();
  int n = 0;
  auto fail = [&](const std::string &reason) {
    *why = path + ":" + std::to_string(n) + ": " + reason;
    return false;
  };
  std::string line;
  if (!std::getline(in, line)) {
    *why = path + ": empty, not a recording";
    return false;
  }
  n = 1;
  line = strip_newline(line);
  if (line.rfind(std::string(magic) + " ", 0) != 0) {
    *why = path + ": not a recording (its first line is not \"" + magic + " " + std::to_string(format_version) + "\")";
    return false;
  }
  long long version = 0;
  if (!read_long(line.substr(std::strlen(magic) + 1), 1, INT_MAX, &version) || version != format_version) {
    *why = path + ": recording version " + line.substr(std::strlen(magic) + 1) + " is not one this tavo-run reads (" +
           std::to_string(format_version) + ")";
    return false;
  }
  bool have_size = false, have_fps = false, have_script = false, ended = false;
  std::vector<std::pair<std::string, std::string>> texts; // waiting for the next item
  // Points into the last element of texts, so it must be dropped before texts grows or is moved;
  // any line that does not belong to the text clears it.
  std::string *text = nullptr;                            // the text being read
  bool text_closed = false;                               // after "\ no newline"
  int last_frame = 0;
  auto words_of = [](const std::string &s) {
    std::vector<std::string> w;
    for (size_t i = 0; i < s.size();) {
      while (i < s.size() && is_blank(s[i])) ++i;
      size_t j = i;
      while (j < s.size() && !is_blank(s[j])) ++j;
      if (j > i) w.push_back(s.substr(i, j - i));
      i = j;
    }
    return w;
  };
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line[0] == '|') {
      if (!text) return fail("a text line (\"| ...\") outside a text");
      if (text_closed) return fail("a text line after \"" + std::string(no_newline) + "\"");
      // Takes off the bar and one space. A bare bar is an empty source line, for an editor may
      // have trimmed the space. A carriage return stays, being part of the source.
      std::string body = line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1);
      *text += body + "\n";
      continue;
    }
    if (line == no_newline || line == std::string(no_newline) + "\r") {
      // The empty test guards the pop_back() below, and text_closed keeps a second marker from
      // taking off a real character.
      if (!text || text->empty() || text_closed) return fail("\"" + std::string(no_newline) + "\" after no text line");
      text->pop_back();
      text_closed = true;
      continue;
    }
    // Even a comment or blank line ends the text, so a bar line after one is an error.
    text = nullptr;
    text_closed = false;
    std::string t = strip_newline(line);
    // Comments and blank lines are passed over before the test of ended, so they may follow the
    // end line.
    if (t.find_first_not_of(" \t") == std::string::npos || t[0] == '#') continue;
    if (ended) return fail("a line after the end");
    if (t.rfind("text ", 0) == 0) {
      std::string file = t.substr(5);
      if (file.empty() || file[0] != '/') return fail("a text needs the file's full name (text /folder/file.lua)");
      texts.push_back({file, ""});
      text = &texts.back().second;
      bool known = false;
      // A file is listed once however many versions of its text the recording holds.
      for (const std::string &f : out->files) known = known || f == file;
      if (!known) out->files.push_back(file);
      continue;
    }
    size_t blank = t.find(' ');
    std::string key = t.substr(0, blank), rest = blank == std::string::npos ? "" : t.substr(blank + 1);
    // A line beginning with a space has an empty key, whose first character reads as zero; it goes
    // on to be refused as a header line.
    if (std::isdigit(static_cast<unsigned char>(key[0]))) {
      long long frame = 0;
      if (!read_long(key, 0, INT_MAX, &frame)) return fail("bad frame number '" + key + "'");
      if (!have_size || !have_fps || !have_script || h.folders.empty())
        return fail("a frame line before the header is whole (size, fps, folder and script)");
      // Equal frames are allowed, as several things can happen before the same frame.
      if (frame < last_frame)
        return fail("frame " + key + " comes after frame " + std::to_string(last_frame) + ": frames never go back");
      last_frame = int(frame);
      size_t b2 = rest.find(' ');
      recorded_item item;
      item.line = n;
      item.frame = int(frame);
      item.kind = rest.substr(0, b2);
      std::string args = b2 == std::string::npos ? "" : rest.substr(b2 + 1);
      if (out->items.empty() && !(item.kind == "load" && frame == 0))
        return fail("the first frame line must be \"0 load\" (the box made, its script loaded)");
      if (item.kind == "load") {
        if (!args.empty() && args != "save" && args != "script")
          return fail("a load is \"FRAME load\", \"FRAME load save\" or \"FRAME load script\"");
        // After the first load, only "0 load script" may still come before the first frame.
        if (!out->items.empty() && frame == 0 && args != "script") return fail("a reload needs a frame after 0");
        if (out->items.empty() && !args.empty())
          return fail("the first frame line must be \"0 load\" (the box made, its script loaded)");
        item.cause = args;
      } else if (item.kind == "message" || item.kind == "event") {
        std::string bad;
        if (!parse_message(args, &item.atoms, &bad)) return fail(bad);
        if (item.kind == "event" && (item.atoms.empty() || item.atoms[0].type != TAVO_SYM))
          return fail("an event needs its name (FRAME event mouse X Y BUTTONS)");
      } else if (item.kind == "size") {
        std::vector<std::string> w = words_of(args);
        long long wd = 0, ht = 0;
        // Checked by word count first, since w[0] and w[1] exist only when there are two.
        if (w.size() != 2 || !read_long(w[0], 1, 16384, &wd) || !read_long(w[1], 1, 16384, &ht))
          return fail("a size is \"FRAME size WIDTH HEIGHT\" (1 to 16384)");
        item.width = int(wd);
        item.height = int(ht);
      } else if (item.kind == "end") {
        if (!args.empty()) return fail("the end is \"FRAMES end\"");
        ended = true;
        out->frames = int(frame);
      } else {
        return fail("unknown line '" + t + "'");
      }
      // The texts read since the last item go with this one. After the move their state is
      // unspecified, so the list is cleared before the next text is added.
      item.texts = std::move(texts);
      texts.clear();
      out->items.push_back(std::move(item));
      continue;
    }
    if (!out->items.empty()) return fail("the header line '" + key + "' after the frame lines");
    // Split only for size and fps; folder, cwd, script and attr take the rest of the line whole,
    // so names with spaces survive.
    std::vector<std::string> w = words_of(rest);
    if (key == "size") {
      long long wd = 0, ht = 0;
      if (w.size() != 2 || !read_long(w[0], 1, 16384, &wd) || !read_long(w[1], 1, 16384, &ht))
        return fail("the size is \"size WIDTH HEIGHT\" (1 to 16384)");
      h.width = int(wd);
      h.height = int(ht);
      have_size = true;
    } else if (key == "fps") {
      char *end = nullptr;
      double f = w.size() == 1 ? std::strtod(w[0].c_str(), &end) : -1;
      // The word count comes first because end is null unless there was one word. Written as a
      // negated range, the test refuses nan too.
      if (w.size() != 1 || *end || !(f >= 0 && f <= 1000)) return fail("the frame rate is \"fps N\" (0 to 1000)");
      h.fps = f;
      have_fps = true;
    } else if (key == "clock") {
      if (rest != "offline" && rest != "realtime" && rest != "window")
        return fail("the clock is offline, realtime or window");
      h.clock = rest;
    } else if (key == "folder" || key == "cwd") {
      if (rest.empty() || rest[0] != '/') return fail("a " + key + " needs a full name (/...)");
      if (key == "folder") h.folders.push_back(rest);
      else h.cwd = rest;
    } else if (key == "script") {
      if (rest.empty()) return fail("the script needs its file name");
      h.script = rest;
      have_script = true;
    } else if (key == "attr") {
      if (rest.find('=') == std::string::npos || rest[0] == '=') return fail("an attribute is \"attr NAME=VALUE\"");
      h.attrs.push_back(rest);
    } else {
      return fail("unknown line '" + t + "'");
    }
  }
  if (!ended) {
    *why = path + ":" + std::to_string(n) + ": the recording ends without its \"FRAMES end\" line (cut short?)";
    return false;
  }
  return true;
}

} // namespace tavo::run
