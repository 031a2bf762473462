#!/bin/sh
# check_schema.sh SCRATCH_DIR MAKE_STORE [EMULATOR]: the database that the
# module writes opens in the sqlite3 tool with exactly the module's schema.
set -eu
scratch="$1"; shift
rm -rf "$scratch"; mkdir -p "$scratch"
"$@" "$scratch/agent"
actual=$(sqlite3 "$scratch/agent/globalcfg/vestradb/webshell.db" .schema)
expected='CREATE TABLE webshell_md5file(showpath NVARCHAR, checksum CHAR(32),srcpath NVARCHAR);
CREATE TABLE webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,quar_file NVARCHAR,permission NVARCHAR,quara_type int);
CREATE INDEX webshell_quarantine_path_md5 on webshell_quarantine(srcpath, checksum);
CREATE INDEX webshell_quarantine_quar_file on webshell_quarantine(quar_file, quara_type);
CREATE INDEX webshell_quarantine_time on webshell_quarantine(quaratine_time);
CREATE TABLE sorvane_holding(parent NVARCHAR, hold NVARCHAR, name NVARCHAR, srcpath NVARCHAR,checksum CHAR(32), quar_file NVARCHAR, quara_type int, device int, inode int, permission NVARCHAR);
CREATE TABLE sorvane_fleet(msgid NVARCHAR primary key, seq int not null, replies BLOB,at int not null, acked int not null default 0);
CREATE INDEX sorvane_fleet_at on sorvane_fleet(at);'
rm -rf "$scratch"
if [ "$actual" != "$expected" ]; then
  printf 'schema differs:\n%s\n' "$actual" >&2
  exit 1
fi
echo "schema ok"
