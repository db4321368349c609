#!/usr/bin/env bash
# Sets up, builds every deliverable, describes them and renders the example patches.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

hxhost=(scripts/run-i386 build/bin/hxhost)
shopt -s nullglob
libraries=(build/plugins/*.so)
if [ ${#libraries[@]} -eq 0 ]; then
  echo "no deliverables built yet"
else
  "${hxhost[@]}" describe "${libraries[@]}"
fi

mkdir -p build/examples
for patch in examples/*.patch; do
  name=$(basename "$patch" .patch)
  "${hxhost[@]}" render "$patch" -o "build/examples/$name.wav" --plugins build/plugins
done
