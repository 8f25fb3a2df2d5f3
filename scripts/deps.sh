#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing Vantor need are
# present. As root it installs what is missing; otherwise it names it.
# Usage: scripts/deps.sh build|test
set -euo pipefail
need=(cmake g++ make pkg-config libncurses-dev zlib1g-dev libsodium-dev libtsk-dev libewf-dev libvmdk-dev
      libvhdi-dev)
if [ "${1:-build}" = test ]; then
  need+=(clang-format libgtest-dev libgmock-dev tmux xxd dosfstools ripgrep clang libclang-rt-14-dev groff-base man-db e2fsprogs util-linux mount libfuse3-dev)
  # clang-tidy's checks of src/ (.clang-tidy; run-clang-tidy comes with it).
  need+=(clang-tidy)
  # The Debian package's test: cpack's Depends line (dpkg-shlibdeps, file)
  # and lintian's check of the package.
  need+=(dpkg-dev file lintian)
  # The structure tests make disks and file systems with their own tools
  # and read them back with the tools that report on them.
  need+=(fdisk mtools exfatprogs ntfs-3g genisoimage sleuthkit)
  # Image containers made at test time from known bytes: E01 (ewfacquire),
  # VMDK, VHD and VHDX (qemu-img), AFF (affconvert).
  need+=(ewf-tools qemu-utils afflib-tools)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Vantor needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
