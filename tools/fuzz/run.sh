#!/bin/sh
# Fuzzes one reader with libFuzzer under AddressSanitizer and UBSan.
#   tools/fuzz/run.sh <target> <seconds> [build folder]
# <target> is a name with a <target>.seeds file beside this script (xfile,
# dds, image, settings, ...). Builds with clang into the build folder (default:
# build/fuzz inside the checkout), seeds from the folders <target>.seeds lists
# (read in place, never changed), keeps the grown corpus and any failing input
# under <build>/fuzz/. Runs nice'd on one core. Exit status is libFuzzer's:
# non-zero when it found a fault.
set -eu
usage="usage: run.sh <target> <seconds> [build folder]"
target=${1:?$usage}
seconds=${2:?$usage}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${3:-$source_dir/build/fuzz}

seeds_file=$source_dir/tools/fuzz/$target.seeds
if [ ! -f "$seeds_file" ]; then
  echo "unknown target: $target (one of: $(cd "$source_dir/tools/fuzz" && ls ./*.seeds | sed 's|./||; s|\.seeds||' | tr '\n' ' '))" >&2
  exit 2
fi
seeds=$(grep -v '^#' "$seeds_file" | sed "s|^|$source_dir/|" | tr '\n' ' ')
extra="-max_len=65536"
[ -f "$source_dir/tools/fuzz/$target.dict" ] && extra="$extra -dict=$source_dir/tools/fuzz/$target.dict"

"$source_dir/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -DVIEWER_FUZZ=ON -DVIEWER_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "fuzz_$target" -j2

work=$build/fuzz
mkdir -p "$work/corpus-$target" "$work/artifacts-$target"
# The first folder receives new inputs; the seed folders are only read.
# shellcheck disable=SC2086
exec nice -n 10 "$build/tools/fuzz/fuzz_$target" "$work/corpus-$target" $seeds \
  -max_total_time="$seconds" -artifact_prefix="$work/artifacts-$target/" \
  -print_final_stats=1 $extra
