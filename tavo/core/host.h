// host.h: the C++ face of the host for the runner and the tests: start-up, boxes, patches, the loop.
#ifndef TAVO_CORE_HOST_H
#define TAVO_CORE_HOST_H

#include "host/tavo.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// ---- console ----------------------------------------------------------
enum class console_level { post,
                           error };
// Receives every console line (without a trailing newline).
using console_sink = std::function<void(console_level, const std::string &)>;
// Installs sink (an empty one restores stdout/stderr) and returns the one it replaces.
TAVO_API console_sink set_console_sink(console_sink sink);
// Writes post lines to stdout and error lines to stderr: the default sink.
TAVO_API void default_console_sink(console_level level, const std::string &line);
// The place recorded beside the line a sink is being given now (see
// tavo_console_place_push): "NAME:LINE", or "" when no script was running.
TAVO_API const std::string &console_line_place();
// Receives the notes of tavo_note_text: the box's object and the text. The host's
// default drops them. Installs sink and returns the one it replaces.
using note_sink = std::function<void(void *object, const std::string &text)>;
TAVO_API note_sink set_note_sink(note_sink sink);

// ---- start-up -----------------------------------------------------------
struct host_options {
  console_sink sink;                    // empty: stdout/stderr
  std::vector<std::string> search_path; // folders searched by locatefile_extended, in order
  std::vector<std::string> externals;   // folders searched for <box name>.so
};
// Starts the host once (symbols, built-in classes); later calls only apply the options.
TAVO_API void start(const host_options &options = {});
// Adds a folder to the search path (or returns its id when it is on it already).
TAVO_API t_tavo_path add_search_folder(const std::string &folder);
// Takes a folder off the search path (its id stays valid for path_topathname).
TAVO_API void remove_search_folder(const std::string &folder);
TAVO_API void add_externals_folder(const std::string &folder);
TAVO_API void remove_externals_folder(const std::string &folder);
// Number of live host objects (boxes, outlets, attributes, ...): for leak checks.
TAVO_API size_t live_object_count();
// Class records the host keeps: a zektor class replaced under its name goes once it has no
// object left.
TAVO_API size_t class_record_count();

// ---- files ----------------------------------------------------------------
// Told the full name and the descriptor of each file path_opensysfile opens for reading,
// on the thread that opens it; nullptr tells nobody. Returns the hook it replaces.
using file_read_hook = void (*)(const char *name, int fd);
TAVO_API file_read_hook set_file_read_hook(file_read_hook hook);
// Told of each script load an object reports (tavo_script_load_begin and _end): with begin
// true before it reads its file, then with begin false and whether the script ran. On the
// main thread; an empty hook tells nobody. Returns the hook it replaces.
using script_load_hook = std::function<void(void *object, bool begin, bool ran)>;
TAVO_API script_load_hook set_script_load_hook(script_load_hook hook);
// While taken, the file watchers of owner report nothing to it: a tool that reloads the
// owner itself (tavo-run) hears the saves instead, and the owner's autowatch stays as it is.
TAVO_API void take_file_changes(void *owner, bool taken);

// ---- atoms --------------------------------------------------------------
// Splits text at blanks into atoms: integers are longs, other numbers floats,
// everything else symbols.
TAVO_API std::vector<atom> parse_atoms(std::string_view text);
// The atoms as text, blank-separated, floats with up to 6 significant digits.
TAVO_API std::string atoms_to_text(const std::vector<atom> &atoms);
TAVO_API std::string atom_to_text(const atom &a);

// ---- boxes and patches ---------------------------------------------------
// Makes a box from "name args...", loading its external when needed; NULL on failure.
TAVO_API void *make_box(std::string_view text);
TAVO_API void *make_box(symbol *name, const std::vector<atom> &args);
// Frees a box made by make_box (its connections go with it). False when not live.
TAVO_API bool free_box(void *box);
TAVO_API int inlet_count(void *box);
TAVO_API int outlet_count(void *box);
// The type of outlet n (0 = leftmost): "" for a plain outlet, "zek_matrix" for the GL outlet.
TAVO_API std::string outlet_type(void *box, int n);
TAVO_API void *outlet_at(void *box, int n);
// Connects outlet n of from to inlet m of to; false when either does not exist.
TAVO_API bool connect(void *from, int outlet, void *to, int inlet);
TAVO_API bool disconnect(void *from, int outlet, void *to, int inlet);
// Calls fn for every message out of outlet n of box; returns an id for disconnect_callback.
using outlet_callback = std::function<void(symbol *selector, const std::vector<atom> &atoms)>;
TAVO_API int connect_callback(void *box, int outlet, outlet_callback fn);
TAVO_API void disconnect_callback(int id);

// Messages into inlet k of a box (0 = leftmost); false when the box or inlet does not exist.
TAVO_API bool send_bang(void *box, int inlet = 0);
TAVO_API bool send_int(void *box, t_tavo_long v, int inlet = 0);
TAVO_API bool send_float(void *box, double v, int inlet = 0);
TAVO_API bool send_list(void *box, const std::vector<atom> &atoms, int inlet = 0);
TAVO_API bool send_anything(void *box, symbol *selector, const std::vector<atom> &atoms, int inlet = 0);
// "selector args..." as a patch message box would send it: a leading number makes an int, float or list.
TAVO_API bool send_text(void *box, std::string_view text, int inlet = 0);
// Whether a method of the box other than "anything" takes the message s (an attribute or
// a method of the object a box wraps included): asked without sending anything.
TAVO_API bool takes_message(void *box, symbol *s);

// ---- the main loop -----------------------------------------------------------
// Runs what is due, waiting up to timeout_ms for something to arrive (tavo_loop_run_pending).
TAVO_API int run_pending(int timeout_ms = 0);
// Runs the loop until pred() holds or timeout_ms passes; returns pred().
TAVO_API bool run_until(const std::function<bool()> &pred, int timeout_ms);
// Runs the loop for about ms milliseconds; returns how many items ran.
TAVO_API int run_for(int ms);
// A descriptor the loop waits on beside its own: on_ready runs on the loop when fd is
// readable (it must read what is waiting), and the run_pending that saw it returns after it.
TAVO_API void add_loop_fd(int fd, std::function<void()> on_ready);
TAVO_API void remove_loop_fd(int fd);

// ---- built-in classes --------------------------------------------------------
// Registers a box class in "box" before any external is searched: name, set-up function.
TAVO_API void register_builtin(const std::string &boxname, std::function<void()> setup_fn);
// The same, set up only when the box is first asked for (as an external is loaded).
TAVO_API void offer_builtin(const std::string &boxname, std::function<void()> setup_fn);

} // namespace tavo

#endif
