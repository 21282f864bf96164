#!/bin/sh
# Instructions per call of the value library's element accessors: callgrind counts a run of
# R rounds and one of 2R rounds, and the difference is divided by the calls it adds (R * 125,
# or R for a scalar), so that start-up and set-up drop out. Each figure is the accessor's own
# (inclusive) count, "loop" the whole run's, which adds the benchmark's loop around the call
# and the jump through the procedure linkage table.
#   bench/hv_setter_bench.sh <path to hv_setter_bench> [accessor ...]
set -eu
bench=$1
shift
[ $# -gt 0 ] || set -- setU16 setI16 setU8 setI8 setU32 setI32 setR32 setR64 setTime \
    getU16 getI16 getU8 getI8 getU32 getI32 getR32 getR64 getTime
rounds=100
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Prints "<whole run> <inside the accessor>": the second run collects only while the accessor
# runs (what it calls included).
count() {
    valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bench" "$1" "$2" "$3" >/dev/null 2>"$tmp/err"
    total=$(sed -n 's/^summary: *//p' "$tmp/out")
    valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --toggle-collect="$4" "$bench" "$1" "$2" "$3" \
        >/dev/null 2>"$tmp/err"
    echo "$total $(sed -n 's/^summary: *//p' "$tmp/out")"
}
printf '%-8s %8s %8s %8s %8s %8s %8s\n' accessor typed loop values loop scalar loop
for accessor in "$@"; do
    case $accessor in
    set*) function=hvSetElem${accessor#set} ;;
    get*) function=hvGetElem${accessor#get} ;;
    esac
    line=$(printf '%-8s' "$accessor")
    for kind in typed values scalar; do
        calls=$rounds
        [ "$kind" = scalar ] || calls=$((rounds * 125))
        one=$(count "$accessor" "$kind" $rounds "$function")
        two=$(count "$accessor" "$kind" $((rounds * 2)) "$function")
        line="$line $(echo "$one $two" | awk -v n="$calls" '{ printf "%8.1f %8.1f", ($4 - $2) / n, ($3 - $1) / n }')"
    done
    echo "$line"
done
