// The host's address-keyed map against std::unordered_map, through growth and
// erasing inside runs of colliding keys (where a wrong shift loses entries).
#include "core/pointer_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

using tavo::detail::pointer_map;

namespace {

const void *key(uintptr_t n) { return reinterpret_cast<const void *>(n); }

// Every key of the reference is found with its value, and the sizes agree.
void expect_same(const pointer_map<uint64_t> &m, const std::unordered_map<const void *, uint64_t> &ref) {
  ASSERT_EQ(m.size(), ref.size());
  for (const auto &[k, v] : ref) {
    const uint64_t *found = m.find(k);
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(*found, v) << k;
  }
  size_t seen = 0;
  m.for_each([&](const void *k, uint64_t v) {
    seen++;
    auto it = ref.find(k);
    ASSERT_NE(it, ref.end()) << k;
    EXPECT_EQ(it->second, v);
  });
  EXPECT_EQ(seen, ref.size());
}

TEST(PointerMap, EmptyAndNull) {
  pointer_map<int> m;
  EXPECT_EQ(m.find(key(16)), nullptr);
  EXPECT_FALSE(m.erase(key(16)));
  m.set(nullptr, 1); // the null pointer is never a key
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.find(nullptr), nullptr);
  m.set(key(16), 1);
  m.set(key(16), 2); // replaces
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(*m.find(key(16)), 2);
  EXPECT_TRUE(m.erase(key(16)));
  EXPECT_FALSE(m.erase(key(16)));
  EXPECT_EQ(m.find(key(16)), nullptr);
  m.clear();
  m.set(key(32), 3);
  EXPECT_EQ(*m.find(key(32)), 3);
}

// Random inserts and erases of heap-like addresses (aligned, close together,
// many runs), checked against the standard map after every step batch.
TEST(PointerMap, AgreesWithUnorderedMap) {
  struct pattern {
    const char *name;
    uintptr_t base, stride;
    size_t universe;
  } patterns[] = {
      {"dense 16-byte aligned", 0x555500001000, 16, 300},
      {"page aligned", 0x7f0000000000, 4096, 300},
      {"few keys, many repeats", 0x1000, 8, 12},
  };
  for (const pattern &p : patterns) {
    SCOPED_TRACE(p.name);
    std::mt19937 rng(7);
    pointer_map<uint64_t> m;
    std::unordered_map<const void *, uint64_t> ref;
    for (int step = 0; step < 20000; step++) {
      const void *k = key(p.base + p.stride * (rng() % p.universe));
      if (rng() % 3 == 0) {
        EXPECT_EQ(m.erase(k), ref.erase(k) == 1);
      } else {
        uint64_t v = rng();
        m.set(k, v);
        ref[k] = v;
      }
      if (step % 1000 == 0) expect_same(m, ref);
    }
    expect_same(m, ref);
    for (auto it = ref.begin(); it != ref.end(); it = ref.erase(it)) EXPECT_TRUE(m.erase(it->first));
    EXPECT_EQ(m.size(), 0u);
  }
}

} // namespace
