#!/bin/sh
# load_soak.sh HOST SCRATCH [PAIRS]: one sorvane-host serve process takes
# PAIRS quarantine and restore pairs of small files. Every file must come
# back byte for byte, the open descriptors must not grow, resident memory
# must stay bounded and the log within its rotation. Prints the figures.
set -eu
host="$1"; scratch="$2"; pairs="${3:-10000}"
rm -rf "$scratch"; mkdir -p "$scratch/agent/globalcfg" "$scratch/www"
cd "$scratch"

i=0
while [ "$i" -lt "$pairs" ]; do
  printf '<?php echo %d; ?>\n' "$i" > "www/f$i.php"
  i=$((i + 1))
done
cp -r www www.orig
# One server command per line, a quarantine and then a restore per file.
(cd www && md5sum -- *.php) | while read -r md5 name; do
  path="$scratch/www/$name"
  printf '{"to":"server","doc":{"optype":"quara_file","cmd_idx":"q","checksum":"%s","webshell_path":"%s"}}\n' "$md5" "$path"
  printf '{"to":"server","doc":{"optype":"restore_file","cmd_idx":"r","checksum":"%s","webshell_path":"%s"}}\n' "$md5" "$path"
done > input.jsonl

"$host" --agent-dir "$scratch/agent" serve < input.jsonl > out.txt 2> err.txt &
pid=$!
# The first second is start-up (database, log): the baseline is taken
# after it.
fd_first=""; fd_last=0; fd_max=0; rss_max=0; samples=0
while kill -0 "$pid" 2>/dev/null; do
  fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l) || fds=0
  rss=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || rss=0
  if [ "$fds" -gt 0 ]; then
    samples=$((samples + 1))
    [ -z "$fd_first" ] && [ "$samples" -ge 5 ] && fd_first=$fds
    fd_last=$fds
    [ "$fds" -gt "$fd_max" ] && fd_max=$fds
  fi
  [ -n "$rss" ] && [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  sleep 0.2
done
wait "$pid" || { echo "serve failed: $(cat err.txt)" >&2; exit 1; }

ok=$(grep -c '"iresult":1,' out.txt || true)
[ "$ok" -eq $((2 * pairs)) ] || { echo "only $ok of $((2 * pairs)) replies succeeded" >&2; exit 1; }
diff -r www.orig www >/dev/null || { echo "files differ after the round trips" >&2; exit 1; }
log_bytes=$(du -cb agent/log | tail -n 1 | cut -f1)
limit_kib=32768
[ "$rss_max" -lt "$limit_kib" ] || { echo "peak resident memory $rss_max KiB" >&2; exit 1; }
fd_first=${fd_first:-$fd_last}
# A sample may fall inside one restore, which holds its folder, the store
# folder, the stored copy, the staging file and a look at the old file; a
# leak over thousands of pairs would show as far more.
[ "$((fd_last - fd_first))" -le 5 ] || { echo "descriptors grew from $fd_first to $fd_last" >&2; exit 1; }
[ "$log_bytes" -le $((17 * 1024 * 1024)) ] || { echo "log holds $log_bytes bytes" >&2; exit 1; }
echo "pairs=$pairs peak_rss_kib=$rss_max fds_first=$fd_first fds_last=$fd_last fds_max=$fd_max log_bytes=$log_bytes"
cd /; rm -rf "$scratch"
