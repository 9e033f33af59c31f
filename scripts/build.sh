#!/usr/bin/env bash
# Builds the plug-in (installing what the build needs first) and installs the VST3 module
# where Linux VST3 hosts look for it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default
cmake --build --preset default --target RevozarPlate_VST3

bundle="$(find build/default/RevozarPlate_artefacts -maxdepth 3 -name '*.vst3' -type d | head -n 1)"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/$(basename "$bundle")"
cp -r "$bundle" "$destination/"
echo "Installed: $destination/$(basename "$bundle")"
