#!/usr/bin/env bash
# Checks what libtavo exports: every TAVO_API name of the interface headers, and
# nothing of tavo::detail or of the standard library.
#   scripts/check_exports.sh path/to/libtavo.so
set -euo pipefail
lib="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
exported="$(nm -D --defined-only "$lib" | awk '{print $3}')"
status=0
inside="$(printf '%s\n' "$exported" | c++filt | grep -E 'tavo::detail|^std::|^typeinfo|^vtable|^VTT' || true)"
if [ -n "$inside" ]; then
  echo "libtavo exports what is not its interface:"
  printf '  %s\n' $inside | head -20
  status=1
fi
declared="$(grep -hv "^#define" "$here"/src/host/*.h | grep -oE 'TAVO_API [^(;]*[(;]' | grep -oE '[A-Za-z_0-9]+[(;]$' | tr -d '(;' | sort -u)"
missing="$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported" | sort -u))"
if [ -n "$missing" ]; then
  echo "libtavo does not export these names of the interface:"
  printf '  %s\n' $missing
  status=1
fi
[ $status = 0 ] && echo "libtavo exports its interface and nothing else ($(printf '%s\n' "$exported" | wc -l) names)"
exit $status
