#!/usr/bin/env bash
# The resident mode without Apache: the responder loop against Debian's
# libfcgi, and the page-view programs over a million requests each.
#
#   bench/resident.sh [--quick] [--keep]
#
# Builds the release (static) programs in build-perf-rel/ (BUILD_DIR to
# change it) and prints one table:
#   responder   the trivial responder on the programs' own loop
#               (common/resident.h) and on libfcgi (linked statically), each
#               behind the pool with one copy and loaded over its socket the
#               way mod_proxy_fcgi does (bench_fcgi_load: a connection per
#               request): requests/s and p50/p99 at 1 and 8 connections, the
#               two taking turns in a random order for ROUNDS rounds (3);
#               instructions per request (callgrind over 10 000 requests,
#               the start subtracted) and system calls per request (strace);
#   memory      zepra, vitrine, pictor and redirect, each resident behind
#               the pool with one copy on a site of 500 accounts: resident
#               memory (VmRSS) after 1 000 requests and after REQUESTS
#               (1 000 000), and the descriptors the copy holds before its
#               first request and after the last.
# --quick runs 20 000 requests and short rounds, so that the command keeps
# working. --keep leaves the work directory in place.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf-rel}
. "$repo/bench/lib.sh"
bench_options "$@"
for tool in cmake valgrind strace; do
  command -v "$tool" >/dev/null || { echo "resident.sh: $tool is missing (.ci/run installs it)" >&2; exit 1; }
done
if [ $quick = 1 ]; then
  REQUESTS=${REQUESTS:-20000} ROUNDS=${ROUNDS:-1} SECONDS_EACH=${SECONDS_EACH:-1}
else
  REQUESTS=${REQUESTS:-1000000} ROUNDS=${ROUNDS:-3} SECONDS_EACH=${SECONDS_EACH:-3}
fi

echo "== building the release programs in $build" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target zepra vitrine pictor redirect resident-pool bench_make_site \
  bench_fcgi_hello bench_fcgi_hello_libfcgi bench_fcgi_load >/dev/null 2>&1

work=$(mktemp -d "${TMPDIR:-/tmp}/residentbench-XXXXXX")
chmod 755 "$work"
pools=()
cleanup() {
  local pid
  for pid in ${pools[@]+"${pools[@]}"}; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ $keep = 0 ]; then rm -rf "$work"; else echo "work directory kept: $work" >&2; fi
}
trap cleanup EXIT
rows=$work/rows.tsv
: >"$rows"
pool=$build/resident/resident-pool
load=$build/bench/bench_fcgi_load

# start_pool DIR PROGRAM...: one copy of each program behind DIR/<name>.sock;
# sets pool_pid.
start_pool() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$pool" --copies 1 "$dir" "$@" >"$dir/pool.out" 2>&1 &
  pool_pid=$!
  pools+=("$pool_pid")
  local p
  for p in "$@"; do
    p=${p##*/}
    for _ in $(seq 200); do [ -S "$dir/${p%.exe}.sock" ] && break; sleep 0.02; done
  done
  sleep 0.2
}
# The copy of PROGRAM that the pool POOL_PID started.
copy_of() {
  local child
  for child in $(cat "/proc/$1/task/$1/children"); do
    [ "$(readlink "/proc/$child/exe")" = "$(readlink -f "$2")" ] && { echo "$child"; return; }
  done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
descriptors() { ls -l "/proc/$1/fd" | awk 'NR > 1 { print $9, $11 }' | sort | tr '\n' ';'; }

# ---------------------------------------------------------------------------
echo "== responder: the programs' loop against libfcgi" >&2
mkdir -p "$work/hello"
cp "$build/bench/bench_fcgi_hello" "$work/hello/own.exe"
cp "$build/bench/bench_fcgi_hello_libfcgi" "$work/hello/libfcgi.exe"
start_pool "$work/hello/sockets" "$work/hello/own.exe" "$work/hello/libfcgi.exe"
declare -A sum_rps sum_p50 sum_p99 instr calls
for ((r = 0; r < ROUNDS; r++)); do
  mapfile -t order < <(printf '%s\n' own:1 libfcgi:1 own:8 libfcgi:8 | shuf)
  for job in "${order[@]}"; do
    read -r _ rps p50 p99 _ < <("$load" "$work/hello/sockets/${job%%:*}.sock" "${job##*:}" "$SECONDS_EACH" \
      QUERY_STRING= DOCUMENT_URI=/index.shtml)
    sum_rps[$job]=$(awk -v a="${sum_rps[$job]:-0}" -v b="$rps" 'BEGIN { print a + b }')
    sum_p50[$job]=$(awk -v a="${sum_p50[$job]:-0}" -v b="$p50" 'BEGIN { print a + b }')
    sum_p99[$job]=$(awk -v a="${sum_p99[$job]:-0}" -v b="$p99" 'BEGIN { print a + b }')
  done
done
kill -TERM "$pool_pid"; wait "$pool_pid" 2>/dev/null || true

# Instructions and system calls per request of one responder on its own
# socket: callgrind (strace) over N requests, less the same over none.
per_request() {
  local tool=$1 program=$2 n=$3
  local out=$work/hello/$tool.$n
  python3 - "$tool" "$program" "$out" "$work/hello/one.sock" <<'PY' &
import os, socket, subprocess, sys
tool, program, out, path = sys.argv[1:5]
try: os.unlink(path)
except FileNotFoundError: pass
s = socket.socket(socket.AF_UNIX); s.bind(path); s.listen(128)
cmd = ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out + '.cg', program] if tool == 'callgrind' \
    else ['strace', '-f', '-c', '-o', out + '.st', program]
p = subprocess.Popen(cmd, stdin=s.fileno(), stderr=open(out + '.log', 'w'))
open(out + '.pid', 'w').write(str(p.pid))
p.wait()
PY
  local runner=$!
  for _ in $(seq 200); do [ -S "$work/hello/one.sock" ] && [ -s "$out.pid" ] && break; sleep 0.05; done
  sleep 1
  [ "$n" = 0 ] || "$load" "$work/hello/one.sock" 1 "x$n" >/dev/null
  # The responder itself (under valgrind the process is valgrind's; strace's
  # child is the responder) stops on SIGTERM.
  local target
  target=$(cat "$out.pid")
  [ "$tool" = strace ] && target=$(cat "/proc/$target/task/$target/children" | awk '{ print $1 }')
  kill -TERM "$target"
  wait "$runner" 2>/dev/null || true
  if [ "$tool" = callgrind ]; then sed -n 's/.*Collected : *//p' "$out.log"
  else awk '$NF == "total" { print $(NF - 2) }' "$out.st"; fi
}
for kind in own libfcgi; do
  i0=$(per_request callgrind "$work/hello/$kind.exe" 0)
  i1=$(per_request callgrind "$work/hello/$kind.exe" 10000)
  s0=$(per_request strace "$work/hello/$kind.exe" 0)
  s1=$(per_request strace "$work/hello/$kind.exe" 1000)
  instr[$kind]=$(awk -v a="$i1" -v b="$i0" 'BEGIN { printf "%.0f", (a - b) / 10000 }')
  calls[$kind]=$(awk -v a="$s1" -v b="$s0" 'BEGIN { printf "%.1f", (a - b) / 1000 }')
done
for c in 1 8; do
  for kind in own libfcgi; do
    job=$kind:$c
    what=$([ $kind = own ] && echo "the programs' own loop (common/resident.h)" || echo "libfcgi (libfcgi-dev, static)")
    row responder "trivial responder on $what, $c conn" \
      "$(awk -v a="${sum_rps[$job]}" -v p="${sum_p50[$job]}" -v q="${sum_p99[$job]}" -v n="$ROUNDS" \
        'BEGIN { printf "%.0f req/s, p50 %.3f ms, p99 %.3f ms", a / n, p / n, q / n }')" \
      "${instr[$kind]} instr/request, ${calls[$kind]} system calls/request" \
      "$(awk -v a="${sum_rps[$job]}" -v b="${sum_rps[libfcgi:$c]}" 'BEGIN { printf "%.2fx req/s of libfcgi", a / b }')" ""
  done
done

# ---------------------------------------------------------------------------
echo "== memory: the page-view programs over $REQUESTS requests each" >&2
site=$work/site
mkdir -p "$site/cgi-bin" "$site/data" "$site/banners"
cp "$build"/cgi-bin/{zepra,vitrine,pictor,redirect}.exe "$site/cgi-bin/"
head -c 2048 /dev/zero | tr '\0' 'G' >"$site/banners/banner.gif"
printf '%s\n' "$site/data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
  "$site/banners/" /cgi-bin/ 2 "Content-type:  text/html" >"$site/cgi-bin/global.dat"
"$build/bench/bench_make_site" "$site/data/" accounts=500 group_lines=1000 days=30 open=500
start_pool "$site/sockets" "$site"/cgi-bin/{zepra,vitrine,pictor,redirect}.exe
declare -A request_of=(
  [zepra]="DOCUMENT_URI=/sports/index.shtml QUERY_STRING="
  [vitrine]="QUERY_STRING=group=sports"
  [pictor]="PATH_INFO=/17 QUERY_STRING=AD=acct250"
  [redirect]="PATH_INFO=/17 QUERY_STRING=AD=acct250"
)
for program in zepra vitrine pictor redirect; do
  copy=$(copy_of "$pool_pid" "$site/cgi-bin/$program.exe")
  before=$(descriptors "$copy")
  # shellcheck disable=SC2086
  "$load" "$site/sockets/$program.sock" 1 x1000 ${request_of[$program]} >/dev/null
  rss_1000=$(rss_kb "$copy")
  # shellcheck disable=SC2086
  read -r done_n rps _ _ failures < <("$load" "$site/sockets/$program.sock" 4 "x$((REQUESTS - 1000))" \
    ${request_of[$program]})
  rss_all=$(rss_kb "$copy")
  sleep 0.2
  after=$(descriptors "$copy")
  still=$(copy_of "$pool_pid" "$site/cgi-bin/$program.exe")
  growth=$(awk -v a="$rss_all" -v b="$rss_1000" 'BEGIN { printf "%.3f", a / b }')
  verdict="within 10 %: $(awk -v g="$growth" 'BEGIN { print (g <= 1.1 ? "met" : "MISSED") }')"
  verdict+="; no descriptor left open: $([ "$before" = "$after" ] && echo met || echo MISSED)"
  [ "$still" = "$copy" ] || verdict+="; the copy was started again: MISSED"
  [ "$failures" = 0 ] || verdict+="; $failures requests failed"
  row memory "$program, resident: $REQUESTS requests ($rps req/s at 4 connections)" \
    "VmRSS ${rss_1000} KB after 1 000, ${rss_all} KB after $REQUESTS" \
    "descriptors before: ${before%;}; after: ${after%;}" "${growth}x" "$verdict"
done

results_table part case figures against ratio target
