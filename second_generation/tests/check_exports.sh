#!/usr/bin/env bash
# check_exports.sh <library> <symbol>...: the library's defined dynamic symbols are exactly these.
set -euo pipefail
lib=$1
shift
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
  printf 'exports of %s:\n%s\nexpected:\n%s\n' "$lib" "$actual" "$expected"
  exit 1
fi
