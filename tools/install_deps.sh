#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks. Safe to run
# again: it installs nothing that is present.
#   tools/install_deps.sh         the build of every deliverable and the tests,
#                                 32-bit ones included (i386 multiarch packages)
#   tools/install_deps.sh run     only what the 64-bit program's build needs
set -euo pipefail

build_pkgs=(cmake ninja-build g++)
if [ "${1:-}" = "run" ]; then
  pkgs=("${build_pkgs[@]}")
else
  # The 32-bit kernel tests link GoogleTest and GMP built for i386; the fuzz
  # targets need clang's libFuzzer and sanitizer runtimes; the check of the
  # cuda programs' device images unpacks them with zstd.
  pkgs=("${build_pkgs[@]}" g++-multilib libgtest-dev libgmp-dev libgtest-dev:i386 libgmp-dev:i386
        clang libclang-rt-14-dev zstd)
fi

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "${pkgs[@]}"; do
  have_pkg "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

echo "installing: ${need[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
for pkg in "${need[@]}"; do
  if [[ "$pkg" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    break
  fi
done
"${sudo_cmd[@]}" apt-get update -qq || true
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}"
