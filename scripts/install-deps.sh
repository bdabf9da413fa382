#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (as root, or through sudo).
set -euo pipefail
packages=(cmake g++ make pkg-config libzip-dev libncurses-dev libgtest-dev libgmock-dev
          python3 zip unzip tmux attr man-db clang libclang-rt-14-dev strace
          lintian)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
