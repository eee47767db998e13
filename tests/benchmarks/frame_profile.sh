#!/usr/bin/env bash
# The frame profile of the generated city, headless on llvmpipe (Release build), at 1280x720 and
# 1920x1080, graphics quality 4: the renderer runs in testing mode (25 frames a scene second) with
# VELLMOOR_FRAME_PROFILE set and writes one line per frame; this script prints, over the frames that
# film the city (the loading screen left out):
#   frames a second  (frames over their summed wall time, and 1000 / median frame time)
#   per frame, medians: main-thread CPU time, our update (camera, traffic, people, doors, vehicles,
#     the object tree), render queue and submission (sort keys, sorting, drawing), time inside GL
#     calls on the main thread, time in Present, draws, GL state calls, triangles, vertices (as the
#     draws name them), bytes uploaded, GL calls that wait for an answer from the driver;
#   the same medians for the camera group with the slowest median frame;
#   the peak resident memory of the run.
# Each run has its own registry, state, runtime and working directories; sound goes nowhere.
#   tests/benchmarks/frame_profile.sh [build dir, default build/release] [scene seconds, default 60]
# FRAME_PROFILE_KEEP=dir keeps the per-frame tables (profile-<w>x<h>.tsv), the GL entry points'
# totals over the run (profile-<w>x<h>.tsv.calls) and the renderer's log (Vellmoor-<w>x<h>.log) in
# dir. FRAME_PROFILE_ONLY_720=1 leaves out the 1920x1080 run (for quick comparisons).
# FRAME_PROFILE_X=1 runs where users are: each size on a private X server (Xvfb) whose screen has that
# size, the renderer full screen in an X window at the desktop's resolution, each frame presented into
# the window (RENDERER_X_ARGS adds the server's arguments). Without it the frames go to an offscreen
# surface that never waits.
# FRAME_PROFILE_GROUP=<n> films camera group n in every shot, its cameras in turn, with no tracking
# shots between (the renderer reads VELLMOOR_FRAME_PROFILE_GROUP only while profiling), so that one
# part of the city is measured however long the run; without it the run films the groups the film
# chooses, which depend on the run's length.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${2:-60}
# shellcheck source=tests/benchmarks/renderer_env.sh
source tests/benchmarks/renderer_env.sh
renderer_env "${1:-build/release}"

# median <column>: the median of one column of the table on stdin (header already removed).
median() {
  cut -f"$1" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# summary <table>: one line of medians.
summary() {
  local table=$1
  printf "cpu %6.2f ms  update %5.2f  queue+submit %5.2f  in GL %5.2f  Present %5.2f  |  draws %5.0f  GL state calls %6.0f  triangles %7.0f  vertices %7.0f  uploaded %8.0f B  answering GL calls %3.0f\n" \
    "$(median 3 <"$table")" "$(median 5 <"$table")" "$(median 6 <"$table")" "$(median 7 <"$table")" \
    "$(median 8 <"$table")" "$(median 9 <"$table")" "$(median 10 <"$table")" "$(median 11 <"$table")" \
    "$(median 12 <"$table")" "$(median 13 <"$table")" "$(median 14 <"$table")"
}

profile() {  # profile <width> <height>
  local w=$1 h=$2
  [ -z "${FRAME_PROFILE_X:-}" ] || private_x "$w" "$h"
  write_settings "$w" "$h" 4
  local table="$scratch/profile-${w}x${h}.tsv"
  (cd "$scratch/work" && VELLMOOR_FRAME_PROFILE="$table" VELLMOOR_FRAME_PROFILE_GROUP="${FRAME_PROFILE_GROUP:-}" /usr/bin/time -f "%M" -o "$scratch/peak.txt" \
    "$renderer" "/TESTINGMODE=1,$seconds,0" >/dev/null 2>&1) ||
    { echo "the renderer failed; its log:" >&2; cat "$XDG_STATE_HOME/Mosswick/Vellmoor.log" >&2; exit 1; }
  check_drawn_size "$w" "$h"
  # The city's frames: those filmed by a camera group.
  tail -n +2 "$table" | awk -F'\t' '$2 > 0' > "$scratch/city.tsv"
  local frames
  frames=$(wc -l < "$scratch/city.tsv")
  [ "$frames" -gt 0 ] || { echo "no city frames in the profile" >&2; exit 1; }
  [ -z "${FRAME_PROFILE_GROUP:-}" ] || [ "$(cut -f2 "$scratch/city.tsv" | sort -u)" = "$FRAME_PROFILE_GROUP" ] ||
    { echo "camera group $FRAME_PROFILE_GROUP was not the only group filmed (has the city such a group?)" >&2; exit 1; }
  echo "== ${w}x${h}: $frames frames, peak memory $(( $(cat "$scratch/peak.txt") / 1024 )) MiB"
  awk -F'\t' '{ wall += $4 } END { printf "frames a second: %.1f over the run", NR * 1000 / wall }' "$scratch/city.tsv"
  awk -v m="$(median 4 < "$scratch/city.tsv")" 'BEGIN { printf ", %.1f from the median frame (%.2f ms)\n", 1000 / m, m }'
  printf "median frame:      "; summary "$scratch/city.tsv"
  local worst="" worstWall=0 g
  for g in $(cut -f2 "$scratch/city.tsv" | sort -n | uniq); do
    awk -F'\t' -v g="$g" '$2 == g' "$scratch/city.tsv" > "$scratch/group.tsv"
    local m
    m=$(median 4 < "$scratch/group.tsv")
    if awk -v a="$m" -v b="$worstWall" 'BEGIN { exit !(a > b) }'; then
      worst=$g worstWall=$m
      cp "$scratch/group.tsv" "$scratch/worst.tsv"
    fi
  done
  printf "worst group %-3s:   " "$worst"; summary "$scratch/worst.tsv"
  awk -v m="$worstWall" -v n="$(wc -l < "$scratch/worst.tsv")" \
    'BEGIN { printf "                   %d frames, median frame %.2f ms (%.1f frames a second)\n", n, m, 1000 / m }'
  printf "per group (frames, median frame ms, frames a second over its frames, median draws):"
  for g in $(cut -f2 "$scratch/city.tsv" | sort -n | uniq); do
    awk -F'\t' -v g="$g" '$2 == g' "$scratch/city.tsv" > "$scratch/group.tsv"
    awk -F'\t' -v g="$g" -v m="$(median 4 < "$scratch/group.tsv")" -v d="$(median 9 < "$scratch/group.tsv")" \
      '{ wall += $4 } END { printf "  %s: %d %.2f %.1f %.0f;", g, NR, m, NR * 1000 / wall, d }' "$scratch/group.tsv"
  done
  echo
  if [ -n "${FRAME_PROFILE_KEEP:-}" ]; then
    mkdir -p "$FRAME_PROFILE_KEEP"
    cp "$table" "$table.calls" "$FRAME_PROFILE_KEEP/"
    cp "$XDG_STATE_HOME/Mosswick/Vellmoor.log" "$FRAME_PROFILE_KEEP/Vellmoor-${w}x${h}.log"
  fi
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)${FRAME_PROFILE_X:+, in an X window (Xvfb)}${FRAME_PROFILE_GROUP:+, camera group $FRAME_PROFILE_GROUP only}"
profile 1280 720
[ -n "${FRAME_PROFILE_ONLY_720:-}" ] || profile 1920 1080
