#!/bin/sh
# package_test.sh BUILD_DIR SCRATCH CMAKE GENERATOR [TOOLCHAIN [EMULATOR]]:
# installs the build into a scratch prefix, builds the consumer against the
# installed package alone and runs it.
set -eu
build="$1"; scratch="$2"; cmake="$3"; generator="$4"
toolchain="${5:-}"; emulator="${6:-}"
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null

if [ -n "$toolchain" ]; then
  # A cross build searches packages below its target root only; the config
  # is named directly.
  "$cmake" -S "$here/consumer" -B "$scratch/consumer" -G "$generator" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSorvane_DIR="$scratch/prefix/lib/cmake/Sorvane" >/dev/null
else
  "$cmake" -S "$here/consumer" -B "$scratch/consumer" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
fi
"$cmake" --build "$scratch/consumer" >/dev/null

program=$(ls "$scratch/consumer/agent/bin/x64/"consumer* | head -n 1)
if [ -n "$emulator" ]; then
  out=$("$emulator" "$program")
else
  out=$("$program")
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
