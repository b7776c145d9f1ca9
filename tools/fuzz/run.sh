#!/bin/sh
# Fuzzes one file reader with libFuzzer under AddressSanitizer and UBSan.
#   tools/fuzz/run.sh <xfile|dds> <seconds> [build folder]
# Builds with clang into the build folder (default: build/fuzz inside the
# checkout), seeds from tests/data (read in place, never copied; DDS also from
# tools/fuzz/dds_seeds.py, written into the build folder), keeps
# the grown corpus and any crashing input under <build>/fuzz/. Runs nice'd on
# one core. Exit status is libFuzzer's: non-zero when it found a fault.
set -eu
target=${1:?usage: run.sh <xfile|dds> <seconds> [build folder]}
seconds=${2:?usage: run.sh <xfile|dds> <seconds> [build folder]}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${3:-$source_dir/build/fuzz}
testdata=$source_dir/tests/data

case $target in
  xfile) seeds="$testdata/x $testdata/sdk"; extra="-dict=$source_dir/tools/fuzz/xfile.dict -max_len=65536" ;;
  dds) seeds="$testdata/sdk/dds $testdata/sdk $build/fuzz/seeds-dds"; extra="-max_len=65536" ;;
  *) echo "unknown target: $target (xfile or dds)" >&2; exit 2 ;;
esac

"$source_dir/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -DVIEWER_FUZZ=ON -DVIEWER_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "fuzz_$target" -j2

work=$build/fuzz
mkdir -p "$work/corpus-$target" "$work/artifacts-$target"
# Float, volume and DX10 files the test data does not hold, written afresh.
if [ "$target" = dds ]; then python3 "$source_dir/tools/fuzz/dds_seeds.py" "$work/seeds-dds"; fi
# The first folder receives new inputs; the seed folders are only read.
# shellcheck disable=SC2086
exec nice -n 10 "$build/tools/fuzz/fuzz_$target" "$work/corpus-$target" $seeds \
  -max_total_time="$seconds" -artifact_prefix="$work/artifacts-$target/" \
  -print_final_stats=1 $extra
