# Sourced by scripts/bench.sh and scripts/soak.sh: takes an optional BUILD_DIR first argument
# (default build-bench) into $build, removing it from the arguments, and configures that folder
# as a Release build with the benchmarks.
build=build-bench
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON >/dev/null
