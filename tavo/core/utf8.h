// utf8.h: reading UTF-8 text one code point at a time.
#ifndef TAVO_CORE_UTF8_H
#define TAVO_CORE_UTF8_H

#include <cstdint>
#include <string>

namespace tavo {

// Decodes one UTF-8 sequence at s[*i] and moves *i past it; a broken one reads as '?'
// and moves one byte on.
inline uint32_t utf8_next(const std::string &s, size_t *i) {
  auto byte = [&](size_t k) { return uint32_t(uint8_t(s[k])); };
  uint32_t c = byte(*i);
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1
                         : (c >> 4) == 14  ? 2
                         : (c >> 3) == 30  ? 3
                                           : -1;
  if (extra < 0 || *i + size_t(extra) >= s.size()) {
    ++*i;
    return '?';
  }
  if (extra == 0) {
    ++*i;
    return c;
  }
  c &= 0x3fu >> extra;
  for (int k = 1; k <= extra; ++k) {
    uint32_t b = byte(*i + size_t(k));
    if ((b & 0xc0) != 0x80) {
      ++*i;
      return '?';
    }
    c = (c << 6) | (b & 0x3f);
  }
  *i += size_t(extra) + 1;
  return c;
}

} // namespace tavo

#endif
