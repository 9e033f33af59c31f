#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test: the normal build,
# the sanitizer builds on the tests labelled for them, and the state fuzzer (its seed corpus,
# then a bounded fuzzing run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc)"
# Share compiled objects between build folders and fresh clones of the repo.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

for preset in default asan tsan fuzz; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# Editor tests need a display server; the server picks a free display number itself, so a
# stale lock left by an earlier run cannot stop it.
if [ -z "${DISPLAY:-}" ]; then
  display_file="$(mktemp)"
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$display_file" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "The display server did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$display_file")"
fi

# The normal build's tests run last, so that their summary closes the output.
status=0
for preset in asan tsan fuzz default; do
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j "$jobs" --no-tests=ignore || status=1
done
exit $status
