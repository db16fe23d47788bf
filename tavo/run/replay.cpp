// replay.cpp: a recording's texts put in place and its inputs delivered frame by frame.
#include "run/replay.h"

#include "core/host.h"
#include "host/zeklib.h"
#include "run/inputs.h"
#include "run/options.h"
#include "run/session.h"
#include "video/render_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavo::run {

namespace {

// Makes the missing parent folders first, since a recorded file can lie deeper than the search
// folders. A failure there is not checked by itself: the stream then fails to open and the result
// is false.
bool write_text(const std::string &path, const std::string &text) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), std::streamsize(text.size()));
  return bool(f);
}

} // namespace

// Reads stop being redirected before the folder goes, so none is sent to a path already removed.
// An empty root_ means no folder was made.
replay_player::~replay_player() {
  redirect_reads({}, {}, {});
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// A file recorded again with a newer text is overwritten. It stops at the first failure, leaving
// the files before it in place.
bool replay_player::put_texts(const recorded_item &item) {
  for (const auto &[file, text] : item.texts)
    if (!write_text(root_ + file, text)) {
      std::fprintf(stderr, "tavo-run: cannot put the recorded text of %s in %s\n", file.c_str(), root_.c_str());
      return false;
    }
  return true;
}

bool replay_player::prepare(options *o, std::string *why) {
  const recording_header &h = rec_.header;
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavo-replay-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    *why = "cannot make a folder for the recorded texts: " + std::string(std::strerror(errno));
    return false;
  }
  // Set as soon as the folder exists, so the destructor removes it even when a later step returns
  // false.
  root_ = tmpl;
  for (const std::string &f : h.folders) {
    std::error_code ec;
    std::filesystem::create_directories(root_ + f, ec);
    if (ec) {
      *why = "cannot make " + root_ + f + ": " + ec.message();
      return false;
    }
  }
  if (!put_texts(rec_.items[0])) {
    *why = "the recorded texts could not be put in place";
    return false;
  }
  // With root_ /tmp/tavo-replay-XXXXXX, folder /home/me/sketch and script main.lua this gives
  // /tmp/tavo-replay-XXXXXX/home/me/sketch/main.lua. The first folder is the script's own, so only
  // the others become search paths.
  o->script = root_ + h.folders[0] + "/" + h.script;
  o->paths.clear();
  for (size_t i = 1; i < h.folders.size(); ++i) o->paths.push_back(root_ + h.folders[i]);
  o->attrs = h.attrs;
  if (!o->size_given) {
    o->width = h.width;
    o->height = h.height;
  }
  // Replayed size over recorded size: 1280 against 640 gives 2. Without a given size both are 1.
  sx_ = double(o->width) / h.width;
  sy_ = double(o->height) / h.height;
  if (!o->fps_given) o->fps = h.fps > 0 ? h.fps : 60;
  o->frames = rec_.frames;
  o->frames_given = true;
  o->read_stdin = false;
  redirect_reads(root_, h.cwd, rec_.files);
  return true;
}

// Drops the event's name and returns its arguments. A recorded "mouse 20 30 0" at twice the size
// becomes 40 60 0: only the first two values are scaled, and integers are rounded.
std::vector<atom> replay_player::scaled(const std::vector<atom> &event) const {
  std::vector<atom> out(event.begin() + 1, event.end());
  const char *name = tavo_atom_getsym(&event[0])->name;
  bool positions = std::strcmp(name, "mouse") == 0 || std::strcmp(name, "resize") == 0;
  if (!positions || (sx_ == 1 && sy_ == 1)) return out;
  // x and y in the context's pixels: where the same point of the picture is at this size.
  for (size_t i = 0; i < 2 && i < out.size(); ++i) {
    double scale = i == 0 ? sx_ : sy_;
    if (out[i].type == TAVO_LONG)
      tavo_atom_setlong(&out[i], t_tavo_long(std::lround(double(tavo_atom_getlong(&out[i])) * scale)));
    else if (out[i].type == TAVO_FLOAT)
      tavo_atom_setfloat(&out[i], double(tavo_atom_getfloat(&out[i])) * scale);
  }
  return out;
}

// Runs once: placed_ is empty only until the first call, as items holds at least the box's making.
void replay_player::index_items() {
  if (!placed_.empty()) return;
  placed_.assign(rec_.items.size(), false);
  for (size_t i = 1; i < rec_.items.size(); ++i)
    if (rec_.items[i].kind == "load" && rec_.items[i].cause == "script") script_loads_.push_back(i);
}

void replay_player::script_load_begins() {
  index_items();
  if (next_script_load_ >= script_loads_.size()) return;
  // The counter moves on even if the texts fail, so the nth load the script starts still pairs
  // with the nth recorded one.
  size_t i = script_loads_[next_script_load_++];
  if (!placed_[i] && put_texts(rec_.items[i])) placed_[i] = true;
}

void replay_player::deliver(session_state &s, int frame) {
  index_items();
  // next_ persists between calls, so an item is handled once, and items of skipped frames are
  // caught up here in order.
  for (; next_ < rec_.items.size() && rec_.items[next_].frame <= frame; ++next_) {
    const recorded_item &item = rec_.items[next_];
    // Only script loads are marked ahead of their turn, and they need no delivery.
    if (placed_[next_]) continue;
    // An input whose texts cannot be written is dropped, not run against older texts.
    if (!put_texts(item)) continue;
    placed_[next_] = true;
    if (item.kind == "load" && item.cause == "script") continue; // the script loads it when it comes
    if (item.kind == "load") {
      s.inputs->reload();
    } else if (item.kind == "message") {
      s.inputs->deliver(item.atoms);
    } else if (item.kind == "event") {
      void *box = s.ctx->object();
      symbol *registered = nullptr;
      if (!box || zek_object_findregisteredbyptr(&registered, box) != TAVO_ERR_NONE) continue;
      // Scaled before the flip below, which uses the current height: at 480 high, y 30 becomes
      // 449.
      std::vector<atom> args = scaled(item.atoms);
      // As the window did: the pointer kept for the shaders' mouse uniforms, from the bottom left.
      if (item.atoms[0].value.as_sym == gensym("mouse") && args.size() == 3)
        s.ctx->set_pointer(float(tavo_atom_getlong(&args[0])), float(s.ctx->height() - 1 - tavo_atom_getlong(&args[1])),
                           int(tavo_atom_getlong(&args[2])));
      zek_object_notify_atoms(box, tavo_atom_getsym(&item.atoms[0]), long(args.size()),
                              args.empty() ? nullptr : args.data());
    } else if (item.kind == "size") {
      // Recorded 800 by 600 at half scale gives 400 by 300; a side never drops below 1.
      s.ctx->set_size(std::max(1, int(std::lround(item.width * sx_))), std::max(1, int(std::lround(item.height * sy_))));
    }
  }
}

} // namespace tavo::run
