#!/bin/sh
# check_pe_hardening.sh ARCH FILE...: every Windows DLL and program given
# allows ASLR (DYNAMIC_BASE) and DEP (NX_COMPAT); a 64-bit one (ARCH x64)
# also a 64-bit address space for ASLR (HIGH_ENTROPY_VA).
set -eu
arch="$1"; shift
case "$arch" in x86) objdump=i686-w64-mingw32-objdump ;; *) objdump=x86_64-w64-mingw32-objdump ;; esac
flags="DYNAMIC_BASE NX_COMPAT"
[ "$arch" = x86 ] || flags="$flags HIGH_ENTROPY_VA"
[ "$#" -gt 0 ] || { echo "check_pe_hardening: no files given" >&2; exit 1; }

fail=0
for file in "$@"; do
  header=$("$objdump" -p "$file")
  for flag in $flags; do
    printf '%s\n' "$header" | sed -n '/^DllCharacteristics/,/^[A-Z]/p' | grep -qE "^[[:space:]]+(IMAGE_DLL_CHARACTERISTICS_)?$flag$" ||
      { echo "check_pe_hardening: $file: no $flag" >&2; fail=1; }
  done
  [ "$fail" -ne 0 ] || echo "   hardened: $(basename "$file") ($flags)"
done
exit "$fail"
