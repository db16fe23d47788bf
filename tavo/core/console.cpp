// console.cpp: post and error lines, written to a replaceable sink (stdout/stderr by default).
#include "core/host.h"
#include "core/console.h"

#include <cstdarg>
#include <cstdio>

namespace tavo {

namespace {
// Carries post and error text to a sink the host can replace. The C entry points format or pass on
// their text, and console_post and console_error hand it to emit, which strips trailing line ends,
// asks the innermost place source where the line comes from, and calls the sink. The place is kept
// in shared state that the sink can read with console_line_place while it runs. Pushes and pops of
// place sources must pair up, and notes take a separate path to their own sink.
console_sink &current_sink() {
  static console_sink *sink = new console_sink(default_console_sink);
  return *sink;
}

struct place_source_entry {
  tavo_place_source source;
  void *data;
};
// Pushed by entries into scripts, on the host's one thread; a fixed stack, so a push never
// fails. Pushes beyond it are counted: always the innermost, their pops come first.
struct place_stack {
  place_source_entry entries[256];
  // After 258 pushes depth is 256 and beyond is 2; two pops bring beyond back to 0 before depth
  // starts to fall.
  size_t depth = 0, beyond = 0;
};
place_stack &place_sources() {
  static place_stack stack;
  return stack;
}
std::string &line_place() {
  static auto *place = new std::string();
  return *place;
}

note_sink &current_note_sink() {
  static auto *sink = new note_sink();
  return *sink;
}

void emit(console_level level, std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  console_sink &sink = current_sink();
  if (!sink) return;
  // A sink that posts again sees its own line's place, then gets this one's back.
  std::string outer = std::move(line_place());
  line_place().clear();
  // With pushes beyond the array the innermost source was not stored, so the line gets no place
  // rather than that of an outer entry.
  if (place_stack &places = place_sources(); places.depth > 0 && places.beyond == 0) {
    char buf[512] = "";
    const place_source_entry &top = places.entries[places.depth - 1];
    top.source(top.data, buf, sizeof buf);
    // Ends the text even if the source filled the buffer without a terminator.
    buf[sizeof buf - 1] = 0;
    line_place() = buf;
  }
  sink(level, line);
  line_place() = std::move(outer);
}
} // namespace

const std::string &console_line_place() { return line_place(); }

note_sink set_note_sink(note_sink sink) {
  note_sink old = std::move(current_note_sink());
  current_note_sink() = std::move(sink);
  return old;
}

void default_console_sink(console_level level, const std::string &line) {
  FILE *f = level == console_level::error ? stderr : stdout;
  std::fprintf(f, "%s\n", line.c_str());
  std::fflush(f);
}

console_sink set_console_sink(console_sink sink) {
  console_sink old = std::move(current_sink());
  current_sink() = sink ? std::move(sink) : console_sink(default_console_sink);
  return old;
}

namespace detail {
std::string vformat(const char *fmt, va_list ap) {
  if (!fmt) return {};
  va_list copy;
  // vsnprintf uses up the list it is given, and a long text needs a second pass, so the first
  // works on a copy. A result of 300 characters goes into a buffer of 301, which is then cut to
  // 300 to drop the terminator.
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if ((size_t)n < sizeof small) return std::string(small, (size_t)n);
  std::string out((size_t)n + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize((size_t)n);
  return out;
}

std::string format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

void console_post(std::string_view text) { emit(console_level::post, text); }
void console_error(std::string_view text) { emit(console_level::error, text); }
} // namespace detail

} // namespace tavo

using namespace tavo::detail;

extern "C" {

void post(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  console_post(vformat(fmt, ap));
  va_end(ap);
}

void tavo_postv(const char *fmt, va_list ap) { console_post(vformat(fmt, ap)); }
void tavo_errorv(const char *fmt, va_list ap) { console_error(vformat(fmt, ap)); }
void tavo_post_text(const char *text) { console_post(text ? text : ""); }
void tavo_error_text(const char *text) { console_error(text ? text : ""); }

void tavo_console_place_push(tavo_place_source source, void *data) {
  tavo::place_stack &places = tavo::place_sources();
  if (places.beyond > 0 || places.depth == sizeof places.entries / sizeof places.entries[0]) {
    ++places.beyond;
    return;
  }
  // A NULL source still takes a slot, so its pop matches, and the empty function lets emit call it
  // without a check.
  places.entries[places.depth++] = {source ? source : [](void *, char *, size_t) {}, data};
}

void tavo_console_place_pop(void) {
  tavo::place_stack &places = tavo::place_sources();
  if (places.beyond > 0) --places.beyond;
  else if (places.depth > 0) --places.depth;
}

void tavo_note_text(void *object, const char *text) {
  tavo::note_sink &sink = tavo::current_note_sink();
  if (sink) sink(object, text ? text : "");
}

} // extern "C"
