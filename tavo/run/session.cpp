// session.cpp: the patch of tavo-run (a render context "ctx" and one zek.gl.lua box) and its frames.
#include "run/session.h"

#include "core/host.h"
#include "run/inputs.h"
#include "core/out_file.h"
#include "run/png.h"
#include "run/record.h"
#include "run/replay.h"
#include "run/shader_pictures.h"
#include "run/video_file.h"
#include "host/zeklib.h"
#include "video/render_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace tavo::run {

namespace {

// The arguments a box takes: their count travels as a signed 16-bit number.
const size_t box_args_max = 32767;

std::string text_of_atom(const atom &a) {
  char buf[64];
  switch (a.type) {
  case TAVO_LONG: std::snprintf(buf, sizeof buf, "%d", int(tavo_atom_getlong(&a))); return buf;
  case TAVO_FLOAT: std::snprintf(buf, sizeof buf, "%g", double(tavo_atom_getfloat(&a))); return buf;
  case TAVO_SYM: return tavo_atom_getsym(&a)->name;
  case TAVO_OBJ: std::snprintf(buf, sizeof buf, "<object %p>", tavo_atom_getobj(&a)); return buf;
  default: return "?";
  }
}

bool is_dir(const std::string &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string exe_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

// The folder and the file name of a script path; the folder made absolute.
bool split_script(const std::string &path, std::string *folder, std::string *file) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  *file = slash == std::string::npos ? path : path.substr(slash + 1);
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return false;
  *folder = real;
  return !file->empty();
}

} // namespace

std::vector<std::string> default_externals_folders() {
  // An installed binary's own folder first, so a build tree left behind on
  // the same machine cannot shadow it.
  std::vector<std::string> out;
  std::string exe = exe_folder();
  if (!exe.empty() && is_dir(exe + "/../lib/tavo/externals")) out.push_back(exe + "/../lib/tavo/externals");
#ifdef TAVO_EXTERNALS_DIR
  if (is_dir(TAVO_EXTERNALS_DIR)) out.push_back(TAVO_EXTERNALS_DIR);
#endif
  return out;
}

void session_state::print_outlet(int n, symbol *selector, const std::vector<atom> &atoms) {
  std::string line = n < 0 ? "dump" : "outlet ";
  if (n >= 0) line.append(std::to_string(n));
  line.append(":");
  if (selector) line.append(" ").append(selector->name);
  for (const atom &a : atoms) line.append(" ").append(text_of_atom(a));
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void session_state::inputs_for(int frame) {
  if (rec) rec->at(frame);
}

void session_state::send_messages(int frame) {
  for (const timed_message &m : opts.messages) {
    if (m.frame != frame || !tavo_object_is_live(box)) continue;
    // In the order given: what a message deferred (a `file` load, an attribute set) is done
    // before the next message arrives, so `file b.lua` then `call go` calls b.lua's go.
    inputs->deliver(parse_atoms(m.text));
  }
}

void session_state::picture(std::vector<uint8_t> *rgba, int *width, int *height) {
  if (grab) return grab(rgba, width, height);
  *rgba = ctx->read_pixels();
  *width = ctx->width();
  *height = ctx->height();
}

bool session_state::emit_frame(int n) {
  // Before the range the frames only run: nothing is read back or encoded.
  if (opts.out.empty() || n < opts.range_first) return true;
  if (has_frame_number(opts.out)) return write_frame(frame_file_name(opts.out, n));
  if (!is_video_name(opts.out)) return true;
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  picture(&px, &w, &h);
  std::string why;
  if (!video) video = std::make_shared<video_writer>();
  if (!video->add(opts.out, opts.fps, px, w, h, &why)) {
    std::fprintf(stderr, "tavo-run: cannot write %s: %s\n", opts.out.c_str(), why.c_str());
    return false;
  }
  if (frames_written++ == 0) first_written = opts.out;
  last_written = opts.out;
  return true;
}

bool session_state::write_frame(const std::string &path) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  picture(&px, &w, &h);
  std::string why;
  if (!write_png(path, w, h, px, &why)) {
    std::fprintf(stderr, "tavo-run: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  if (frames_written++ == 0) first_written = path;
  last_written = path;
  return true;
}

void session_state::report_written(bool script_did_not_load) const {
  // Without the script nothing drew: what was written is the context's erase colour alone.
  const char *empty = script_did_not_load ? ", an empty frame: the script did not load" : "";
  if (frames_written > 0 && is_video_name(opts.out))
    std::printf("wrote %s (%d frames, %d\u00d7%d%s)\n", opts.out.c_str(), frames_written, ctx->width(), ctx->height(),
                empty);
  else if (frames_written == 1)
    std::printf("wrote %s (%d\u00d7%d%s)\n", last_written.c_str(), ctx->width(), ctx->height(), empty);
  else if (frames_written > 1)
    std::printf("wrote %d frames %s \u2026 %s (%d\u00d7%d%s)\n", frames_written, first_written.c_str(),
                last_written.c_str(), ctx->width(), ctx->height(), empty);
}

bool session_state::frame(int n) {
  inputs_for(n);
  if (rec) rec->frame_started(n);
  run_pending(0);
  send_messages(n);
  run_pending(0);
  if (hold_picture) {
    inputs_for(n + 1);
    return defer_output || emit_frame(n);
  }
  console->frame_begin();
  bool rendered = ctx->render();
  console->frame_end();
  // What comes from now on (a save loaded while the run waits) reaches the next frame.
  inputs_for(n + 1);
  if (!rendered) {
    std::fprintf(stderr, "tavo-run: the render pass of frame %d failed\n", n);
    return false;
  }
  return defer_output || emit_frame(n);
}

int run_session(const options &opts, replay_player *replay) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  session_state s{.opts = opts};
  s.replay = replay;

  std::string folder, file;
  if (!split_script(opts.script, &folder, &file) || access(opts.script.c_str(), R_OK) != 0 ||
      is_dir(opts.script)) {
    std::fprintf(stderr, "tavo-run: cannot read the script %s\n", opts.script.c_str());
    return 2;
  }
  // /dev/null, a FIFO, a device: nothing the box could load (and a FIFO would block it).
  if (struct stat st{}; stat(opts.script.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "tavo-run: the script %s is not a regular file\n", opts.script.c_str());
    return 2;
  }
  if (!opts.out.empty() && !has_frame_number(opts.out)) {
    if (std::string why; !out_target_ok(opts.out, &why)) {
      std::fprintf(stderr, "tavo-run: cannot write %s: %s\n", opts.out.c_str(), why.c_str());
      return 2;
    }
  }
  host_options host;
  host.search_path.push_back(folder);
  for (const std::string &p : opts.paths) {
    char real[PATH_MAX];
    if (!realpath(p.c_str(), real) || !is_dir(real)) {
      std::fprintf(stderr, "tavo-run: no folder %s\n", p.c_str());
      return 2;
    }
    host.search_path.push_back(real);
  }
  console_presenter console(opts.script, host.search_path);
  s.console = &console;
  host.sink = [&console, &s](console_level level, const std::string &line) {
    const std::string &place = console_line_place();
    if (is_script_failure(line)) {
      ++s.failures;
      s.last_failure = line;
      s.last_failure_place = place;
    }
    console.line(level, line, place);
  };
  set_note_sink([&console](void *, const std::string &text) { console.note(text); });
  if (!opts.externals.empty()) {
    if (!is_dir(opts.externals)) {
      std::fprintf(stderr, "tavo-run: no externals folder %s\n", opts.externals.c_str());
      return 2;
    }
    host.externals.push_back(opts.externals);
  } else {
    host.externals = default_externals_folders();
  }
  // require finds modules beside the script and on -I folders.
  put_folders_on_lua_path(host.search_path);
  if (opts.window || opts.until_closed) catch_stop_signals();
  start(host);
  std::string why;
  if (opts.window && !prepare_window(&why)) {
    std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
    set_console_sink({});
    set_note_sink({});
    return 2;
  }
  input_driver inputs(s);
  if (!inputs.open(host.search_path, &why)) {
    std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
    set_console_sink({});
    set_note_sink({});
    return 2;
  }
  s.inputs = &inputs;
  recorder rec;
  if (!opts.record.empty()) {
    recording_header h;
    h.width = opts.width;
    h.height = opts.height;
    h.fps = opts.fps;
    h.clock = opts.window ? "window" : opts.realtime ? "realtime"
                                                     : "offline";
    h.folders = host.search_path;
    char cwd[PATH_MAX];
    h.cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    h.script = file;
    h.attrs = opts.attrs;
    if (!rec.open(opts.record, h, &why)) {
      std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
      set_console_sink({});
      return 2;
    }
    keep_read_texts(true);
    s.rec = &rec;
  }

  s.ctx = render_context_new("ctx", opts.width, opts.height);
  if (!s.ctx || !s.ctx->has_gl()) {
    std::fprintf(stderr, "tavo-run: no OpenGL render context could be made\n");
    set_console_sink({});
    set_note_sink({});
    return 2;
  }
  void *ctx_box = s.ctx->object();
  // Headless frames are steps of 1/fps: time reads the same however fast they render.
  if (!opts.window && !opts.realtime) s.ctx->set_fixed_rate(opts.fps);

  // zek.gl.lua ctx @file SCRIPT [@name value...], or for a shader file
  // zek.gl.shader ctx @quad 1 @file SHADER [@name value...]
  auto ends_with = [&](const char *end) {
    size_t n = std::strlen(end);
    return file.size() > n && file.compare(file.size() - n, n, end) == 0;
  };
  const bool shader_only = ends_with(".frag") || ends_with(".glsl");
  const char *box_name = shader_only ? "zek.gl.shader" : "zek.gl.lua";
  std::vector<atom> args(3);
  tavo_atom_setsym(&args[0], gensym("ctx"));
  tavo_atom_setsym(&args[1], gensym("@file"));
  tavo_atom_setsym(&args[2], gensym(file.c_str()));
  if (shader_only) {
    args.resize(5);
    tavo_atom_setsym(&args[3], gensym("@quad"));
    tavo_atom_setlong(&args[4], 1);
  }
  for (const std::string &a : opts.attrs) {
    size_t eq = a.find('=');
    atom name;
    std::string attr = "@";
    attr.append(a, 0, eq);
    tavo_atom_setsym(&name, gensym(attr.c_str()));
    args.push_back(name);
    for (const atom &v : parse_atoms(a.substr(eq + 1))) args.push_back(v);
  }
  if (args.size() > box_args_max) {
    std::fprintf(stderr, "tavo-run: too many attribute values (%zu arguments; a box takes at most %zu)\n",
                 args.size(), box_args_max);
    free_box(ctx_box);
    set_console_sink({});
    set_note_sink({});
    return 2;
  }
  inputs.making_box(!shader_only);
  s.box = make_box(gensym(box_name), args);
  inputs.made_box();
  if (!s.box && shader_only) {
    std::fprintf(stderr, "tavo-run: cannot make the box zek.gl.shader\n");
    free_box(ctx_box);
    set_console_sink({});
    return 2;
  }
  if (!s.box) {
    // The hint only when the external is what is missing.
    if (class_findbyname(gensym(TAVO_NS_BOX), gensym("zek.gl.lua")))
      std::fprintf(stderr, "tavo-run: cannot make the box zek.gl.lua\n");
    else
      std::fprintf(stderr, "tavo-run: cannot make the box zek.gl.lua (is the external built? try --externals)\n");
    free_box(ctx_box);
    set_console_sink({});
    set_note_sink({});
    return 2;
  }
  // The general outlets come before the GL outlet; the dump outlet (answers
  // to attribute queries such as "getgc") comes last.
  void *dumpout = tavo_zek_obex_dumpout_get(s.box);
  bool general = true;
  for (int i = 0; i < outlet_count(s.box); ++i) {
    if (outlet_type(s.box, i) == "zek_matrix") {
      general = false;
      continue;
    }
    int n = general ? i : -1;
    if (!general && (!dumpout || outlet_at(s.box, i) != dumpout)) continue;
    s.callbacks.push_back(connect_callback(
        s.box, i, [&s, n](symbol *sel, const std::vector<atom> &atoms) { s.print_outlet(n, sel, atoms); }));
  }

  // The pictures the shader's comments give its samplers (// u_tex0: picture.png).
  auto pictures = std::make_unique<shader_pictures>();
  if (shader_only) pictures->attach(folder + "/" + file, s.box);
  if (!shader_only) send_anything(s.box, gensym("loadbang"), {});
  if (replay) replay->deliver(s, 0);
  s.send_messages(0);
  // Live runs reload on a saved file themselves (the script and what it pulls in, whatever
  // file the box was last given); so do recorded runs, whose reloads are in the recording,
  // and replays of them.
  if (opts.window || opts.until_closed || opts.fps_given || opts.osc_port || s.rec || replay) inputs.attach();

  int status = 0;
  if (opts.window) {
    if (!run_window(s, &why)) {
      std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
      status = 2;
    }
  } else {
    status = run_headless(s);
  }
  if (status == 0 && s.frames_done > 0 && !opts.out.empty() && !has_frame_number(opts.out) &&
      !is_video_name(opts.out) && !s.write_frame(opts.out))
    status = 2;
  if (s.video) {
    if (!s.video->finish(&why)) {
      if (!why.empty()) std::fprintf(stderr, "tavo-run: cannot write %s: %s\n", opts.out.c_str(), why.c_str());
      if (status == 0) status = 2;
      s.frames_written = 0; // the video was not written, and the file there is as it was
    }
    s.video.reset();
  }
  // A run that ended before its first frame (stdin already at its end, -n 0 until closed)
  // leaves nothing behind: that is said, not passed over.
  if (status == 0 && !opts.out.empty() && s.frames_written == 0) {
    std::fprintf(stderr, "tavo-run: no frame was rendered before the run ended: %s not written\n", opts.out.c_str());
    status = 2;
  }
  s.inputs = nullptr;
  run_pending(0);
  if (s.rec) {
    rec.finish(s.frames_done);
    s.rec = nullptr;
  }
  s.report_written(inputs.first_load_failed());

  for (int id : s.callbacks) disconnect_callback(id);
  pictures.reset(); // their textures go while the context is there
  if (tavo_object_is_live(s.box)) free_box(s.box);
  if (tavo_object_is_live(ctx_box)) free_box(ctx_box);
  console.flush();
  set_console_sink({});
  set_note_sink({});
  // Headless, a script that never loaded, or whose draw failed on every frame, fails the run.
  if (status == 0 && !opts.window) {
    if (inputs.first_load_failed()) {
      std::fprintf(stderr, "tavo-run: the script %s did not load\n", opts.script.c_str());
      status = 1;
    } else if (s.frames_done > 0 && console.failed_frames() == s.frames_done) {
      std::fprintf(stderr, "tavo-run: draw failed on every frame (%d of %d)\n", console.failed_frames(),
                   s.frames_done);
      status = 1;
    }
  }
  if (status == 0 && opts.fail_on_error && console.errors() > 0) status = 1;
  return status;
}

} // namespace tavo::run
