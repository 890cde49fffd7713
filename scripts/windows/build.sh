#!/usr/bin/env bash
# Builds the Windows executables with the mingw-w64 cross compiler: the desktop program
# corvane.exe, corvane-cli.exe, the core and command-line tests, the Win32 platform tests and
# the exchange timing tool.
# GoogleTest (from the sources libgtest-dev ships) and the CLI11 headers are prepared for the
# Windows target inside the build folder; nothing from there is ever committed.
# Usage: scripts/windows/build.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-build-win}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

packages=(cmake make g++-mingw-w64-x86-64 libgtest-dev libcli11-dev nlohmann-json3-dev python3)
scripts/install-packages.sh "${packages[@]}"

jobs=$(nproc)
toolchain=$root/cmake/mingw-w64.cmake
deps=$build/deps

# GoogleTest for Windows, built once per build folder.
gtest=$deps/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "Building GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$deps/googletest-build" -j"$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi

# CLI11 and nlohmann/json are header-only; their Debian package configs would put /usr/include
# (the Linux headers) on the Windows compiler's path, so each gets a package config of its own
# here, beside a copy of its headers.
# Usage: header_only_package FOLDER PACKAGE TARGET HEADER VERSION
header_only_package() {
  local home=$1 package=$2 target=$3 header=$4 version=$5
  local config=$home/lib/cmake/$package
  if [ -f "$config/${package}Config.cmake" ] && [ ! "/usr/include/$header" -nt "$home/include/$header" ]; then
    return
  fi
  rm -rf "$home"
  mkdir -p "$home/include" "$config"
  cp -r "/usr/include/${header%%/*}" "$home/include/"
  cat >"$config/${package}Config.cmake" <<CONFIG
if(NOT TARGET $target)
  add_library($target INTERFACE IMPORTED)
  set_target_properties($target PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "\${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
set(${package}_FOUND TRUE)
set(${package}_VERSION $version)
CONFIG
  cat >"$config/${package}ConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION $version)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
CONFIG
}
cli11=$deps/cli11
json=$deps/nlohmann_json
header_only_package "$cli11" CLI11 CLI11::CLI11 CLI/CLI.hpp "$(dpkg-query -W -f='${Version}' libcli11-dev | sed 's/[-+].*//')"
header_only_package "$json" nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp \
  "$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/[-+].*//')"

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_CORE_ONLY=OFF -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_GUI=ON \
  -DCORVANE_BUILD_BENCH=OFF \
  -DGTest_DIR="$gtest/lib/cmake/GTest" -DCLI11_DIR="$cli11/lib/cmake/CLI11" \
  -Dnlohmann_json_DIR="$json/lib/cmake/nlohmann_json" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "$@" >/dev/null

cmake --build "$build" --target corvane corvane-cli corvane_core_tests corvane_windows_tests \
  corvane_exchange_timing -j"$jobs"
