// pointer_map.h: a hash map keyed by addresses, for the lookups every message makes.
//
// Keys are only compared and hashed, never dereferenced, so asking about a
// freed pointer is safe. Open addressing with linear probing keeps a lookup
// within one or two cache lines; erasing shifts the following entries back,
// so no deleted markers build up. The null pointer cannot be a key.
#ifndef TAVO_CORE_POINTER_MAP_H
#define TAVO_CORE_POINTER_MAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo::detail {

template <class V> class pointer_map {
public:
  // The value stored for key, or NULL when there is none.
  V *find(const void *key) {
    if (!key || !count_) return nullptr;
    slot *slots = slots_.data();
    for (size_t i = home(key);; i = next(i)) {
      if (slots[i].key == key) return &slots[i].value;
      if (!slots[i].key) return nullptr;
    }
  }
  const V *find(const void *key) const { return const_cast<pointer_map *>(this)->find(key); }
  bool contains(const void *key) const { return find(key) != nullptr; }

  // Stores value under key, replacing what was there.
  void set(const void *key, V value) {
    if (V *v = get_or_add(key)) *v = value;
  }

  // The value stored for key, made (value-initialised) when there is none;
  // NULL only for the null key. Valid until the next change of the map.
  V *get_or_add(const void *key) {
    if (!key) return nullptr;
    if (V *v = find(key)) return v;
    if ((count_ + 1) * 2 > slots_.size()) grow(); // at most half full: probes stay short
    size_t i = home(key);
    while (slots_[i].key) i = next(i);
    slots_[i] = slot{key, V{}};
    count_++;
    return &slots_[i].value;
  }

  // Removes key; false when it was not there.
  bool erase(const void *key) {
    if (!key || slots_.empty()) return false;
    size_t i = home(key);
    while (slots_[i].key != key) {
      if (!slots_[i].key) return false;
      i = next(i);
    }
    // Move back every later entry of the run that may sit in the hole, so
    // that no probe for it stops early at the emptied slot.
    for (size_t j = next(i); slots_[j].key; j = next(j)) {
      size_t h = home(slots_[j].key);
      bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j); // h cyclically in (i, j]
      if (!stays) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = slot{};
    count_--;
    return true;
  }

  size_t size() const { return count_; }
  void clear() {
    slots_.clear();
    count_ = 0;
    mask_ = 0;
    shift_ = 64;
  }

  template <class F> void for_each(F f) const {
    for (const slot &s : slots_)
      if (s.key) f(s.key, s.value);
  }

private:
  struct slot {
    const void *key = nullptr;
    V value{};
  };

  // Fibonacci hashing: the top bits of the product depend on every bit of the
  // address, so aligned pointers spread over the whole table.
  size_t home(const void *key) const {
    return (size_t)(((uint64_t)(uintptr_t)key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  size_t next(size_t i) const { return (i + 1) & mask_; }

  void grow() {
    std::vector<slot> old;
    old.swap(slots_);
    size_t n = old.empty() ? 16 : old.size() * 2;
    slots_.assign(n, slot{});
    mask_ = n - 1;
    shift_ = 64;
    for (size_t k = n; k > 1; k >>= 1) shift_--;
    count_ = 0;
    for (const slot &s : old)
      if (s.key) set(s.key, s.value);
  }

  std::vector<slot> slots_; // empty, or a power of two long
  size_t count_ = 0;
  size_t mask_ = 0; // slots_.size() - 1
  int shift_ = 64;  // 64 - log2(slots_.size())
};

} // namespace tavo::detail

#endif
