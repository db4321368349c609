#!/usr/bin/env bash
# check_exports.sh <library> <symbol>...: the library's defined dynamic symbols are exactly these.
set -euo pipefail
lib=$1
shift
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports of $lib:"; echo "$actual"; echo "expected:"; echo "$expected"
  exit 1
fi
