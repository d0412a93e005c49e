#!/usr/bin/env bash
# Start-up benchmark: launch to the sign-in form drawn in its own font, and the
# memory of all processes once idle, against a bare WebKitGTK window with the
# program's engine settings (and, as a second row, one with the engine's
# defaults), each with a static page of the same size; with XDG_CACHE_HOME
# unset and set. Needs a build.
#   ./scripts/bench_startup.sh [rounds]
# The virtual display's root is white (-wr), so that a window's first paint is
# not taken for its mapping.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$here/build" --target bench_startup >/dev/null
bin="$here/build/tests/shell/bench_startup"
# A home and session bus of its own, as on a desktop (the session store talks
# to the bus); whatever the bus starts lives in the temporary home.
base="$(mktemp -d /tmp/qelvo-bench-home-XXXXXX)"
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/home" "$base/data" "$base/config" "$base/runtime"
chmod 700 "$base/runtime"
export HOME="$base/home" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" XDG_RUNTIME_DIR="$base/runtime"
unset XDG_CACHE_HOME
# Nothing is fetched from the built-in platform-tools source while measuring.
export QELVO_PLATFORM_TOOLS_URL=""
if [ -n "${DISPLAY:-}" ]; then
  dbus-run-session -- "$bin" "${1:-5}"
else
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -wr" "$bin" "${1:-5}"
fi
