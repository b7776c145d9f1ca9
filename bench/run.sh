#!/usr/bin/env bash
# bench/run.sh [ROUNDS]: how far the viewer's frame is from a plain OpenGL
# program doing the same work, and its level loading from assimp's import.
#
# Builds vantrelkor-shot, glref and loadref (Release, in build/bench unless
# BENCH_BUILD says otherwise), writes the generated levels (grid, objects,
# lights; antialiasing off and on) into the build folder, then runs every
# level ROUNDS times (3 unless told), the viewer and the reference
# alternately and each in a fresh process, and prints the medians as tables.
# BENCH_FRAMES sets the frames per run (60, the shot tool's default). The
# viewer's messages (the level's missing effects, say) go to results/*.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}
frames=${BENCH_FRAMES:-60}
build=${BENCH_BUILD:-$root/build/bench}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Warnings stay warnings: -O3 makes GCC see overflows in stb_image that are not there.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVIEWER_BENCH=ON -DVIEWER_TESTS=OFF -DVIEWER_WERROR=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target vantrelkor-shot glref loadref >/dev/null

levels="$build/levels"
results="$build/results"
rm -rf "$levels" "$results"
mkdir -p "$results"
python3 "$root/bench/genlevels.py" "$levels"
# Both sides read the files from a warm OS cache: they were just written, and
# are read once more here.
cat "$levels"/*/meshes/* "$levels"/*/textures/* "$levels"/*/bench.bin >/dev/null

export SDL_VIDEODRIVER=offscreen
shot="$build/tools/shot/vantrelkor-shot"
glref="$build/bench/glref"
loadref="$build/bench/loadref"
names="grid-aa0 grid-aa4 objects-aa0 objects-aa4 lights-aa0 lights-aa4"

viewer() { "$shot" "$levels/$1" --frames "$frames" --json --out "$results/$1.viewer.png" 2>"$results/$1.viewer.$2.log" >"$results/$1.viewer.$2.json"; }
reference() { "$glref" "$levels/$1/bench.bin" --frames "$frames" --json --out "$results/$1.glref.png" >"$results/$1.glref.$2.json"; }

for round in $(seq "$rounds"); do
  for name in $names; do
    echo "round $round/$rounds: $name" >&2
    # Which goes first alternates, so neither side always meets the same moment of a noisy machine.
    if [ $((round % 2)) -eq 1 ]; then viewer "$name" "$round"; reference "$name" "$round"
    else reference "$name" "$round"; viewer "$name" "$round"; fi
    case $name in *-aa0) "$loadref" "$levels/$name" >"$results/$name.assimp.$round.json" ;; esac
  done
done

python3 "$root/bench/table.py" "$results"
echo "pictures: $results/*.png" >&2
