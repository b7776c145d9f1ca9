#!/usr/bin/env bash
# run-demo.sh [FOLDER]: installs what is missing, builds the viewer and runs
# it on the bundled demo, or on the scene folder named.
set -euo pipefail
# The folder is taken relative to where the user stands, before moving to the repository.
folder=""
if [ $# -gt 0 ]; then
  if [ ! -d "$1" ]; then
    echo "run-demo.sh: $1 is no folder" >&2
    exit 2
  fi
  folder=$(cd "$1" && pwd)
fi
cd "$(dirname "$0")/.."
root=$(pwd)
folder=${folder:-$root/demo}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVIEWER_TESTS=OFF
cmake --build "$root/build/release" -j "$(nproc 2>/dev/null || echo 2)" --target vantrelkor
# The viewer reads and writes relative to its working folder, as it always has.
cd "$folder"
exec "$root/build/release/src/app/vantrelkor"
