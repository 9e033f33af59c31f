#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test: the normal build,
# then the sanitizer builds on the tests labelled for them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc)"
# Share compiled objects between build folders and fresh clones of the repo.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

for preset in default asan tsan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# Editor tests need a display server.
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:97
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  sleep 1
fi

# The normal build's tests run last, so that their summary closes the output.
status=0
for preset in asan tsan default; do
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j "$jobs" --no-tests=ignore || status=1
done
exit $status
