// patch_run.cpp: tavo-run PATCH.tavo: makes the patch, renders its contexts frame by frame,
// delivers messages by box name and applies the patch file's edits while it runs.
#include "run/patch_run.h"

#include "core/host.h"
#include "run/inputs.h"
#include "run/patch_set.h"
#include "run/patch_window.h"
#include "run/png.h"
#include "run/session.h"
#include "video/render_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavo::run {

namespace {

// Runs a patch from its options to an exit status. run checks the options, starts the host, builds
// the patch and then loops: messages from stdin and OSC, an edit of the file, one frame, the
// windows, the wait for the next frame. load serves both the start, where an error ends the run,
// and later edits, where errors are reported and the loop goes on. The console sink and the
// callbacks point back into the runner, so they are taken down before run returns.
bool read_text(const std::string &path, std::string *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  // An empty file sets failbit on ss, which is not tested: the result is then an empty text and
  // true.
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// What tells a saved file from the one read: editors that save by renaming give a new inode.
struct file_stamp {
  int64_t mtime_ns = 0;
  // No real file has size -1, so a file that cannot be examined differs from any that can. Two
  // such stamps are equal, so a missing file is not loaded anew at every frame.
  int64_t size = -1;
  uint64_t inode = 0;
  bool operator==(const file_stamp &) const = default;
};

file_stamp stamp_of(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  // The seconds are widened before the multiplication, which would overflow an int.
  return {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, int64_t(st.st_size), uint64_t(st.st_ino)};
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class patch_runner {
public:
  explicit patch_runner(const options &opts) : opts_(opts), label_(base_name(opts.script)) {}

  int run();

private:
  bool load(bool at_start);
  void deliver(const std::string &line, const char *from);
  void deliver_osc();
  void send_timed(int frame);
  bool frame(int n);
  bool write_first_context(const std::string &path);
  void report(const std::vector<patch_error> &errors, bool at_start);

  // Held by reference: the options must outlive the runner.
  const options &opts_;
  std::string label_; // the patch file as errors name it
  std::unique_ptr<patch_set> patch_;
  std::unique_ptr<osc_input> osc_;
  std::unique_ptr<patch_windows> windows_; // with --window
  // Taken at the last load; run compares it with the file's stamp before each frame of an
  // interactive run.
  file_stamp stamp_;
  // Raised only by the sink that run installs; messages printed straight to stderr do not count.
  int errors_ = 0; // console error lines
  int frames_written_ = 0;
  std::string last_written_;
  std::string written_size_; // "W×H"
};

void patch_runner::report(const std::vector<patch_error> &errors, bool at_start) {
  for (const patch_error &e : errors) {
    std::string text = label_ + ":" + std::to_string(e.line) + ": " + e.message;
    if (at_start)
      std::fprintf(stderr, "tavo-run: %s\n", text.c_str());
    else
      tavo_error_text(text.c_str());
  }
}

// Reads the patch file and applies it; false at the start when it has errors.
bool patch_runner::load(bool at_start) {
  std::string text;
  // The stamp comes before the text. A save between the two then leaves an older stamp and the
  // next frame loads again; the other way round, that edit would be missed.
  stamp_ = stamp_of(opts_.script);
  if (!read_text(opts_.script, &text)) {
    if (at_start) std::fprintf(stderr, "tavo-run: cannot read the patch %s\n", opts_.script.c_str());
    else tavo_error_text((label_ + ": cannot read the patch; it keeps running as it was").c_str());
    // stamp_ is already the new one, so a failed read is tried again only when the stamp changes.
    return false;
  }
  patch_text parsed;
  std::vector<patch_error> errors;
  parse_patch(text, &parsed, &errors);
  // Parse errors first: a patch that does not read at its start makes no box at all.
  if (at_start && !errors.empty()) {
    report(errors, true);
    return false;
  }
  if (windows_) windows_->let_go(); // an edit may free a context a window shows
  // The boxes and connections that parsed are applied even when an edit has other lines in error.
  std::vector<patch_error> made = patch_->apply(parsed);
  errors.insert(errors.end(), made.begin(), made.end());
  std::stable_sort(errors.begin(), errors.end(), [](auto &a, auto &b) { return a.line < b.line; });
  report(errors, at_start);
  // Scripts of a live run reload on their own saves, as a one-script run does.
  if (opts_.window || opts_.until_closed)
    for (const std::string &name : patch_->made())
      if (void *b = patch_->box(name); takes_message(b, gensym("autowatch")) && takes_message(b, gensym("file")))
        send_text(b, "autowatch 1");
  // -s sizes every context; a headless clock steps one frame at a time (a window's keeps
  // the wall clock).
  for (const std::string &name : patch_->made())
    if (RenderContext *c = RenderContext::of(patch_->box(name))) {
      // Only boxes made by this apply get here, so a context kept through an edit is not sized
      // again.
      if (opts_.size_given) c->set_size(opts_.width, opts_.height);
      // A rate of 0 means no pacing, but the clock still needs a finite step, so it takes 1/60 s.
      // At 25 frames per second the step is 0.04 s.
      if (!opts_.window) c->set_step(1.0 / (opts_.fps > 0 ? opts_.fps : 60));
    }
  if (windows_) {
    std::vector<std::pair<std::string, void *>> contexts;
    // All names, not just the new ones: let_go came before the edit, so follow is given the kept
    // contexts too.
    for (const std::string &name : patch_->names())
      if (RenderContext::of(patch_->box(name))) contexts.emplace_back(name, patch_->box(name));
    std::string why;
    if (!windows_->follow(contexts, &why)) {
      if (at_start) std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
      else tavo_error_text(why.c_str());
      return false;
    }
  }
  return errors.empty();
}

// "NAME MESSAGE": the message into the left inlet of the box of that name.
void patch_runner::deliver(const std::string &line, const char *from) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  size_t blank = line.find_first_of(" \t", start);
  // "bg alpha 0.5" gives the name "bg" and the message "alpha 0.5"; "bg" alone sends a bang.
  std::string name = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
  std::string message = blank == std::string::npos ? "bang" : line.substr(blank + 1);
  // Blanks or a carriage return after the name are no message either.
  if (message.find_first_not_of(" \t\r") == std::string::npos) message = "bang";
  void *b = patch_->box(name);
  if (!b) {
    std::fprintf(stderr, "tavo-run: %s: no box named %s in the patch\n", from, name.c_str());
    return;
  }
  send_text(b, message, 0);
  // Lets the message's queued work run before the next message. The limit of 100 rounds keeps work
  // that queues more work from holding up the frame for good.
  for (int round = 0; round < 100 && run_pending(0) > 0; round++) {
  }
}

// OSC /NAME/WORD... ARGS: the message WORD... ARGS to the box NAME (the decoder drops other names).
void patch_runner::deliver_osc() {
  std::vector<std::vector<atom>> messages;
  osc_->poll(&messages);
  for (std::vector<atom> &m : messages) {
    // The first atom is the box's name, so it is looked up before being erased; what is left is
    // the message.
    void *b = patch_->box(tavo_atom_getsym(&m[0])->name);
    m.erase(m.begin());
    if (b) send_atoms(b, m);
    for (int round = 0; round < 100 && run_pending(0) > 0; round++) {
    }
  }
}

void patch_runner::send_timed(int frame) {
  for (const timed_message &m : opts_.messages)
    if (m.frame == frame) deliver(m.text, "--send");
}

bool patch_runner::write_first_context(const std::string &path) {
  // Only the file's first context is written, though frame renders all of them.
  std::vector<void *> ctxs = patch_->context_boxes();
  RenderContext *c = ctxs.empty() ? nullptr : RenderContext::of(ctxs[0]);
  if (!c) {
    std::fprintf(stderr, "tavo-run: the patch has no render context (zek.gl.render) to write %s from\n",
                 path.c_str());
    return false;
  }
  std::string why;
  if (!write_png(path, c->width(), c->height(), c->read_pixels(), &why)) {
    std::fprintf(stderr, "tavo-run: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  // Counted after a successful write only, since the closing line of run reports these three
  // fields.
  frames_written_++;
  last_written_ = path;
  written_size_ = std::to_string(c->width()) + "\u00d7" + std::to_string(c->height());
  return true;
}

bool patch_runner::frame(int n) {
  // Queued work, timed messages and frame bangs all come before the render, so that picture n
  // shows their effect.
  run_pending(0);
  send_timed(n);
  // The targets are a copy made before the first bang. A bang may free a box further on in the
  // list, so each is tested just before its own.
  for (auto &[b, inlet] : patch_->frame_targets())
    if (tavo_object_is_live(b)) send_bang(b, inlet);
  run_pending(0);
  // Every context renders, in the file's order.
  for (void *b : patch_->context_boxes())
    if (RenderContext *c = RenderContext::of(b); c && !c->render()) {
      std::fprintf(stderr, "tavo-run: the render pass of frame %d failed\n", n);
      return false;
    }
  // A numbered name is written at every frame; a plain one is left to run, which writes it once
  // after the loop.
  if (!opts_.out.empty() && has_frame_number(opts_.out)) return write_first_context(frame_file_name(opts_.out, n));
  return true;
}

// Returns 2 when the set-up, the first load or a frame fails, 1 for console errors under
// fail_on_error, otherwise 0.
int patch_runner::run() {
  // Line buffering makes each printed line appear at once, also when stdout is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!opts_.attrs.empty()) {
    std::fprintf(stderr, "tavo-run: --attr is for a script; a patch sets attributes on its box lines\n");
    return 2;
  }
  if (!opts_.out.empty() && is_video_name(opts_.out)) {
    std::fprintf(stderr, "tavo-run: a patch writes PNG frames only\n");
    return 2;
  }
  char real[PATH_MAX];
  const size_t slash = opts_.script.rfind('/');
  // "a.tavo" gives ".", "/a.tavo" gives "/", and null leaves the part before the last slash:
  // "x/a.tavo" gives "x".
  const char *folder_name = slash == std::string::npos ? "." : slash == 0 ? "/"
                                                                          : nullptr;
  std::string folder = folder_name ? std::string(folder_name) : opts_.script.substr(0, slash);
  struct stat st {};
  // Only a regular file passes: opening a FIFO later could block.
  if (!realpath(folder.c_str(), real) || stat(opts_.script.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "tavo-run: cannot read the patch %s\n", opts_.script.c_str());
    return 2;
  }
  host_options host;
  // The patch's own folder goes ahead of those in opts_.paths.
  host.search_path.push_back(real);
  for (const std::string &p : opts_.paths) {
    char dir[PATH_MAX];
    if (!realpath(p.c_str(), dir)) {
      std::fprintf(stderr, "tavo-run: no folder %s\n", p.c_str());
      return 2;
    }
    host.search_path.push_back(dir);
  }
  host.externals = opts_.externals.empty() ? default_externals_folders() : std::vector<std::string>{opts_.externals};
  // The sink holds this, so every return after start(host) first puts an empty sink in its place.
  host.sink = [this](console_level level, const std::string &line) {
    if (level == console_level::error) {
      ++errors_;
      std::fprintf(stderr, "error: %s\n", line.c_str());
    } else {
      std::printf("%s\n", line.c_str());
    }
  };
  put_folders_on_lua_path(host.search_path);
  const bool interactive = opts_.until_closed || opts_.window;
  // Only interactive runs look at stop_signalled in the loop, so a headless run of counted frames
  // leaves the signals as they are.
  if (interactive) catch_stop_signals();
  if (opts_.osc_port) {
    osc_ = std::make_unique<osc_input>();
    std::string why;
    if (!osc_->open(opts_.osc_port, &why)) {
      std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
      return 2;
    }
  }
  start(host);
  if (opts_.window) {
    // Before any context: the windows and the contexts share one display.
    std::string why;
    if (!prepare_window(&why)) {
      std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
      set_console_sink({});
      return 2;
    }
    windows_ = std::make_unique<patch_windows>("tavo-run: " + label_);
  }
  patch_ = std::make_unique<patch_set>(
      [](const std::string &box, int outlet, symbol *sel, const std::vector<atom> &atoms) {
        std::string line = box;
        // patch_set passes -1 for the dump outlet: "lfo dump: ..." against "lfo.1: ..." for outlet
        // 1.
        if (outlet < 0)
          line.append(" dump:");
        else
          line.append(".").append(std::to_string(outlet)).append(":");
        if (sel) line.append(" ").append(sel->name);
        if (!atoms.empty()) line.append(" ").append(atoms_to_text(atoms));
        std::printf("%s\n", line.c_str());
      });
  // The port was opened before there was a patch; names can be looked up only from here on. The
  // callback uses patch_, so osc_ is reset before patch_ below.
  if (osc_) osc_->address_by_name([this](const std::string &name) { return patch_->box(name) != nullptr; });
  int status = 0;
  if (!load(true)) {
    status = 2;
  } else {
    send_timed(0);
    std::unique_ptr<stdin_lines> in;
    if (opts_.read_stdin) in = std::make_unique<stdin_lines>(0);
    // A headless run stops after opts_.frames, 1 by default; a window or until_closed run has no
    // such end unless the count was given.
    const bool counted = opts_.frames_given || !interactive;
    // The default rate of 60 paces interactive runs only; a headless counted run goes at full
    // speed unless a rate was given.
    const bool paced = opts_.fps > 0 && (opts_.fps_given || interactive);
    auto next = std::chrono::steady_clock::now();
    for (int n = 1; !(counted && n > opts_.frames); ++n) {
      if (in) {
        std::vector<std::string> lines;
        in->poll(&lines);
        for (const std::string &l : lines) deliver(l, "stdin");
        // The end of stdin ends the run only if it was the one source of input: not with a window,
        // a frame count or OSC.
        if (opts_.until_closed && !opts_.window && in->ended() && !opts_.frames_given && !osc_) break;
      }
      if (osc_) deliver_osc();
      if (interactive && stop_signalled()) break;
      // The result is ignored on purpose of the loop: an edit in error does not end a live run.
      if (interactive && !(stamp_of(opts_.script) == stamp_)) load(false);
      if (!frame(n)) {
        status = 2;
        break;
      }
      if (windows_) {
        std::string why;
        if (!windows_->show(&why)) {
          std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
          status = 2;
          break;
        }
        windows_->poll();
        if (windows_->closed()) break;
      }
      if (paced) {
        // At 60 frames per second this adds 16666 µs to the planned time, not to now, so the time
        // a frame took comes out of its wait.
        next += std::chrono::microseconds(int64_t(1e6 / opts_.fps));
        auto now = std::chrono::steady_clock::now();
        // After a late frame the plan starts again from now; otherwise a run of unpaced frames
        // would follow to catch up.
        if (next < now) next = now;
        int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
        // The wait is spent on pending work in whole milliseconds; sleep_until covers what
        // remains.
        if (ms > 0) run_pending(ms);
        std::this_thread::sleep_until(next);
      }
    }
    // The contexts still hold the last frame rendered, so a plain name gets that one, also when a
    // signal or a closed window ended the loop.
    if (status == 0 && !opts_.out.empty() && !has_frame_number(opts_.out) && !write_first_context(opts_.out))
      status = 2;
  }
  // The windows go before the contexts they show. The boxes are then freed and pending work runs
  // once more while the sink still counts errors.
  windows_.reset();
  patch_->clear();
  run_pending(0);
  osc_.reset();
  if (frames_written_ == 1)
    std::printf("wrote %s (%s)\n", last_written_.c_str(), written_size_.c_str());
  else if (frames_written_ > 1)
    std::printf("wrote %d frames, the last %s (%s)\n", frames_written_, last_written_.c_str(), written_size_.c_str());
  patch_.reset();
  set_console_sink({});
  // A status of 2 stands; console errors raise only a run that otherwise succeeded.
  if (status == 0 && opts_.fail_on_error && errors_ > 0) status = 1;
  return status;
}

} // namespace

int run_patch(const options &opts) {
  patch_runner r(opts);
  return r.run();
}

} // namespace tavo::run
