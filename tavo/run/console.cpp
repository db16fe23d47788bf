// console.cpp: tavo-run's presentation of the host console (see console.h).
#include "run/console.h"

#include "run/reads.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>

namespace tavo::run {

namespace {

struct function_form {
  const char *name, *form;
};
const function_form function_forms[] = {
#include "run/function_forms.inc"
};

const char *const failure_prefixes[] = {"load file error ", "lua pcall error ", "lua luaL_dostring error ",
                                        "lua.listener callback error "};

// The first bytes of a file: enough for any chunk name Lua shows. Only regular
// files: a pipe that happens to end in .lua would block the run.
bool file_start(const std::string &path, std::string *out) {
  unrecorded_reads own; // naming a chunk is no read of the script's
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  char buf[256];
  f.read(buf, sizeof buf);
  out->assign(buf, size_t(f.gcount()));
  return true;
}

// Does a chunk name's text (what Lua shows between [string " and "]) name this
// file's text? Lua shows the text's first line, cut and followed by "..." when
// the text goes on; otherwise the whole text.
bool chunk_names_text(const std::string &shown, const std::string &text, bool text_complete) {
  const std::string dots = "...";
  if (shown.size() >= dots.size() && shown.compare(shown.size() - dots.size(), dots.size(), dots) == 0) {
    std::string head = shown.substr(0, shown.size() - dots.size());
    return text.compare(0, head.size(), head) == 0 && text.size() > head.size();
  }
  return text_complete && text == shown;
}

std::string cwd_relative(const std::string &path) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = std::string(cwd) + "/";
  return path.rfind(base, 0) == 0 ? path.substr(base.size()) : path;
}

bool ends_with(const std::string &s, const char *tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The NAME of a message that starts with NAME:LINE:, or "".
std::string location(const std::string &message) {
  for (size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
    size_t digits = colon + 1;
    while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits]))) ++digits;
    if (digits > colon + 1 && digits < message.size() && message[digits] == ':') return message.substr(0, colon);
    if (message.compare(0, 9, "[string \"") != 0) break; // only a chunk name may hold a colon
  }
  return "";
}

} // namespace

bool has_position(const std::string &line) {
  std::string message = line;
  for (const char *prefix : failure_prefixes)
    if (message.rfind(prefix, 0) == 0) message.erase(0, std::strlen(prefix));
  if (message.rfind("error calling ", 0) == 0) {
    size_t colon = message.find(": ");
    if (colon != std::string::npos) message.erase(0, colon + 2);
  }
  return !location(message).empty();
}

bool is_script_failure(const std::string &line) {
  for (const char *prefix : failure_prefixes)
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

console_presenter::console_presenter(std::string script, std::vector<std::string> folders, FILE *out, FILE *err)
    : script_(std::move(script)), folders_(std::move(folders)), out_(out), err_(err) {}

std::string console_presenter::file_for_chunk(const std::string &shown) {
  auto cached = chunk_files_.find(shown);
  if (cached != chunk_files_.end()) return cached->second;
  std::string found;
  auto matches = [&](const std::string &path) {
    std::string text;
    if (!file_start(path, &text)) return false;
    return chunk_names_text(shown, text, text.size() < 256);
  };
  // The script first: its text is the one the box loaded.
  if (matches(script_)) {
    found = script_;
  } else {
    for (size_t i = 0; i < folders_.size() && found.empty(); ++i) {
      DIR *d = opendir(folders_[i].c_str());
      if (!d) continue;
      std::vector<std::string> names;
      while (dirent *e = readdir(d))
        if (ends_with(e->d_name, ".lua")) names.push_back(e->d_name);
      closedir(d);
      std::string match;
      int count = 0;
      for (const std::string &n : names)
        if (matches(folders_[i] + "/" + n)) {
          match = folders_[i] + "/" + n;
          ++count;
        }
      // Two files that start alike cannot be told apart: leave the name as Lua gave it.
      if (count == 1) found = cwd_relative(match);
    }
  }
  chunk_files_[shown] = found;
  return found;
}

std::string console_presenter::with_file_names(const std::string &text) {
  static const std::string open = "[string \"";
  std::string out;
  size_t at = 0;
  while (true) {
    size_t start = text.find(open, at);
    if (start == std::string::npos) break;
    size_t body = start + open.size();
    // The name ends at the "]: that a line number follows; a first line may hold "] itself.
    size_t close = std::string::npos;
    for (size_t p = text.find("\"]", body); p != std::string::npos; p = text.find("\"]", p + 1))
      if (p + 3 < text.size() && text[p + 2] == ':' && std::isdigit(static_cast<unsigned char>(text[p + 3]))) {
        close = p;
        break;
      }
    if (close == std::string::npos) break;
    std::string file = file_for_chunk(text.substr(body, close - body));
    out.append(text, at, start - at);
    if (file.empty())
      out.append(text, start, close + 2 - start);
    else
      out.append(file);
    at = close + 2;
  }
  out.append(text, at, std::string::npos);
  return out;
}

void console_presenter::error_line(const std::string &text, const std::string &place) {
  ++errors_;
  if (in_frame_) seen_in_frame_ = true;
  if (text == last_error_) {
    ++repeats_;
    return;
  }
  flush();
  last_error_ = text;
  std::fprintf(err_, "error: %s\n", text.c_str());
  for (const std::string &note : notes_for(text)) std::fprintf(err_, "note: %s\n", note.c_str());
  if (!place.empty() && !has_position(text)) std::fprintf(err_, "note: at %s\n", with_file_names(place).c_str());
  std::fflush(err_);
}

void console_presenter::note(const std::string &text) {
  if (!notes_shown_.insert(text).second) return;
  flush();
  std::fprintf(err_, "note: %s\n", text.c_str());
  std::fflush(err_);
}

std::vector<std::string> console_presenter::notes_for(const std::string &text) {
  // The argument errors of gl and glu name the function and nothing more: show its forms.
  std::vector<std::string> notes;
  bool name_error = false;
  size_t at = std::string::npos;
  for (const char *opening : {"incorrect argument to function '", "incorrect string argument to function '"}) {
    size_t p = text.find(opening);
    if (p != std::string::npos) {
      at = p + std::strlen(opening);
      name_error = opening[10] == 's';
      break;
    }
  }
  if (at == std::string::npos) return notes;
  size_t end = text.find('\'', at);
  if (end == std::string::npos) return notes;
  std::string name = text.substr(at, end - at);
  bool takes_names = false;
  for (const function_form &f : function_forms)
    if (name == f.name) {
      notes.push_back(std::string("the forms of ") + f.name + ": " + f.form);
      takes_names = takes_names || std::strstr(f.form, "gl.enum") != nullptr;
    }
  if (name_error && takes_names)
    notes.push_back("a gl.enum is OpenGL's name without GL_, in upper case (\"DEPTH_TEST\"), or its number");
  return notes;
}

void console_presenter::line(console_level level, const std::string &raw, const std::string &place) {
  bool failure = is_script_failure(raw);
  if (level != console_level::error && !failure) {
    std::fprintf(out_, "%s\n", raw.c_str());
    std::fflush(out_);
    // The plug-in's one complaint posted as an ordinary line names no attribute: say where.
    if (!place.empty() && raw == "Invalid Zektor object or attribute") note("at " + with_file_names(place));
    return;
  }
  std::string text = with_file_names(raw);
  // A hook that failed (draw, in a render pass) reports with this text; a file that draw
  // brought in with importfile, or a listener, may fail without draw failing.
  if (in_frame_ && raw.rfind("lua pcall error ", 0) == 0) failed_in_frame_ = true;
  error_line(text, place);
}

void console_presenter::frame_begin() {
  in_frame_ = true;
  seen_in_frame_ = failed_in_frame_ = false;
}

void console_presenter::frame_end() {
  in_frame_ = false;
  if (failed_in_frame_) ++failed_frames_;
  // A repeating error that did not come this frame has stopped.
  if (!seen_in_frame_ && !last_error_.empty()) {
    flush();
    last_error_.clear();
  }
}

void console_presenter::flush() {
  if (repeats_ > 0) {
    std::fprintf(err_, "error: (the same error %d more time%s)\n", repeats_, repeats_ == 1 ? "" : "s");
    std::fflush(err_);
  }
  repeats_ = 0;
}

} // namespace tavo::run
