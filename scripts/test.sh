#!/usr/bin/env bash
# Set-up, build and every test, on a fresh Debian 12 machine; then the back end's tests once more,
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
status=0
cd "$here/build"
# Window tests need a display: run the whole suite under a virtual one.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 -j"$(nproc)" || status=1

# The sanitizer build holds the back end and its tests only: the window and the page are
# GTK/WebKit code that is not built sanitized (see HACKING.md).
cmake -S "$here" -B "$here/build-asan" -G Ninja -DQELVO_SANITIZE=ON -DQELVO_BUILD_SHELL=OFF
cmake --build "$here/build-asan" --parallel
cd "$here/build-asan"
UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 600 -j"$(nproc)" || status=1
exit $status
