#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every
# test: unit, render (headless GL) and end-to-end (the viewer under Xvfb);
# then the unit and render tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-deps.sh"

# A display for the end-to-end tests when none is there.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 99); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# The install path builds the two programs with only what they need at run
# time: the packages that only tests and benchmarks use are made unfindable.
install_build="$root/build/ci-install"
cmake -S "$root" -B "$install_build" -DCMAKE_BUILD_TYPE=Release -DVIEWER_WERROR=ON -DVIEWER_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_assimp=ON
cmake --build "$install_build" -j "$jobs"
cmake --install "$install_build" --prefix "$install_build/prefix" >/dev/null
for program in vantrelkor vantrelkor-shot; do
  [ -x "$install_build/prefix/bin/$program" ] || { echo "install: $program missing" >&2; exit 1; }
done

build="$root/build/ci"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIEWER_WERROR=ON -DVIEWER_BENCH=ON -DVIEWER_REQUIRE_GL=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The build also works taken in by another project (configure only).
cmake -S "$root/tests/subproject" -B "$root/build/subproject" -DVIEWER_DIR="$root" >/dev/null

asan="$root/build/ci-sanitize"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DVIEWER_WERROR=ON -DVIEWER_SANITIZE=ON -DVIEWER_BENCH=ON \
  -DVIEWER_REQUIRE_GL=ON
cmake --build "$asan" -j "$jobs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir "$asan" --output-on-failure -j "$jobs" -LE e2e
