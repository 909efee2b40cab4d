#!/usr/bin/env bash
# Installs what is missing, builds the program (only it and its generated parts: the tests
# and benchmarks are built by scripts/test.sh) and starts it.
# Without a display it starts under a virtual X display (Xvfb) and saves a PNG
# screenshot of the window once the start page is shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target kestrow-rms
program=${KESTROW_BUILD_DIR:-$root/build}/src/kestrow-rms

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

shot=${KESTROW_SCREENSHOT:-$root/build/start-page.png}
echo "No display: starting under Xvfb. The screenshot will be saved to $shot"
# A virtual display has no GPU: WebKit's DMA-BUF renderer would paint nothing there.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  program=$1; shot=$2; shift 2
  "$program" "$@" &
  pid=$!
  for _ in $(seq 1 100); do
    win=$(xdotool search --onlyvisible --name "BETA$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  # The start page has faded in its logo, title and dots after about 2.5 s.
  sleep 3
  if [ -n "${win:-}" ] && import -window "$win" "$shot"; then
    echo "Screenshot of the start page saved to $shot"
  else
    echo "The window did not appear; no screenshot was taken" >&2
  fi
  wait $pid
' _ "$program" "$shot" "$@"
