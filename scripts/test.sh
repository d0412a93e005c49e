#!/usr/bin/env bash
# Set-up, build and every test, on a fresh Debian 12 machine; then the back end's tests once more,
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and everything built
# once more as a Release build (build-release/), where the back end's tests run a third time.
# Compiler warnings fail the plain and the Release build here (they do not by default).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" -DQELVO_WARNINGS_AS_ERRORS=ON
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

# The build type a packager makes: GCC's warnings at -O3 differ from those at -O2. The page's
# tests (label `page`) do not depend on the build type and ran above already.
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELVO_WARNINGS_AS_ERRORS=ON
cmake --build "$here/build-release" --parallel
cd "$here/build-release"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 -j"$(nproc)" -LE '^page$' || status=1
exit $status
