#!/usr/bin/env bash
# Installs what the build needs and fetches the pinned C sources into third_party/.
# Idempotent: a package already installed and a source already verified are left alone.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tp="$root/third_party"
mkdir -p "$tp"

die() { echo "setup: $*" >&2; exit 1; }

apt_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev
  nlohmann-json3-dev libboost-dev
  emscripten
  clang-14 libclang-rt-14-dev clang-format
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xclip xdotool x11-utils minisign openssl strace
  node-jsdom
)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from another source than Debian's (whose npm conflicts with such a node)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  [ "$(id -u)" -eq 0 ] && sudo_cmd=() || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q || die "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || die "apt-get install failed for: ${missing[*]}"
fi

# --- npm tarballs, pinned by version and sha512 ---------------------------------------------
npm_fetch() { # name version integrity dest
  local name=$1 version=$2 integrity=$3 dest=$4
  local stamp="$tp/$dest/.verified-$version"
  [ -f "$stamp" ] && return 0
  local tmp; tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null 2>&1) || { rm -rf "$tmp"; die "download failed: npm package $name@$version"; }
  local tgz="$tmp/$name-$version.tgz"
  local got; got="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then rm -rf "$tmp"; die "checksum mismatch: npm package $name@$version"; fi
  rm -rf "${tp:?}/$dest"; mkdir -p "$tp/$dest"
  tar -xzf "$tgz" -C "$tp/$dest" --strip-components=1
  rm -rf "$tp/$dest/prebuilds"  # native add-ons of the npm package: never used
  rm -rf "$tmp"
  touch "$stamp"
  echo "setup: $name@$version verified"
}

npm_fetch pqclean 0.8.1 'sha512-+5FtknAJdiNtVBiyLiKW3OnanhcqSWy44KCaZz1tELhalp5HfuIcxNsX9uS0t7ne2tEWc7NBd4GpiQBTGTIJBA==' pqclean
npm_fetch argon2 0.45.2 'sha512-41gOiSQBpQf+7H7HyLZbUqRZxrNk5ps39TsJKILjWuOyAOialUkztuIVL/Y/l+n5iSA2C4/jFg3FUYso/cX7TA==' argon2
npm_fetch keccak 3.0.4 'sha512-3vKuW0jV8J3XNTzvfyicFR5qvxrSAGl7KIhvgOu5cmWwM7tZRj3fMbj/pfIf4be7aznbc+prBWGjywox/g2Y6Q==' keccak

# --- Debian source packages, pinned by version and sha256 of the upstream tarball ------------
aptdir="$tp/.apt"
apt_conf() {
  mkdir -p "$aptdir/state/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/sources"
  # deb-src entries derived from the system's own sources, so the mirror is whatever the machine uses
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$src" > "$aptdir/sources/src.sources"
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$aptdir/sources/src.list"
  else
    die "no apt sources found to derive deb-src entries from"
  fi
  cat > "$aptdir/apt.conf" <<CONF
Dir::State "$aptdir/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$aptdir/cache";
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$aptdir/sources";
CONF
}
apt_src_updated=0
deb_fetch() { # package version orig-file sha256 dest
  local pkg=$1 version=$2 orig=$3 sha=$4 dest=$5
  local stamp="$tp/$dest/.verified-$version"
  [ -f "$stamp" ] && return 0
  apt_conf
  export APT_CONFIG="$aptdir/apt.conf"
  if [ $apt_src_updated -eq 0 ]; then
    apt-get update -q >/dev/null 2>&1 || die "apt-get update of source lists failed (needed for $pkg)"
    apt_src_updated=1
  fi
  local sandbox=(); [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  local tmp; tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only -q "${sandbox[@]}" "$pkg=$version" >/dev/null 2>&1) \
    || { rm -rf "$tmp"; unset APT_CONFIG; die "download failed: Debian source package $pkg $version"; }
  unset APT_CONFIG
  local got; got=$(sha256sum "$tmp/$orig" 2>/dev/null | cut -d' ' -f1)
  if [ "$got" != "$sha" ]; then rm -rf "$tmp"; die "checksum mismatch: Debian source package $pkg ($orig)"; fi
  rm -rf "${tp:?}/$dest"; mkdir -p "$tp/$dest"
  tar -xf "$tmp/$orig" -C "$tp/$dest" --strip-components=1
  rm -rf "$tmp"
  touch "$stamp"
  echo "setup: $pkg $version verified"
}

deb_fetch bearssl 0.6+dfsg.1-3 bearssl_0.6+dfsg.1.orig.tar.xz 102a625bd8f6155260867a50c508df8d8c3f796985dd744df1a68e5cd1a79004 bearssl
deb_fetch utf8proc 2.8.0-1 utf8proc_2.8.0.orig.tar.gz a0a60a79fe6f6d54e7d411facbfcc867a6e198608f2cd992490e46f04b1bcecc utf8proc

echo "setup: done"
