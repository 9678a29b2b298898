#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with; installs nothing when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3 clang libclang-rt-14-dev clang-format clang-tidy
  libluajit-5.1-dev lua-cjson-dev lua-lpeg-dev lua-socket-dev
  mono-runtime libmono-2.0-dev mono-mcs mono-devel
  libenet-dev libasio-dev libcurl4-openssl-dev libssl-dev openssl ca-certificates
  rapidjson-dev libsqlite3-dev libcpp-httplib-dev libcli11-dev
  libbullet-dev libbox2d-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless
  chromium nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm: Debian's package, unless the installed nodejs brings its own (and conflicts with Debian's).
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
