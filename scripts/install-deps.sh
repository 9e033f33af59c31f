#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root)
# and fetches the JUCE source into a cache outside the work tree. Fast when done.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_SUITE="trixie"
CACHE_ROOT="${REVOZAR_CACHE:-$HOME/.cache/revozar}"
JUCE_DIR="$CACHE_ROOT/juce-$JUCE_VERSION"

# The label typeface (DM Sans Regular, SIL Open Font License), taken from its npm package.
DM_SANS_VERSION="0.4.2"
DM_SANS_SHA256="f682e0150a070a118b8b113ca64974a6ced7e514d9d8af6ee95619804b48b352"
DM_SANS_DIR="$CACHE_ROOT/dm-sans-$DM_SANS_VERSION"

DEBIAN_PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config ccache dpkg-dev
  libgtest-dev libbenchmark-dev
  libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libxcomposite-dev libxrender-dev libfreetype-dev libfontconfig1-dev libpng-dev
  libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libgl-dev
  xvfb xauth
  clang-14 libclang-rt-14-dev
)

install_debian_packages() {
  local missing=()
  for pkg in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The Debian archive address this machine already uses (not its security mirror).
debian_archive_address() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  local f
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    grep -hoE '^(URIs:[[:space:]]*|deb(-src)?[[:space:]]+(\[[^]]*\][[:space:]]+)?)[a-z]+://[^[:space:]]+' "$f" \
      | grep -oE '[a-z]+://[^[:space:]]+' | grep -v -- '-security' | grep -E '/debian/?$' || true
  done | head -n 1
}

fetch_juce() {
  [ -f "$JUCE_DIR/CMakeLists.txt" ] && return 0
  local address
  address="$(debian_archive_address)"
  [ -n "$address" ] || { echo "No Debian archive address found in the apt sources" >&2; exit 1; }

  local apt_root="$CACHE_ROOT/apt"
  mkdir -p "$apt_root/lists/partial" "$apt_root/archives/partial" "$apt_root/state" "$CACHE_ROOT/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $address $JUCE_SUITE main" \
    > "$apt_root/sources.list"
  local apt_opts=(
    -o "Dir::Etc::SourceList=$apt_root/sources.list"
    -o "Dir::Etc::SourceParts=$apt_root/no-parts"
    -o "Dir::State=$apt_root/state"
    -o "Dir::State::Lists=$apt_root/lists"
    -o "Dir::State::status=/var/lib/dpkg/status"
    -o "Dir::Cache=$apt_root/cache"
    -o "Dir::Cache::Archives=$apt_root/archives"
    -o "APT::Sandbox::User=root"
  )
  mkdir -p "$apt_root/no-parts" "$apt_root/cache"
  apt-get "${apt_opts[@]}" update -q
  (cd "$CACHE_ROOT/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$JUCE_VERSION")

  local unpack="$CACHE_ROOT/src/unpack.$$"
  rm -rf "$unpack"
  dpkg-source -x "$CACHE_ROOT/src/juce_${JUCE_VERSION#*:}.dsc" "$unpack"
  rm -rf "$JUCE_DIR"
  mv "$unpack" "$JUCE_DIR"
}

fetch_dm_sans() {
  [ -f "$DM_SANS_DIR/DMSans_400Regular.ttf" ] && [ -f "$DM_SANS_DIR/LICENSE_FONT" ] && return 0
  if ! command -v npm >/dev/null; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm
  fi
  local work="$CACHE_ROOT/src/dm-sans.$$"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && npm pack --silent "@expo-google-fonts/dm-sans@$DM_SANS_VERSION" >/dev/null)
  local tarball="$work/expo-google-fonts-dm-sans-$DM_SANS_VERSION.tgz"
  echo "$DM_SANS_SHA256  $tarball" | sha256sum --check --quiet \
    || { echo "DM Sans package checksum mismatch" >&2; rm -rf "$work"; exit 1; }
  tar -xzf "$tarball" -C "$work" package/400Regular/DMSans_400Regular.ttf package/LICENSE_FONT
  mkdir -p "$work/out"
  mv "$work/package/400Regular/DMSans_400Regular.ttf" "$work/package/LICENSE_FONT" "$work/out/"
  rm -rf "$DM_SANS_DIR"
  mv "$work/out" "$DM_SANS_DIR"
  rm -rf "$work"
}

install_debian_packages
fetch_juce
fetch_dm_sans
echo "JUCE source: $JUCE_DIR"
echo "DM Sans: $DM_SANS_DIR"
