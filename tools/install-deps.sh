#!/usr/bin/env bash
# Installs every Debian package and npm module the build and the tests need; does nothing that is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-alsa libgstreamer1.0-dev
  libcpp-httplib-dev libmicrohttpd-dev nlohmann-json3-dev liblo-dev liblo-tools
  librtaudio-dev librtmidi-dev libasound2-dev
  libbrotli-dev zlib1g-dev libssl-dev libasio-dev
  libavahi-client-dev avahi-daemon avahi-utils
  libltc-dev sox ffmpeg curl wrk xvfb xauth x11-utils imagemagick
  chromium nodejs iproute2 dbus python3 strace python3-xlib python3-gi
  fonts-noto-cjk
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f frontend/package-lock.json ]; then
  stamp=frontend/node_modules/.ksrn-lock
  if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
    (cd frontend && npm ci --no-audit --no-fund)
    cp frontend/package-lock.json "$stamp"
  fi
fi
