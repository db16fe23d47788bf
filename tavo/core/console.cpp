// console.cpp: post and error lines, written to a replaceable sink (stdout/stderr by default).
#include "core/host.h"
#include "core/console.h"

#include <cstdarg>
#include <cstdio>

namespace tavo {

namespace {
console_sink &current_sink() {
  static console_sink *sink = new console_sink(default_console_sink);
  return *sink;
}

void emit(console_level level, std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  console_sink &sink = current_sink();
  if (sink) sink(level, line);
}
} // namespace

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

} // extern "C"
