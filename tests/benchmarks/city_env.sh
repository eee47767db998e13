# Sourced by the city benchmarks, from the top of the source tree, with $build set: checks that the
# build holds the renderer and the generated city, and gives the run its own registry, state,
# runtime and working directories under $scratch (removed at exit); sound goes nowhere.
renderer="$build/Vellmoor 3D Screensaver.exe"
[ -x "$renderer" ] || { echo "no renderer at $renderer: build $build first" >&2; exit 1; }
[ -f "$build/vellmoor.sss" ] || { echo "no generated city beside the renderer in $build" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export VELLMOOR_REGISTRY_DIR="$scratch/registry" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$VELLMOOR_REGISTRY_DIR" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$scratch/work"
chmod 700 "$XDG_RUNTIME_DIR"
