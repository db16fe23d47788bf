#!/usr/bin/env bash
# Builds with AddressSanitizer, UndefinedBehaviorSanitizer and -Werror, then runs every test.
# With LUAJIT=1 it builds against LuaJIT 2.1 instead of Lua 5.1.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-test
opts=()
if [ "${LUAJIT:-0}" = 1 ]; then dir=build-test-luajit; opts+=(-DZEK_USE_LUAJIT=ON); fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DZEK_SANITIZE=ON -DZEK_WERROR=ON "${opts[@]}"
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
