#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian, as root or with sudo).
# Safe to run again: packages that are already present are left alone.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ make pkg-config libgsl-dev googletest libgtest-dev libbenchmark-dev \
           libhts-dev python3 python3-matplotlib libopenmpi-dev openmpi-bin; do
    have_pkg "$pkg" || need+=("$pkg")
done

if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    echo "setup: installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
