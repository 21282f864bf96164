#!/usr/bin/env bash
# Builds and runs every test: the suite in a normal build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and every fuzz
# target for a fixed time, two targets at a time. Stops at the first failure.
#   FUZZ_SECONDS   time per fuzz target (default 60)
#   FUZZ_JOBS      fuzz targets run at the same time (default 2)
#   BUILD_ROOT     where the build folders go (default ./build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${BUILD_ROOT:-build}
fuzz_seconds=${FUZZ_SECONDS:-60}
fuzz_jobs=${FUZZ_JOBS:-2}
jobs=${JOBS:-$(nproc)}

step() { printf '\n=== %s\n' "$*"; }

# What the build, the sanitizer and fuzz builds and the peer tests need.
./scripts/require_packages.sh \
    cmake make g++ clang libclang-rt-14-dev pkg-config binutils \
    libgtest-dev libgmock-dev \
    python3 python3-pymodbus python3-serial python3-serial-asyncio socat libmodbus-dev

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

step "fuzz targets, ${fuzz_seconds}s each, ${fuzz_jobs} at a time"
CC=clang CXX=clang++ build "$root/fuzz" -DMBDRV_FUZZ=ON

# Runs one target on its corpus (kept in the build folder between local runs) and the committed
# seeds, prints the end of its output in one piece when it is done, and leaves its exit status
# in a file beside that output. Crash inputs go to $root/fuzz/artifacts.
fuzz_one() {
    local target=$1 name corpus out status=0
    name=$(basename "$target")
    corpus="$root/fuzz/corpus/$name"
    out="$root/fuzz/logs/$name"
    mkdir -p "$corpus"
    local seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$root/fuzz/artifacts/$name-" "$corpus" "${seeds[@]}" >"$out.txt" 2>&1 || status=$?
    printf -- '--- %s (exit %d)\n%s\n' "$name" "$status" "$(tail -n 12 "$out.txt")"
    echo "$status" >"$out.status"
}

rm -rf "$root/fuzz/logs"
mkdir -p "$root/fuzz/logs" "$root/fuzz/artifacts"
names=()
for target in "$root"/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    names+=("$(basename "$target")")
    while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do
        wait -n || true
    done
    fuzz_one "$target" &
done
wait
if [ "${#names[@]}" -eq 0 ]; then
    echo "no fuzz target was built" >&2
    exit 1
fi
failed=()
for name in "${names[@]}"; do
    status=$(cat "$root/fuzz/logs/$name.status" 2>/dev/null || echo missing)
    [ "$status" = 0 ] || failed+=("$name ($status)")
done
if [ "${#failed[@]}" -ne 0 ]; then
    echo "fuzz targets failed: ${failed[*]}" >&2
    exit 1
fi

step "all tests passed"
