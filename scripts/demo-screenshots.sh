#!/usr/bin/env bash
# Grabs the demo workspace (the window `zelmor --demo-data` shows), light and
# dark, into docs/screenshots/ for the README. Builds what it needs in the dev
# preset first; JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build build/dev -j "${JOBS:-$(nproc)}" --target journey_tests
mkdir -p docs/screenshots
ZELMOR_SCREENSHOT_DIR="$PWD/docs/screenshots" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  ASAN_OPTIONS=detect_leaks=0 ./build/dev/tests/journey/journey_tests DemoScreenshotsTest
ls -l docs/screenshots
