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

# CLI11 is header-only; its Debian package config would put /usr/include (the Linux headers)
# on the Windows compiler's path, so the headers get a package config of their own here.
cli11=$deps/cli11
if [ ! -f "$cli11/lib/cmake/CLI11/CLI11Config.cmake" ] || [ /usr/include/CLI/CLI.hpp -nt "$cli11/include/CLI/CLI.hpp" ]; then
  rm -rf "$cli11"
  mkdir -p "$cli11/include" "$cli11/lib/cmake/CLI11"
  cp -r /usr/include/CLI "$cli11/include/"
  cat >"$cli11/lib/cmake/CLI11/CLI11Config.cmake" <<'CONFIG'
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
set(CLI11_FOUND TRUE)
CONFIG
fi

# nlohmann/json is header-only too, and gets a package config of its own for the same reason.
json=$deps/nlohmann_json
if [ ! -f "$json/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ] || [ /usr/include/nlohmann/json.hpp -nt "$json/include/nlohmann/json.hpp" ]; then
  rm -rf "$json"
  mkdir -p "$json/include" "$json/lib/cmake/nlohmann_json"
  cp -r /usr/include/nlohmann "$json/include/"
  cat >"$json/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'CONFIG'
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
set(nlohmann_json_FOUND TRUE)
set(nlohmann_json_VERSION 3.11.2)
CONFIG
  cat >"$json/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<'CONFIG'
set(PACKAGE_VERSION 3.11.2)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
CONFIG
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_CORE_ONLY=OFF -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_GUI=ON \
  -DCORVANE_BUILD_BENCH=OFF \
  -DGTest_DIR="$gtest/lib/cmake/GTest" -DCLI11_DIR="$cli11/lib/cmake/CLI11" \
  -Dnlohmann_json_DIR="$json/lib/cmake/nlohmann_json" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "$@" >/dev/null

cmake --build "$build" --target corvane corvane-cli corvane_core_tests corvane_windows_tests \
  corvane_exchange_timing -j"$jobs"
