#!/usr/bin/env bash
# Checks what libtavo exports: every TAVO_API name of the interface headers and no other
# C name; in namespace tavo exactly the names of tavo/exports_cxx.txt (so an internal
# function that carries TAVO_API shows); nothing of tavo::detail or of the standard library.
#   scripts/check_exports.sh path/to/libtavo.so
set -euo pipefail
lib="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
exported="$(nm -D --defined-only "$lib" | awk '{print $3}')"
status=0
# Prints the lines of $2 under the heading $1 and fails the check, when there are any.
complain() {
  if [ -n "$2" ]; then
    echo "$1"
    printf '%s\n' "$2" | head -20 | sed 's/^/  /'
    status=1
  fi
}
inside="$(printf '%s\n' "$exported" | c++filt | grep -E 'tavo::detail|^std::|^typeinfo|^vtable|^VTT' || true)"
complain "libtavo exports what is not its interface:" "$inside"

declared="$(grep -hv "^#define" "$here"/src/host/*.h | grep -oE 'TAVO_API [^(;]*[(;]' | grep -oE '[A-Za-z_0-9]+[(;]$' | tr -d '(;' | sort -u)"
c_names="$(printf '%s\n' "$exported" | { grep -v '^_Z' || true; } | sort -u)"
complain "libtavo does not export these names of the interface:" \
  "$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$c_names"))"
complain "libtavo exports C names that no interface header declares:" \
  "$(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$c_names"))"

# The C++ names without their parameters ("tavo::RenderContext::find").
cxx_names="$(printf '%s\n' "$exported" | { grep '^_Z' || true; } | c++filt | { grep '^tavo::' || true; } |
  sed 's/\[abi:[a-z0-9]*\]//g; s/(.*//' | sort -u)"
face="$(grep -v '^#' "$here/tavo/exports_cxx.txt" | sed '/^$/d' | sort -u)"
complain "libtavo exports C++ names that are not on its face (tavo/exports_cxx.txt): hide them, or list them" \
  "$(comm -23 <(printf '%s\n' "$cxx_names") <(printf '%s\n' "$face"))"
complain "libtavo does not export these names of tavo/exports_cxx.txt:" \
  "$(comm -13 <(printf '%s\n' "$cxx_names") <(printf '%s\n' "$face"))"

[ $status = 0 ] && echo "libtavo exports its interface and nothing else ($(printf '%s\n' "$exported" | wc -l) names)"
exit $status
