#!/usr/bin/env bash
# Builds the driver and its tools, then runs the demo: the host tool mbdrv drives the driver
# against the slave simulator mbsim over Modbus TCP on loopback (no hardware, no network).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
./scripts/require_packages.sh cmake make g++ pkg-config
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMBDRV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target mbdrv mbsim modbusdrv hv >/dev/null
"$build/bin/mbdrv" info
echo
exec "$build/bin/mbdrv" demo "$@"
