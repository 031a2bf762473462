#!/bin/sh
# package_test.sh (BUILD_DIR | --root ROOT) SCRATCH CMAKE GENERATOR [TOOLCHAIN [EMULATOR]]:
# builds the consumer against an installed package alone and runs it. With
# BUILD_DIR the build is installed into a scratch prefix first; with --root,
# ROOT holds the unpacked .debs (the agent in ROOT/opt/sorvane), found as
# find_package finds an installed package, with no hint of where.
set -eu
if [ "$1" = "--root" ]; then
  build=""; root="$2"; shift 2
else
  build="$1"; root=""; shift
fi
scratch="$1"; cmake="$2"; generator="$3"
toolchain="${4:-}"; emulator="${5:-}"
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
if [ -n "$build" ]; then
  root="$scratch/prefix"
  "$cmake" --install "$build" --prefix "$root" >/dev/null
fi

if [ -n "$toolchain" ]; then
  # A cross build searches packages below its target root only; the config
  # is named directly.
  "$cmake" -S "$here/consumer" -B "$scratch/consumer" -G "$generator" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSorvane_DIR="$root/lib/cmake/Sorvane" >/dev/null
else
  # The system's own search, re-rooted: the package is found in opt/.
  "$cmake" -S "$here/consumer" -B "$scratch/consumer" -G "$generator" \
    -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY >/dev/null
fi
"$cmake" --build "$scratch/consumer" >/dev/null

program=$(ls "$scratch/consumer/agent/bin/x64/"consumer* | head -n 1)
if [ -n "$emulator" ]; then
  out=$("$emulator" "$program")
else
  out=$(env -u LD_LIBRARY_PATH "$program")
fi
out=$(printf '%s' "$out" | tr -d '\r')
expected=$(printf 'T_MSG_CMD_RSP\t{"cmd_idx":"77","iresult":1,"sresult":"restore_file record not found"}')
if [ "$out" != "$expected" ]; then
  printf 'the consumer printed:\n%s\n' "$out" >&2
  exit 1
fi
test -f "$scratch/consumer/agent/globalcfg/vestradb/webshell.db"
rm -rf "$scratch"
echo "installed package ok"
