#!/bin/sh
# check_postrm.sh DEB SCRATCH: runs the package's postrm, moved from
# /opt/sorvane to a scratch agent folder, on the stores a removal or a purge
# may find, and checks what it keeps and what it says.
set -eu
deb="$1"; scratch="$2"

fail() { echo "check_postrm: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
dpkg-deb -e "$deb" "$scratch/control"
agent="$scratch/agent"
sed "s|^agent=/opt/sorvane\$|agent=$agent|" "$scratch/control/postrm" >"$scratch/postrm"
grep -q "^agent=$agent\$" "$scratch/postrm" || fail "the postrm names no agent folder to move"

# make_store KIND: a store as the module leaves it, its copy folders
# holding one copy (KIND quarantine or quara_hex) or none (KIND empty).
make_store() {
  rm -rf "$agent"
  mkdir -p "$agent/globalcfg/vestradb" "$agent/globalcfg/quarantine" "$agent/globalcfg/quara_hex" "$agent/log"
  chmod 700 "$agent/globalcfg"
  echo records >"$agent/globalcfg/vestradb/webshell.db"
  echo list >"$agent/globalcfg/whitelist.db"
  echo "a line" >"$agent/log/sorvane.log"
  case "$1" in
    quarantine) echo copy >"$agent/globalcfg/quarantine/Zq3f9" ;;
    quara_hex) echo copy >"$agent/globalcfg/quara_hex/0cc175b9c0f1b6a831c399e269772661" ;;
  esac
}

# ACTION STORE   KEPT  what postrm is run with, the store it finds, and
# whether the store and the log are there afterwards
while read -r action kind kept; do
  make_store "$kind"
  out=$(sh "$scratch/postrm" "$action") || fail "postrm $action with $kind failed"
  if [ "$kept" = yes ]; then
    [ -f "$agent/globalcfg/vestradb/webshell.db" ] && [ -f "$agent/log/sorvane.log" ] ||
      fail "postrm $action removed a store holding $kind"
    case "$out" in *"kept the quarantine store $agent/globalcfg"*) ;; *)
      fail "postrm $action with $kind did not say it kept the store: $out" ;;
    esac
    if [ "$kind" != empty ]; then
      [ -n "$(ls "$agent/globalcfg/$kind")" ] || fail "postrm $action removed the copy in $kind"
    fi
    # The program is gone after a purge: the way back is to reinstall it.
    if [ "$action" = purge ]; then
      case "$out" in *"reinstall the package"*) ;; *) fail "postrm purge does not say how to restore: $out" ;; esac
    fi
  else
    [ ! -e "$agent" ] || fail "postrm $action left $(find "$agent" | head -n 5)"
  fi
  if [ "$kind" = empty ]; then what="no copy"; else what="a copy in $kind"; fi
  echo "   postrm $action, a store with $what: $( [ "$kept" = yes ] && echo kept || echo removed)"
done <<EOF
remove quarantine yes
remove empty yes
purge quarantine yes
purge quara_hex yes
purge empty no
EOF

# A link in the store's place is no store the program made: kept as it is.
rm -rf "$agent"
mkdir -p "$agent" "$scratch/target"
echo keep >"$scratch/target/file"
ln -s "$scratch/target" "$agent/globalcfg"
sh "$scratch/postrm" purge >/dev/null
[ -L "$agent/globalcfg" ] && [ -f "$scratch/target/file" ] || fail "postrm purge followed a link in the store's place"
echo "   postrm purge, a link in the store's place: kept"

# Nothing installed at all: a purge has nothing to say and succeeds.
rm -rf "$agent"
out=$(sh "$scratch/postrm" purge) || fail "postrm purge without a store failed"
[ -z "$out" ] || fail "postrm purge without a store said: $out"
rm -rf "$scratch"
