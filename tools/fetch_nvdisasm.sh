#!/bin/sh
# Unpacks nvdisasm and cuobjdump from Debian's non-free nvidia-cuda-toolkit
# package into a folder of its own (default ~/.cache/velkor-nvdisasm), for
# tools/sass_report.py. Nothing is installed: apt-get only downloads the
# package, through a private sources list and state folder, and dpkg-deb
# unpacks it.
#
# usage: tools/fetch_nvdisasm.sh [FOLDER]
set -eu
dest=${1:-$HOME/.cache/velkor-nvdisasm}
if [ -x "$dest/usr/bin/nvdisasm" ]; then
  echo "$dest/usr/bin/nvdisasm"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm non-free" \
  >"$work/sources.list"
apt_private="-o Dir::Etc::SourceList=$work/sources.list -o Dir::Etc::SourceParts=$work/parts \
  -o Dir::State::Lists=$work/lists -o Dir::Cache=$work/cache -o Debug::NoLocking=1"
# shellcheck disable=SC2086
apt-get $apt_private -qq update
# shellcheck disable=SC2086
(cd "$work" && apt-get $apt_private -qq download nvidia-cuda-toolkit)
mkdir -p "$dest"
dpkg-deb -x "$work"/nvidia-cuda-toolkit_*.deb "$work/root"
mkdir -p "$dest/usr/bin"
cp "$work/root/usr/bin/nvdisasm" "$work/root/usr/bin/cuobjdump" "$dest/usr/bin/"
echo "$dest/usr/bin/nvdisasm"
