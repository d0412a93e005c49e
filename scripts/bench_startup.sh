#!/usr/bin/env bash
# Start-up benchmark: launch to the first paint of the sign-in screen against a
# minimal WebKitGTK window with a static page of the same size. Needs a build.
#   ./scripts/bench_startup.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$here/build" --target bench_startup >/dev/null
bin="$here/build/tests/shell/bench_startup"
# A session bus of its own, as on a desktop (the session store talks to it).
if [ -n "${DISPLAY:-}" ]; then exec dbus-run-session -- "$bin" "${1:-9}"; fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "${1:-9}"
