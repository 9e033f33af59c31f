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

status=0
for preset in default asan tsan; do
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j "$jobs" --no-tests=ignore || status=1
done
exit $status
