#!/usr/bin/env bash
# Checks that every tracked C and C++ source and header is formatted as .clang-format says:
# clang-format --dry-run --Werror, which names each file and line it would change and fails.
# Formatting a file is `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null; then
  echo "check_format.sh: $format not found (apt-get install clang-format)" >&2
  exit 2
fi
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run --Werror
