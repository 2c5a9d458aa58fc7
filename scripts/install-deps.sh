#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Quick when everything is present: it only asks dpkg.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config make clang-format
  qt6-base-dev qt6-websockets-dev qt6-webengine-dev qt6-svg-dev qt6-httpserver-dev
  qt6-image-formats-plugins libqt6svg6
  qtkeychain-qt6-dev qcoro-qt6-dev libvterm-dev libsqlite3-dev libssl-dev libicu-dev zlib1g-dev
  libbenchmark-dev
  libtree-sitter-dev libmd4c-dev
  fonts-inter fonts-jetbrains-mono
  xvfb xauth dbus dbus-x11 gnome-keyring
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# npm fetches the syntax highlighter's grammars; any installed npm will do.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/fetch-grammars.sh"
