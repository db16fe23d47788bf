// patch_file.cpp: reads the text of a patch file into boxes and connections, each with its line.
#include "run/patch_file.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tavo::run {

namespace {

// Turns a patch's text into boxes and connections, with an error for each line that does not hold
// up. parse_patch cuts a line at its comment, trims it and reads it as a connection when it holds
// "->", otherwise as a box. Boxes are stored at once, while connections wait in a pending list
// until every name is known, so a connection may stand above the boxes it names. A line in error
// is left out and the reading goes on.
bool name_char(char c, bool first) {
  // isalpha and isdigit are undefined for negative values, which bytes above 127 give where char
  // is signed.
  unsigned char u = (unsigned char)c;
  return std::isalpha(u) || c == '_' || (!first && (std::isdigit(u) || c == '-'));
}

bool valid_name(std::string_view s) {
  // The first character has the stricter rule: "bg-2" is a name, "2bg" and "-bg" are not.
  if (s.empty() || !name_char(s[0], true)) return false;
  for (char c : s)
    if (!name_char(c, false)) return false;
  return true;
}

// The text in single quotes.
std::string quoted(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q += '\'';
  return q;
}

// The result is a view into s's own storage and lives no longer than that; a text of blanks alone
// gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  return s;
}

// The words of s, separated by single blanks.
std::string single_blanks(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace((unsigned char)s[i])) i++;
    size_t start = i;
    while (i < s.size() && !std::isspace((unsigned char)s[i])) i++;
    // The run is empty only when blanks end the text, so no trailing blank is added: " a   b "
    // gives "a b". A box whose arguments were merely respaced thus keeps the same text() and is
    // not remade by an edit.
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// NAME or NAME.PORT; false with a reason.
bool parse_port(std::string_view s, std::string *name, int *port, std::string *why) {
  // Without a dot, find gives npos and substr takes the whole of s as the name.
  size_t dot = s.find('.');
  std::string_view n = s.substr(0, dot);
  if (!valid_name(n)) {
    *why = quoted(s) + " is not a box name (letters, digits, _ and -, a letter or _ first)";
    return false;
  }
  *name = std::string(n);
  *port = 0;
  if (dot == std::string_view::npos) return true;
  std::string_view digits = s.substr(dot + 1);
  // Four digits at most keep v at 9999 or below, so the sum cannot overflow. "lfo." fails here for
  // want of digits, "lfo.1.2" in the loop below at its second dot.
  if (digits.empty() || digits.size() > 4) {
    *why = quoted(s) + ": a port is a number from 0";
    return false;
  }
  int v = 0;
  for (char c : digits) {
    if (!std::isdigit((unsigned char)c)) {
      *why = quoted(s) + ": a port is a number from 0";
      return false;
    }
    v = v * 10 + (c - '0');
  }
  *port = v;
  return true;
}

} // namespace

const patch_box *patch_text::find(std::string_view name) const {
  // The pointer leads into boxes, so adding a box may leave it dangling.
  for (const patch_box &b : boxes)
    if (b.name == name) return &b;
  return nullptr;
}

// *out starts afresh, but *errors is only added to, and the sort at the end covers whatever it
// already held.
void parse_patch(std::string_view text, patch_text *out, std::vector<patch_error> *errors) {
  *out = {};
  std::vector<patch_connection> pending; // checked against the names once every box is read
  std::set<std::string> names;
  int line_no = 0;
  size_t at = 0;
  // The <= gives an empty text, or the end after a final newline, one pass with an empty line.
  // That pass has end at text.size() and leaves the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    // A comment runs from a # at the start of the line or after a blank.
    for (size_t i = 0; i < line.size(); i++)
      if (line[i] == '#' && (i == 0 || std::isspace((unsigned char)line[i - 1]))) {
        line = line.substr(0, i);
        break;
      }
    // The trim also takes the carriage return of a file with CRLF line ends.
    line = trim(line);
    if (line.empty()) {
      if (end == text.size()) break;
      continue;
    }
    auto fail = [&](std::string message) { errors->push_back({line_no, std::move(message)}); };
    // The arrow is looked for before the colon, so a line holding both is read as a connection.
    if (size_t arrow = line.find("->"); arrow != std::string_view::npos) {
      std::string_view lhs = trim(line.substr(0, arrow)), rhs = trim(line.substr(arrow + 2));
      patch_connection c;
      c.line = line_no;
      std::string why;
      // Both sides are trimmed already, so a blank left inside one means it has more than one
      // word.
      if (lhs.empty() || rhs.empty() || lhs.find_first_of(" \t") != std::string_view::npos ||
          rhs.find_first_of(" \t") != std::string_view::npos) {
        fail("a connection reads FROM[.OUTLET] -> TO[.INLET]");
      } else if (!parse_port(lhs, &c.from, &c.outlet, &why) || !parse_port(rhs, &c.to, &c.inlet, &why)) {
        fail(why);
      } else if (c.to == patch_frame_source) {
        fail("the frame clock sends only: nothing connects into frame");
      } else if (c.from == patch_frame_source && lhs.find('.') != std::string_view::npos) {
        fail(std::string("the frame clock has one outlet: write frame -> ").append(rhs));
      } else {
        pending.push_back(c);
      }
    } else {
      // The first colon ends the name; later ones belong to the class and arguments.
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        fail("a line is a box (NAME: CLASS ARGS...) or a connection (FROM.OUTLET -> TO.INLET)");
        if (end == text.size()) break;
        continue;
      }
      patch_box b;
      b.line = line_no;
      std::string_view name = trim(line.substr(0, colon));
      std::string_view rest = trim(line.substr(colon + 1));
      size_t blank = rest.find_first_of(" \t");
      b.name = std::string(name);
      b.class_name = std::string(rest.substr(0, blank));
      b.args = blank == std::string_view::npos ? "" : single_blanks(rest.substr(blank));
      // The name goes into names only in the last test, once the line is sound otherwise. names
      // and out->boxes therefore hold the same names, which is why find below cannot return null.
      if (!valid_name(name))
        fail(quoted(name) + " is not a box name (letters, digits, _ and -, a letter or _ first)");
      else if (b.name == patch_frame_source)
        fail("the name frame is the runner's frame clock; choose another");
      else if (b.class_name.empty())
        fail("the box " + b.name + " has no class");
      else if (!names.insert(b.name).second)
        fail("a second box named " + b.name + " (the first is at line " + std::to_string(out->find(b.name)->line) +
             ")");
      else
        out->boxes.push_back(std::move(b));
    }
    if (end == text.size()) break;
  }
  for (patch_connection &c : pending) {
    // One name is reported per connection, the source before the target. frame needs its own test
    // because no box may bear that name.
    std::string missing = c.from != patch_frame_source && !names.count(c.from) ? c.from
                          : !names.count(c.to)                                 ? c.to
                                                                               : "";
    // Equality leaves the line out, so this finds an earlier connection between the same ports.
    auto same = std::find(out->connections.begin(), out->connections.end(), c);
    if (!missing.empty())
      errors->push_back({c.line, "no box named " + missing});
    else if (same != out->connections.end())
      errors->push_back({c.line, "the same connection as line " + std::to_string(same->line)});
    else
      out->connections.push_back(c);
  }
  // Connection errors were found after the boxes: all of them in line order.
  std::stable_sort(errors->begin(), errors->end(),
                   [](const patch_error &a, const patch_error &b) { return a.line < b.line; });
}

bool is_patch_name(const std::string &path) {
  static const std::string ext = ".tavo";
  // The size test comes first: it keeps the subtraction from wrapping and refuses ".tavo" alone.
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

} // namespace tavo::run
