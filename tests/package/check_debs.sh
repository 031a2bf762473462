#!/bin/sh
# check_debs.sh PACKAGES SCRATCH: checks the two .debs in PACKAGES as an
# administrator and an agent developer would meet them, leaving them
# unpacked in SCRATCH/root for the caller's further checks:
#   - lintian finds no error (but the maintainer's address, which is no real
#     mail host until the project has one) and none of its hardening tags;
#   - every program and library is built hardened (check_hardening.sh);
#   - both unpack into SCRATCH/root, the agent under opt/sorvane, nothing in
#     usr/lib, usr/bin/sorvane-host a link to the program;
#   - the unpacked host, run without --agent-dir, once from its own folder and
#     once through a link elsewhere, quarantines and restores a file with its
#     store in SCRATCH/root/opt/sorvane/globalcfg (made 0700), and strace
#     shows that it changed nothing outside SCRATCH/root;
#   - a find_package(Sorvane) consumer builds against the unpacked packages;
#   - the package's postrm keeps a store that holds quarantined files.
set -eu
packages="$1"; scratch="$2"
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "check_debs: $*" >&2; exit 1; }

runtime=$(ls "$packages"/sorvane_*.deb)
dev=$(ls "$packages"/sorvane-dev_*.deb)
rm -rf "$scratch"
mkdir -p "$scratch"
root="$scratch/root"

echo "-- lintian $(basename "$runtime") $(basename "$dev")"
lint=$(lintian --display-info --tag-display-limit 0 "$runtime" "$dev" 2>&1) || true
printf '%s\n' "$lint" | sed 's/^/   /'
if printf '%s\n' "$lint" | grep '^E:' | grep -qv ' bogus-mail-host'; then
  fail "lintian reports errors"
fi
if printf '%s\n' "$lint" | grep -q ' hardening-'; then
  fail "lintian finds binaries that are not hardened"
fi

echo "-- unpacking both into $root"
mkdir "$root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
[ ! -e "$root/usr/lib" ] || fail "the packages install into /usr/lib: $(find "$root/usr/lib" | head -n 5)"
host=$(ls "$root"/opt/sorvane/bin/*/sorvane-host)
link=$(readlink "$root/usr/bin/sorvane-host")
[ "$root$link" = "$host" ] || fail "usr/bin/sorvane-host points at $link, not at the program"

echo "-- the hardening of every packaged program and library"
sh "$here/check_hardening.sh" $(find "$root/opt/sorvane" -type f \( -name '*.so*' -o -perm -u+x \) | sort) ||
  fail "binaries that are not hardened"

# The file a web server's user left, in a folder of the scratch root.
www="$root/srv/www"
mkdir -p "$www"
shell="$www/shell.php"
printf '<?php eval($_POST["c"]); ?>\n' >"$shell"
chmod 640 "$shell"
md5=$(md5sum "$shell" | cut -d' ' -f1)
store="$root/opt/sorvane/globalcfg"

mkdir "$scratch/trace"
CHANGES=creat,open,openat,openat2,mkdir,mkdirat,mknod,mknodat,rmdir,unlink,unlinkat,rename,renameat,renameat2
CHANGES=$CHANGES,link,linkat,symlink,symlinkat,chmod,fchmod,fchmodat,chown,fchown,lchown,fchownat,truncate,ftruncate
CHANGES=$CHANGES,utime,utimes,utimensat,futimesat,setxattr,lsetxattr,fsetxattr,removexattr,lremovexattr,fremovexattr
CHANGES=$CHANGES,fallocate
# traced NAME PROGRAM ARG...: runs the program from the scratch root with
# no library path of the build, every change of an entry logged.
traced() {
  name="$1"; shift
  (cd "$root" && env -u LD_LIBRARY_PATH strace -ff -y -qq -o "$scratch/trace/$name" -e trace="$CHANGES" "$@")
}

echo "-- quarantine by the host in its own folder, no --agent-dir"
traced quarantine "$host" quarantine "$shell" "$md5" >"$scratch/out" ||
  fail "quarantine failed: $(cat "$scratch/out")"
[ ! -e "$shell" ] || fail "the file is still there after its quarantine"
[ -f "$store/vestradb/webshell.db" ] || fail "no store in $store"
[ "$(stat -c %a "$store")" = 700 ] || fail "the store is $(stat -c %a "$store"), not 0700"
env -u LD_LIBRARY_PATH "$host" list >"$scratch/out" 2>&1
grep -q "shell.php" "$scratch/out" || fail "the record is not listed: $(cat "$scratch/out")"

# A link elsewhere, as /usr/bin/sorvane-host is: the agent folder is found
# from the program's real place, so two levels above the link must stay
# untouched (the trace would show it outside the root).
mkdir -p "$scratch/elsewhere/bin/x64"
ln -s "$host" "$scratch/elsewhere/bin/x64/sorvane-host"
echo "-- restore through a link outside the agent, no --agent-dir"
traced restore "$scratch/elsewhere/bin/x64/sorvane-host" restore "$shell" "$md5" >"$scratch/out" ||
  fail "restore failed: $(cat "$scratch/out")"
[ "$(md5sum "$shell" | cut -d' ' -f1)" = "$md5" ] || fail "the restored file differs"
[ "$(stat -c %a "$shell")" = 640 ] || fail "the restored file is $(stat -c %a "$shell"), not 0640"
[ ! -e "$scratch/elsewhere/globalcfg" ] || fail "the link's folder got a store"
env -u LD_LIBRARY_PATH "$host" list >"$scratch/out" 2>&1
grep -q "no quarantine records" "$scratch/out" || fail "a record is left: $(cat "$scratch/out")"

echo "-- what the two runs changed"
python3 "$here/writes_outside.py" "$root" "$scratch"/trace/quarantine.* "$scratch"/trace/restore.*
# The same look at a run told to use an agent folder outside the root must
# find its writes, or the look above proves nothing.
traced outside "$host" --agent-dir "$scratch/outside" cleanup >/dev/null 2>&1 || true
if python3 "$here/writes_outside.py" "$root" "$scratch"/trace/outside.* >"$scratch/out"; then
  fail "the trace of a run with its store outside the root shows nothing outside"
fi
echo "   (a run with --agent-dir outside the root: $(grep -c '^written outside' "$scratch/out") changes outside, as it should)"

echo "-- a find_package(Sorvane) consumer against the unpacked packages"
sh "$here/package_test.sh" --root "$root" "$scratch/consumer" cmake Ninja

echo "-- the package's removal scripts"
sh "$here/check_postrm.sh" "$runtime" "$scratch/postrm"

echo "-- the packages are sound"
