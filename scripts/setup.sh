#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, when something is missing. Safe to run again.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libexiv2-dev zlib1g-dev
          libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs libexpat1-dev
          xvfb xauth x11-utils xdotool strace)
# The fuzz build asks for more (clang and its libFuzzer).
read -r -a extra <<< "${PELLUCIDORA_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
