#!/usr/bin/env bash
# What the arm64-qemu preset needs, beside scripts/deps.sh: Debian's aarch64 cross compiler and qemu-user-static
# (installed as host packages), and the arm64 builds of the runtime's dependencies, unpacked into a sysroot
# folder, build/arm64-sysroot, that the preset's toolchain file (scripts/arm64-qemu.toolchain.cmake) points at.
#
# The arm64 packages are downloaded (apt-get download) and unpacked (dpkg -x), never installed: installing them
# through multiarch would tie the host's amd64 packages to the same versions (apt upgrades or removes them, the
# amd64 Mono among them, since libmono-2.0-dev cannot be installed for two architectures). The sysroot is made
# again only when this list changes. The C library and the compiler's runtime come with the cross toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."
sysroot=${KOR_ARM64_SYSROOT:-$PWD/build/arm64-sysroot}
host_packages=(g++-aarch64-linux-gnu qemu-user-static)
arm64_packages=(
  libluajit-5.1-dev lua-cjson-dev lua-lpeg-dev lua-socket-dev
  libmono-2.0-dev
  libenet-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev libcpp-httplib-dev
  libbullet-dev libbox2d-dev libfreetype-dev
  libgtest-dev libgmock-dev
)
# Taken without their dependencies: Mono's native half of the class library (System.Native), which would pull in
# binutils.
alone_packages=(mono-runtime-common)
# Architecture-independent headers the build looks up inside the sysroot.
all_packages=(rapidjson-dev libasio-dev libcli11-dev googletest)
# In the cross toolchain already (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross).
toolchain_packages='^(libc6|libc6-dev|libc-dev-bin|gcc-12-base|libgcc-s1|libstdc\+\+6|linux-libc-dev|libcrypt1|libcrypt-dev|rpcsvc-proto)$'

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

stamp="$sysroot/.packages"
wanted="${arm64_packages[*]} ${alone_packages[*]} ${all_packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi

# apt needs to know the arm64 packages to download them (the dpkg database gets no arm64 package).
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
elif ! apt-cache show libc6:arm64 >/dev/null 2>&1; then
  "${sudo_cmd[@]}" apt-get update -qq
fi

# The packages with their dependencies (the arm64 ones, and arch-independent ones they pull in).
mapfile -t closure < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${arm64_packages[@]/%/:arm64}" 2>/dev/null | grep -v '^[ <]' | sort -u)
downloads=()
for p in "${closure[@]}"; do
  name=${p%:arm64}
  [[ $name =~ $toolchain_packages ]] && continue
  if [[ $p == *:arm64 ]]; then
    downloads+=("$p")
  elif [ "$(apt-cache show --no-all-versions "$p" 2>/dev/null | sed -n 's/^Architecture: //p')" = all ]; then
    downloads+=("$p")
  fi
done
downloads+=("${alone_packages[@]/%/:arm64}" "${all_packages[@]}")

rm -rf "$sysroot"
mkdir -p "$sysroot/.debs"
# shellcheck disable=SC2046
(cd "$sysroot/.debs" && apt-get download -qq -o APT::Sandbox::User=root $(printf '%s\n' "${downloads[@]}" | sort -u))
for deb in "$sysroot"/.debs/*.deb; do
  dpkg -x "$deb" "$sysroot"
done
rm -rf "$sysroot/.debs"
# Links that name an absolute path point into the sysroot instead.
find "$sysroot" -type l -lname '/*' | while read -r link; do
  ln -sfn "$sysroot$(readlink "$link")" "$link"
done
# qemu runs the programs with the sysroot as their root (-L): Mono opens its native libraries by absolute path
# (/usr/lib/libmono-native.so). The dynamic loader is the cross toolchain's.
mkdir -p "$sysroot/lib"
ln -sfn /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 "$sysroot/lib/ld-linux-aarch64.so.1"
echo "$wanted" >"$stamp"
echo "arm64 sysroot: $sysroot ($(du -sh "$sysroot" | cut -f1))"
