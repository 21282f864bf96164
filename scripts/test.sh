#!/usr/bin/env bash
# Builds and runs every test: the suite in a normal build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and every fuzz
# target for a short fixed time. Stops at the first failure.
#   FUZZ_SECONDS   time per fuzz target (default 20)
#   BUILD_ROOT     where the build folders go (default ./build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${BUILD_ROOT:-build}
fuzz_seconds=${FUZZ_SECONDS:-20}
jobs=${JOBS:-$(nproc)}

step() { printf '\n=== %s\n' "$*"; }

build() {  # build FOLDER CMAKE_ARGS...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

step "normal build and tests"
build "$root/release" -DMBDRV_TESTS=ON
ctest --test-dir "$root/release" --output-on-failure --no-tests=error -j "$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
build "$root/asan" -DMBDRV_TESTS=ON -DMBDRV_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/asan" --output-on-failure --no-tests=error -j "$jobs"

step "ThreadSanitizer (concurrency tests)"
build "$root/tsan" -DMBDRV_TESTS=ON -DMBDRV_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/tsan" --output-on-failure --no-tests=error -j "$jobs" -R Concurrent

step "fuzz targets, ${fuzz_seconds}s each"
CC=clang CXX=clang++ build "$root/fuzz" -DMBDRV_FUZZ=ON
ran=0
for target in "$root"/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    ran=$((ran + 1))
    name=$(basename "$target")
    corpus="$root/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
    echo "--- $name"
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
    test "${PIPESTATUS[0]}" -eq 0
done
if [ "$ran" -eq 0 ]; then
    echo "no fuzz target was built" >&2
    exit 1
fi

step "all tests passed"
