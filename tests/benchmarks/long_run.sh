#!/usr/bin/env bash
# A long run of the renderer on the generated city (testing mode, 25 frames a scene second, headless
# on llvmpipe at 1280x720, graphics quality 4, Release build): does its memory stay near what it uses?
# The renderer logs its heap every 10 scene seconds (VELLMOOR_HEAP_REPORT); the script prints
#   the curve:   per 10 s sample the resident set, the heap in use and free, faults and frames a second;
#   the growth:  of the heap in use from minute 5 to the end, as a trend and as a floor (goal <= 1 %);
#   the peak:    largest resident set of the whole run (goal <= 500 MiB);
#   page faults per frame from minute 1 to the end (goal <= 100), and frames a second.
# Not part of CI: 30 scene minutes are 45,000 frames, about 20 minutes on a loaded machine.
#   tests/benchmarks/long_run.sh [build dir, default build/release] [scene seconds, default 1800]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/benchmarks/renderer_env.sh
renderer_env "${1:-build/release}" 4
seconds=${2:-1800}

export VELLMOOR_HEAP_REPORT=10
(cd "$scratch/work" && /usr/bin/time -f "%e %M" -o "$scratch/time.txt" "$renderer" "/TESTINGMODE=1,$seconds,0" \
  >/dev/null 2>&1) || { echo "the renderer failed; its log:" >&2; cat "$(renderer_log)" >&2; exit 1; }
read -r wall peak < "$scratch/time.txt"
log=$(renderer_log)
# shellcheck disable=SC2046
check_drawn_size $(asked_size)
grep -h "graphics quality" "$log" | sed 's/^.* - //' || true
grep -E "FAILED|[Ee]rror" "$log" | sed 's/^/log: /' || true

# Log lines: "hh:mm:ss:msec - Heap at <s> s, frame <n>: resident <r> MiB, in use <u> MiB, free <f> MiB,
# minor page faults <p>, hand-backs <h>"
grep "Heap at" "$log" | awk -v wall="$wall" -v peak="$peak" '
  function stamp(s,  t) { split(s, t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] + t[4] / 10000 }
  {
    clock = stamp($1); secs = $5; frame = $8 + 0; res = $10; use = $14; free = $17; faults = $22 + 0; backs = $24
    if (n == 0) printf "%8s %8s %10s %10s %10s %12s %6s %10s\n", "scene s", "frame", "resident", "in use", "free", "faults/frame", "fps", "hand-backs"
    ff = (n > 0 && frame > lastFrame) ? (faults - lastFaults) / (frame - lastFrame) : 0
    fps = (n > 0 && clock > lastClock) ? (frame - lastFrame) / (clock - lastClock) : 0
    printf "%8.0f %8d %10.1f %10.1f %10.1f %12.1f %6.1f %10d\n", secs, frame, res, use, free, ff, fps, backs
    if (res > maxRes) maxRes = res
    if (secs >= 60 && !steadyFrame) { steadyFrame = frame; steadyFaults = faults; steadyClock = clock }
    # The in-use figure swings with what the shot shows (frames the renderer has in flight): its trend
    # from minute 5 is a least-squares line, its floor the least sample of the first and the last five
    # minutes (one minute holds too few shots to find the floor).
    if (secs >= 300) { k++; sx += secs; sy += use; sxx += secs * secs; sxy += secs * use; xs[k] = secs; ys[k] = use }
    lastFrame = frame; lastFaults = faults; lastClock = clock; lastUse = use; lastSecs = secs; n++
  }
  END {
    if (n == 0) { print "no heap lines in the log"; exit 1 }
    printf "peak resident: %.0f MiB (process), %.0f MiB (largest sample) (goal <= 500 MiB)\n", peak / 1024, maxRes
    if (k >= 2 && k * sxx > sx * sx) {
      slope = (k * sxy - sx * sy) / (k * sxx - sx * sx); at = (sy - slope * sx) / k
      first = at + slope * xs[1]; last = at + slope * xs[k]
      printf "heap in use, trend from %.0f s to %.0f s: %.1f -> %.1f MiB, %+.2f %% (goal <= 1 %%)\n", xs[1], xs[k], first, last, (last - first) * 100 / first
      for (i = 1; i <= k; i++) {
        if (xs[i] < xs[1] + 300 && (!lo1 || ys[i] < lo1)) lo1 = ys[i]
        if (xs[i] > xs[k] - 300 && (!lo2 || ys[i] < lo2)) lo2 = ys[i]
      }
      printf "heap in use, floor of the first and the last five minutes from %.0f s: %.1f -> %.1f MiB, %+.2f %%\n", xs[1], lo1, lo2, (lo2 - lo1) * 100 / lo1
    }
    if (steadyFrame && lastFrame > steadyFrame) {
      printf "page faults per frame from minute 1: %.1f (goal <= 100)\n", (lastFaults - steadyFaults) / (lastFrame - steadyFrame)
      if (lastClock > steadyClock) printf "frames per second from minute 1: %.1f\n", (lastFrame - steadyFrame) / (lastClock - steadyClock)
    }
    printf "wall time: %.0f s\n", wall
  }'
