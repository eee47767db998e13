# Sourced by the renderer's timed-run scripts: checks the build, then gives the run its own registry,
# state, runtime and working directories (removed at exit), a 1280x720 back buffer, no display and
# no sound; the graphics quality when given, else the renderer's own choice. Sets: renderer, scratch,
# and the exported VELLMOOR_REGISTRY_DIR and XDG_* directories.
#   renderer_env <build dir> [graphics quality]
renderer_env() {
  local build
  build=$(realpath "$1")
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

  # A 1280x720 back buffer instead of the desktop mode, as the settings dialog stores it.
  {
    cat <<'REG'
VellmoorRegistry 1
key "Software\Mosswick\Vellmoor 3D Screensaver"
value "UseDesktopRes" 1 "2: 0"
value "ModeWidth" 1 "2: 1280"
value "ModeHeight" 1 "2: 720"
value "ModeFormat" 1 "2: 22"
REG
    [ -z "${2:-}" ] || echo "value \"GraphicsQuality\" 1 \"2: $2\""
    echo end
  } > "$VELLMOOR_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg"
}

renderer_log() { echo "$XDG_STATE_HOME/Mosswick/Vellmoor.log"; }

# check_drawn_size <w> <h>: fails unless the run drew at that size. The screen-sized target shows it: a
# mode the display lacks falls back silently, though the log still names the mode asked for.
check_drawn_size() {
  grep -q "render target $1 x $2 x D3DFMT_X8R8G8B8" "$(renderer_log)" ||
    { echo "the renderer did not draw at $1x$2; its screen-sized targets:" >&2; grep "render target" "$(renderer_log)" >&2; exit 1; }
}
