#!/usr/bin/env bash
# Where the renderer's frame goes, draw by draw: the generated city, headless on llvmpipe (Release
# build) at 1280x720, graphics quality 4, testing mode, with every draw and clear made to finish on
# its own (VELLMOOR_FRAME_PROFILE_DRAWS, platform/d3d9/DrawProfile.h), so that each one's wall time is
# its own rasterization. Prints, for one camera group (the given one, else the one whose draws take
# longest a frame), the time a frame per effect (the engine's effect name) and per label (effect and
# material), largest first, with their shares. Finishing each draw adds a fixed cost a draw (a scene
# set-up in the driver), so many small draws look dearer than they are in a normal frame: compare
# shares, not sums, with the frame profile's wall times. Beside each label stand the fragments its
# draws kept (those that passed the depth test, counted by an occlusion query around each draw) and
# its time per kept fragment: what the pixels cost, and how many a frame shades against the
# screen's. LP_NUM_THREADS=0 makes llvmpipe rasterize on the calling thread: each time is then the
# draw's whole cost on one core, free of the raster threads' hand-over.
#   tests/benchmarks/draw_profile.sh [build dir, default build/release] [scene seconds, default 40] [group]
# A group given is filmed in every shot (VELLMOOR_FRAME_PROFILE_GROUP, as frame_profile.sh's
# FRAME_PROFILE_GROUP), so a short run measures it.
# DRAW_PROFILE_KEEP=dir keeps the table (profile.tsv.draws) in dir.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${2:-40}
wanted_group=${3:-}
# shellcheck source=tests/benchmarks/renderer_env.sh
source tests/benchmarks/renderer_env.sh
renderer_env "${1:-build/release}" 4

table="$scratch/profile.tsv"
(cd "$scratch/work" && VELLMOOR_FRAME_PROFILE="$table" VELLMOOR_FRAME_PROFILE_DRAWS=1 \
  VELLMOOR_FRAME_PROFILE_GROUP="$wanted_group" \
  "$renderer" "/TESTINGMODE=1,$seconds,0" >/dev/null 2>&1) ||
  { echo "the renderer failed; its log:" >&2; cat "$(renderer_log)" >&2; exit 1; }
check_drawn_size 1280 720
draws="$table.draws"
[ -s "$draws" ] || { echo "no draw table was written" >&2; exit 1; }
[ -z "${DRAW_PROFILE_KEEP:-}" ] || { mkdir -p "$DRAW_PROFILE_KEEP" && cp "$draws" "$DRAW_PROFILE_KEEP/"; }

# Columns: group, frames of the group, label, draws, clears, ms over the run.
group=$wanted_group
if [ -z "$group" ]; then
  group=$(awk -F'\t' 'NR > 1 && $1 > 0 && $2 > 0 { ms[$1] += $6 / $2 } END { for (g in ms) print ms[g], g }' "$draws" |
          sort -gr | head -1 | cut -d' ' -f2)
fi
[ -n "$group" ] || { echo "no camera group filmed" >&2; exit 1; }
awk -F'\t' -v g="$group" 'NR > 1 && $1 == g' "$draws" > "$scratch/group.tsv"
[ -s "$scratch/group.tsv" ] || { echo "group $group was not filmed in $seconds scene seconds" >&2; exit 1; }
frames=$(head -1 "$scratch/group.tsv" | cut -f2)
total=$(awk -F'\t' -v f="$frames" '{ t += $6 } END { printf "%.2f", t / f }' "$scratch/group.tsv")
echo "== group $group: $frames frames, $total ms a frame in finished draws and clears"
awk -F'\t' -v f="$frames" -v w="$(asked_size | cut -d' ' -f1)" -v h="$(asked_size | cut -d' ' -f2)" \
  '{ k += $7 } END { printf "   %.0f thousand fragments kept a frame, %.2f times the screen'"'"'s pixels (all targets)\n", k / f / 1000, k / f / (w * h) }' \
  "$scratch/group.tsv"
echo "-- per effect (ms a frame, share, draws a frame)"
awk -F'\t' -v f="$frames" -v t="$total" '{
    effect = $3; sub(/ \| .*/, "", effect); if ($3 ~ /\[fixed function\]$/ && effect !~ /\[fixed function\]$/) effect = effect " [fixed function]"
    ms[effect] += $6; n[effect] += $4 + $5 }
  END { for (e in ms) printf "%8.3f  %5.1f%%  %6.1f  %s\n", ms[e] / f, 100 * ms[e] / f / t, n[e] / f, e }' \
  "$scratch/group.tsv" | sort -gr | head -25
echo "-- per effect and material (ms a frame, share, draws a frame, thousand fragments kept a frame, ns a kept fragment)"
awk -F'\t' -v f="$frames" -v t="$total" '{ printf "%8.3f  %5.1f%%  %6.1f  %7.1f  %7s  %s\n", $6 / f, 100 * $6 / f / t, ($4 + $5) / f,
    $7 / f / 1000, ($7 > 0 ? sprintf("%.1f", $6 * 1e6 / $7) : "-"), $3 }' \
  "$scratch/group.tsv" | sort -gr | head -30
