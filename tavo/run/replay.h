// replay.h: a recording rendered again headless, from its own texts and inputs.
//
// The texts live in a folder of the replay's own, each file at its recorded name under it
// (/tmp/tavo-replay-XXXXXX/home/me/sketch/main.lua), so the search folders, require and
// the files a script opens by name find what the run read, not what is on disk now.
#ifndef TAVO_RUN_REPLAY_H
#define TAVO_RUN_REPLAY_H

#include "run/record.h"

#include <string>

namespace tavo::run {

struct options;
struct session_state;

class replay_player {
public:
  explicit replay_player(recording rec) : rec_(std::move(rec)) {}
  ~replay_player();
  replay_player(const replay_player &) = delete;
  replay_player &operator=(const replay_player &) = delete;

  // Makes the folder of texts with those of the box's making, and sets the run's options
  // from the recording: script, folders, attributes, frames, and the size and rate unless
  // given. False with a reason.
  bool prepare(options *opts, std::string *why);
  // Delivers what reached frame n in the run (0: what came after loadbang), in order.
  void deliver(session_state &s, int frame);
  // A load the replay did not start begins: the script gave its box a file, as it did in
  // the run. The texts the run's next such load read are put in place.
  void script_load_begins();

  const recording &recorded() const { return rec_; }

private:
  bool put_texts(const recorded_item &item);
  void index_items();
  std::vector<atom> scaled(const std::vector<atom> &event) const;

  recording rec_;
  std::string root_; // the folder of texts, "" before prepare
  size_t next_ = 1;  // items[0] is the box's making
  // The loads the script started, in order, and the next one to begin; whether each one's
  // texts are in place.
  std::vector<size_t> script_loads_;
  size_t next_script_load_ = 0;
  std::vector<bool> placed_;
  double sx_ = 1, sy_ = 1;
};

} // namespace tavo::run

#endif
