#!/bin/sh
# check_hardening.sh FILE...: every ELF program and library given is built
# hardened, as a program run as root among folders others can write should
# be:
#   - a program is position independent (PIE), so that ASLR moves it;
#   - relocations are read-only after start (RELRO) and bound at once (BIND_NOW);
#   - the stack is not executable;
#   - every object in it was compiled with -fstack-protector-strong (the
#     switches each object recorded, .GCC.command.line);
#   - hardening-check (devscripts) finds fortified libc calls, or none that
#     fortify could protect: memcpy, memmove and memset with sizes known
#     only at run time stay plain under _FORTIFY_SOURCE, so they alone do
#     not fail a library.
set -eu

fail=0
bad() { echo "check_hardening: $1: $2" >&2; fail=1; }

command -v hardening-check >/dev/null || { echo "check_hardening: hardening-check (devscripts) is not installed" >&2; exit 1; }
[ "$#" -gt 0 ] || { echo "check_hardening: no files given" >&2; exit 1; }

for file in "$@"; do
  header=$(readelf -h "$file" 2>/dev/null) || { bad "$file" "not an ELF file"; continue; }
  report=$(hardening-check --verbose "$file" 2>&1) || true
  case "$header" in
    *"Position-Independent Executable"*|*"EXEC (Executable"*)
      printf '%s\n' "$report" | grep -q 'Position Independent Executable: yes' || bad "$file" "not a position-independent program" ;;
  esac
  printf '%s\n' "$report" | grep -q 'Read-only relocations: yes' || bad "$file" "no RELRO"
  printf '%s\n' "$report" | grep -q 'Immediate binding: yes' || bad "$file" "no BIND_NOW"
  readelf -lW "$file" | grep 'GNU_STACK' | grep -q 'RW ' || bad "$file" "no non-executable stack"
  switches=$(readelf -p .GCC.command.line "$file" 2>/dev/null | grep '^ *\[' || true)
  if [ -z "$switches" ]; then
    bad "$file" "records no compiler switches: its stack protector cannot be seen"
  elif printf '%s\n' "$switches" | grep -v -- '-fstack-protector-strong' | grep -q .; then
    bad "$file" "objects compiled without -fstack-protector-strong: $(printf '%s\n' "$switches" | grep -v -- '-fstack-protector-strong' | head -n 2)"
  fi
  fortify=$(printf '%s\n' "$report" | grep 'Fortify Source functions:')
  case "$fortify" in
    *": yes"*|*"unknown, no protectable libc functions used"*) ;;
    *"only unprotected functions found"*)
      plain=$(printf '%s\n' "$report" | sed -n 's/^[[:space:]]*unprotected: //p' | grep -vxE 'memcpy|memmove|memset' || true)
      [ -z "$plain" ] || bad "$file" "unfortified calls: $(echo $plain)" ;;
    *) bad "$file" "$fortify" ;;
  esac
  [ "$fail" -ne 0 ] || echo "   hardened: $(basename "$file")"
done
exit "$fail"
