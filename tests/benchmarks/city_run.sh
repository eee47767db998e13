#!/usr/bin/env bash
# Timed runs of the renderer on the generated city, headless on llvmpipe at 1280x720 (Release build):
#   start to first frame: the wall time of a run that draws its first frame, takes its picture and ends;
#   frames per second:    500 frames (testing mode: 25 frames a scene second) over the time they add;
#   peak memory:          the largest resident set of the 500-frame run.
# Each run has its own registry, state, runtime and working directories; sound goes nowhere.
#   tests/benchmarks/city_run.sh [build dir, default build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/benchmarks/renderer_env.sh
renderer_env "${1:-build/release}"

run() {  # run <scene seconds before the picture>: prints "<wall seconds> <peak KiB>"
  (cd "$scratch/work" && /usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$renderer" "/TESTINGMODE=1,$1,0" >/dev/null 2>&1) ||
    { echo "the renderer failed; its log:" >&2; cat "$(renderer_log)" >&2; exit 1; }
  cat "$scratch/time.txt"
}

read -r first _ < <(run 0)
read -r long peak < <(run 20)
# shellcheck disable=SC2046
check_drawn_size $(asked_size)
awk -v first="$first" -v long="$long" -v peak="$peak" 'BEGIN {
  printf "start to first frame: %.2f s (goal <= 3 s)\n", first
  fps = (long > first) ? 500 / (long - first) : 0
  printf "frames per second over 500 frames: %.1f (goal >= 30)\n", fps
  printf "peak memory: %.0f MiB (goal <= 1024 MiB)\n", peak / 1024
}'
