#!/usr/bin/env bash
# Installs what is missing, builds the viewer and runs it on the bundled demo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVIEWER_TESTS=OFF
cmake --build "$root/build/release" -j "$(nproc 2>/dev/null || echo 2)" --target vantrelkor
# The viewer reads and writes relative to its working folder, as it always has.
cd "$root/demo"
exec "$root/build/release/src/app/vantrelkor"
