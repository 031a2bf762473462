#!/bin/sh
# check_zip.sh ZIP ARCH SCRATCH: unpacks a Windows package into SCRATCH and
# checks that its top folder is the agent (bin/ARCH holding the program and
# the DLLs) and that the host, run from there under Wine without
# --agent-dir, quarantines and restores a file with its store in that folder
# and nowhere else, and that every DLL and program in it allows ASLR and
# DEP (check_pe_hardening.sh). Needs a running Wine (WINEPREFIX set). The package is
# left unpacked in SCRATCH/unpacked for the caller's further checks.
set -eu
zip="$1"; arch="$2"; scratch="$3"

fail() { echo "check_zip: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$scratch/unpacked"
agent=$(ls -d "$scratch/unpacked"/*)
[ "$(echo "$agent" | wc -l)" -eq 1 ] || fail "the ZIP has more than one top folder"
host="$agent/bin/$arch/sorvane-host.exe"
[ -f "$host" ] || fail "no bin/$arch/sorvane-host.exe in the ZIP: $(cd "$agent" && find . -name '*.exe')"
for dll in oruUtil ModuleCommon vestraNetWork Sorvane; do
  [ -f "$agent/bin/$arch/$dll.dll" ] || fail "no bin/$arch/$dll.dll beside the program"
done
echo "-- the hardening of every DLL and program"
sh "$(dirname "$0")/check_pe_hardening.sh" "$arch" "$agent/bin/$arch/"*.dll "$agent/bin/$arch/"*.exe ||
  fail "binaries that are not hardened"

mkdir -p "$scratch/www"
shell="$scratch/www/shell.php"
printf '<?php eval($_POST["c"]); ?>\n' >"$shell"
md5=$(md5sum "$shell" | cut -d' ' -f1)
winshell=$(winepath -w "$shell")

host_run() { wine "$host" "$@" </dev/null 2>&1 | tr -d '\r'; }
echo "-- quarantine and restore by the unpacked host, no --agent-dir"
out=$(host_run quarantine "$winshell" "$md5")
case "$out" in *'"quara_file ok"'*) ;; *) fail "quarantine failed: $out" ;; esac
[ ! -e "$shell" ] || fail "the file is still there after its quarantine"
[ -f "$agent/globalcfg/vestradb/webshell.db" ] || fail "no store in the unpacked folder: $out"
out=$(host_run restore "$winshell" "$md5")
case "$out" in *'"iresult":1'*) ;; *) fail "restore failed: $out" ;; esac
[ "$(md5sum "$shell" | cut -d' ' -f1)" = "$md5" ] || fail "the restored file differs"
stores=$(find "$scratch" -name globalcfg)
[ "$stores" = "$agent/globalcfg" ] || fail "stores other than the agent's: $stores"
echo "-- the store is $agent/globalcfg, and there is no other"
