#!/usr/bin/env bash
# Builds with AddressSanitizer, UndefinedBehaviorSanitizer and -Werror, then runs every test
# (each test program in shuffled order).
# With LUAJIT=1 it builds against LuaJIT 2.1 instead of Lua 5.1.
# On Lua 5.1 it then builds and runs the suite once more as Release without sanitizers, the
# build that uses the pooled state allocator (RELEASE=0 skips that), and runs the matrix tests,
# whose operators use the host's worker threads, under ThreadSanitizer (TSAN=0 skips that).
set -euo pipefail
cd "$(dirname "$0")/.."
# The layout first: a file clang-format would change fails the run (scripts/check_format.sh).
bash scripts/check_format.sh
jobs="${JOBS:-$(nproc)}" # JOBS=N bounds the parallel build and test jobs
dir=build-test
opts=()
if [ "${LUAJIT:-0}" = 1 ]; then dir=build-test-luajit; opts+=(-DZEK_USE_LUAJIT=ON); fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DZEK_SANITIZE=ON -DZEK_WERROR=ON "${opts[@]}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
if [ "${LUAJIT:-0}" != 1 ] && [ "${RELEASE:-1}" != 0 ]; then
  cmake -S . -B build-test-release -DCMAKE_BUILD_TYPE=Release -DZEK_SANITIZE=OFF -DZEK_WERROR=ON
  cmake --build build-test-release -j "$jobs"
  ctest --test-dir build-test-release --output-on-failure -j "$jobs"
fi
if [ "${LUAJIT:-0}" != 1 ] && [ "${TSAN:-1}" != 0 ]; then
  cmake -S . -B build-test-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_TSAN=ON -DZEK_WERROR=ON -DZEK_BUILD_BENCH=OFF
  tsan_tests=(test_matrix_operators test_matrix_host)
  # The movies' decoding threads: the tests that play in this process.
  if cmake --build build-test-tsan --target help | grep ' test_media$' >/dev/null; then tsan_tests+=(test_media); fi
  cmake --build build-test-tsan -j "$jobs" --target "${tsan_tests[@]}"
  for t in "${tsan_tests[@]}"; do
    filter='*' options=halt_on_error=1:second_deadlock_stack=1
    if [ "$t" = test_media ]; then
      filter='*Movie*:*Playing*:*Feed*:-*Offline*:*PlayingBackwards*'
      options+=":suppressions=$PWD/scripts/tsan_media.supp"
    fi
    TSAN_OPTIONS="$options" "build-test-tsan/$t" --gtest_shuffle --gtest_filter="$filter"
  done
fi
