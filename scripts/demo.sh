#!/usr/bin/env bash
# Builds everything and shows the driver through the host tool: its identity and the
# parameters of a new configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target mbdrv modbusdrv hv >/dev/null
mbdrv="$build/bin/mbdrv"
settings=$(mktemp -d)/demo.settings
trap 'rm -rf "$(dirname "$settings")"' EXIT

echo "\$ mbdrv info"
"$mbdrv" info
echo
echo "\$ mbdrv --settings $settings config init"
"$mbdrv" --settings "$settings" config init
echo
echo "\$ mbdrv --settings $settings config dump"
"$mbdrv" --settings "$settings" config dump
