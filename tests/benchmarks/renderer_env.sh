# Sourced by the renderer's timed-run scripts: checks the build, then gives the run its own registry,
# state, runtime and working directories (removed at exit), a 1280x720 back buffer, no display and
# no sound; the graphics quality when given, else the renderer's own choice. Sets: renderer, scratch,
# and the exported VELLMOOR_REGISTRY_DIR and XDG_* directories.
#   renderer_env <build dir> [graphics quality]
# With RENDERER_X=<w>x<h> the run goes where users are instead: a private X server (Xvfb) with a
# screen of that size, the renderer full screen in an X window at the desktop's resolution, every
# frame presented into the window through the driver's own path (see private_x).
renderer_env() {
  local build
  build=$(realpath "$1")
  renderer="$build/Vellmoor 3D Screensaver.exe"
  [ -x "$renderer" ] || { echo "no renderer at $renderer: build $build first" >&2; exit 1; }
  [ -f "$build/vellmoor.sss" ] || { echo "no generated city beside the renderer in $build" >&2; exit 1; }

  scratch=$(mktemp -d)
  xserver=""
  trap 'stop_private_x; rm -rf "$scratch"' EXIT
  export VELLMOOR_REGISTRY_DIR="$scratch/registry" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
  export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$VELLMOOR_REGISTRY_DIR" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$scratch/work"
  chmod 700 "$XDG_RUNTIME_DIR"
  write_settings 1280 720 "${2:-}"
  [ -z "${RENDERER_X:-}" ] || private_x "${RENDERER_X%x*}" "${RENDERER_X#*x}"
}

# write_settings <w> <h> [graphics quality]: the renderer's stored settings. Offscreen: a <w>x<h> back
# buffer instead of the desktop mode, as the settings dialog stores it. In an X window: the desktop's
# resolution, a new user's default (the private X server's screen is <w>x<h>).
write_settings() {
  {
    echo "VellmoorRegistry 1"
    echo 'key "Software\Mosswick\Vellmoor 3D Screensaver"'
    if [ -n "${DISPLAY:-}" ] || [ -n "${RENDERER_X:-}" ]; then
      echo 'value "UseDesktopRes" 1 "2: 1"'
    else
      echo 'value "UseDesktopRes" 1 "2: 0"'
      echo "value \"ModeWidth\" 1 \"2: $1\""
      echo "value \"ModeHeight\" 1 \"2: $2\""
      echo 'value "ModeFormat" 1 "2: 22"'
    fi
    [ -z "${3:-}" ] || echo "value \"GraphicsQuality\" 1 \"2: $3\""
    echo end
  } > "$VELLMOOR_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg"
}

# private_x <w> <h>: starts an X server of this run's own (Xvfb, on a free display number that the
# server picks and reports itself, a <w>x<h> screen of 24 bits; RENDERER_X_ARGS adds arguments, e.g.
# "-extension MIT-SHM" for plain image puts), and sends the renderer to it. A server started before
# by this run is stopped first; the last one stops at exit. No other display is touched.
private_x() {
  command -v Xvfb >/dev/null || { echo "no Xvfb: install the package xvfb (scripts/setup)" >&2; exit 1; }
  stop_private_x
  local number="$scratch/display" display
  : > "$number"
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -noreset ${RENDERER_X_ARGS:-} \
    3>"$number" >"$scratch/xvfb.log" 2>&1 &
  xserver=$!
  for _ in $(seq 300); do
    grep -q '^[0-9][0-9]*$' "$number" && break
    kill -0 "$xserver" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^[0-9][0-9]*$' "$number" || { echo "Xvfb did not start; its log:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  display=$(cat "$number")
  export DISPLAY=":$display"
  unset SDL_VIDEODRIVER
}

stop_private_x() {
  [ -n "${xserver:-}" ] || return 0
  kill "$xserver" 2>/dev/null || true
  wait "$xserver" 2>/dev/null || true
  xserver=""
  unset DISPLAY
}

# asked_size: "<w> <h>" of the run's frames (the private X server's screen, else the back buffer).
asked_size() {
  if [ -n "${RENDERER_X:-}" ]; then echo "${RENDERER_X%x*} ${RENDERER_X#*x}"; else echo "1280 720"; fi
}

renderer_log() { echo "$XDG_STATE_HOME/Mosswick/Vellmoor.log"; }

# check_drawn_size <w> <h>: fails unless the run drew at that size. The screen-sized target shows it: a
# mode the display lacks falls back silently, though the log still names the mode asked for.
check_drawn_size() {
  grep -q "render target $1 x $2 x D3DFMT_X8R8G8B8" "$(renderer_log)" ||
    { echo "the renderer did not draw at $1x$2; its screen-sized targets:" >&2; grep "render target" "$(renderer_log)" >&2; exit 1; }
}
