#!/bin/sh
# Installs the build into a temporary prefix, builds a tiny host against the installed files
# with pkg-config, runs it, and runs the installed mbdrv.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER "EXTRA_CFLAGS"
set -eu
build=$1
source=$2
cc=$3
extra=${4:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name modbusdrv.pc | head -n 1)")
test -f "$pcdir/modbusdrv.pc"
test -f "$prefix/include/hv.h"
test -f "$prefix/include/zolan/zolan.h"
test -x "$prefix/bin/mbdrv"
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs modbusdrv)
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir modbusdrv)
# shellcheck disable=SC2086
"$cc" $extra -o "$prefix/tiny_host" "$source/tests/install/tiny_host.c" $flags
LD_LIBRARY_PATH=$libdir "$prefix/tiny_host" | grep -q "Driver Modicon Modbus v3.0.3"
# The installed tool finds the installed driver by itself.
"$prefix/bin/mbdrv" info | grep -q "library:  $prefix"
echo "install test passed"
