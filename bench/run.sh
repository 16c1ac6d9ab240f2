#!/usr/bin/env bash
# The system's benchmark in one command:
#
#   bench/run.sh [--quick] [--keep]
#
# Builds the release (static) programs in build-perf-rel/ (BUILD_DIR to
# change it), lays out throw-away installations under $TMPDIR, and prints
# one table. Every ratio is measured side by side in the same run, with its
# absolute figures beside it:
#   limit       the machine's own process-start rate: a static C program
#               that only prints a header, started again and again by one,
#               8 and as many spawners as there are cores. No CGI program
#               can be started faster, so every load figure is also given
#               as a share of it;
#   invocation  each program started as the web server starts it: median
#               wall time, every command of a comparison once per round, each
#               round in a random order (bench_spawn), against the
#               floor (that static C program); instructions (valgrind
#               --tool=callgrind) and peak memory (/usr/bin/time);
#   load        requests/s and p50/p99 latency (wrk) through the real Apache
#               of deploy/ on 127.0.0.1 at 1, 8 and 64 connections, kept
#               alive and closed after each request, and the same SSI page
#               through the event MPM with mod_cgid and kept-alive CGI
#               connections (the configuration before) for comparison;
#   scaling     the ad server's and the image program's cost as the group
#               file and the data directory grow, and the main table's as
#               accounts x days grow.
# --quick runs every part with small fixtures, few runs and one-second load
# runs, so that the command is kept working; its figures are rough.
# --keep leaves the work directory (printed at the end) in place.
# The table is also written to $work/results.md.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf-rel}
. "$repo/bench/lib.sh"
bench_options "$@"
for tool in cmake valgrind wrk curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (.ci/run installs it)" >&2; exit 1; }
done

# RUNS: rounds of a comparison of quick programs (each round starts every
# program once); HEAVY_RUNS: the same for the main table.
if [ $quick = 1 ]; then
  RUNS=${RUNS:-60} HEAVY_RUNS=${HEAVY_RUNS:-2} LOAD_SECONDS=${LOAD_SECONDS:-1} LOAD_ROUNDS=${LOAD_ROUNDS:-1}
  WARMUP_SECONDS=0 PREWARM_SECONDS=1 START_SECONDS=1
  GROUP_SIZES="10 1000" FILE_COUNTS="100 1000" TABLE_ACCOUNTS="100" TABLE_DAYS="30" MAIN_DAYS=30
else
  RUNS=${RUNS:-1000} HEAVY_RUNS=${HEAVY_RUNS:-10} LOAD_SECONDS=${LOAD_SECONDS:-2} LOAD_ROUNDS=${LOAD_ROUNDS:-3}
  WARMUP_SECONDS=1 PREWARM_SECONDS=3 START_SECONDS=3
  GROUP_SIZES="10 1000 10000" FILE_COUNTS="100 1000 10000 100000" TABLE_ACCOUNTS="100 1000" TABLE_DAYS="30 365"
  MAIN_DAYS=30
fi
CONNECTIONS="1 8 64"

echo "== building the release programs in $build" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target zepra vitrine pictor redirect stats halvik morrel quist setup \
  bench_floor bench_cpp_floor bench_trivial bench_make_site bench_spawn bench_day_pictor bench_day_redirect \
  bench_sign_addresses bench_fcgi_hello bench_fcgi_hello_libfcgi bench_fcgi_load resident-pool >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/sysbench-XXXXXX")
chmod 755 "$work"  # the web server's user must reach the site
declare -A apache_pids origins
cleanup() {
  local pid
  for pid in ${apache_pids[@]+"${apache_pids[@]}"}; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ $keep = 0 ]; then rm -rf "$work"; else echo "work directory kept: $work" >&2; fi
}
trap cleanup EXIT
floor=$build/bench/bench_floor
spawn=$build/bench/bench_spawn
cores=$(nproc)
rows=$work/rows.tsv
: >"$rows"
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.floor" "$floor" >/dev/null 2>"$work/callgrind.floor.log"
floor_instr=$(sed -n 's/.*Collected : *//p' "$work/callgrind.floor.log")

# row SECTION CASE VALUE REFERENCE RATIO TARGET (bench/lib.sh)

# An installation: DIR/cgi-bin (programs, global.dat), DIR/data, DIR/banners.
# install DIR [make_site arguments...]
install() {
  local dir=$1
  shift
  mkdir -p "$dir/cgi-bin" "$dir/data" "$dir/banners"
  cp "$build"/cgi-bin/*.exe "$dir/cgi-bin/"
  head -c 2048 /dev/zero | tr '\0' 'G' >"$dir/banners/banner.gif"
  printf '%s\n' "$dir/data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
    "$dir/banners/" /cgi-bin/ 2 "Content-type:  text/html" >"$dir/cgi-bin/global.dat"
  "$build/bench/bench_make_site" "$dir/data/" "$@"
  # Every installation takes the administrator's one session (admin_env).
  if [ -z "${session_data:-}" ]; then
    admin_cookie=$(bench_session "$dir/cgi-bin" benchcode) session_data=$dir/data
  else
    bench_share_session "$session_data" "$dir/data"
  fi
}

# A command's settings with every {A-B} of bench_spawn replaced by one
# number of that range, and every {line:FILE:K} by that field of the last
# line of FILE (kept for this run: a signed address counts once), for the
# single runs of callgrind and time.
one_instance() {
  local v field
  for v in "$@"; do
    while [[ $v =~ \{([0-9]+)-([0-9]+)\} ]]; do
      v=${v/"${BASH_REMATCH[0]}"/$((BASH_REMATCH[1] + RANDOM % (BASH_REMATCH[2] - BASH_REMATCH[1] + 1)))}
    done
    while [[ $v =~ \{line:([^:}]+):([0-9]+)\} ]]; do
      # Quoted, so that an "&" of the field stands for itself (bash 5.2).
      field=$(tail -1 "${BASH_REMATCH[1]}" | cut -f"${BASH_REMATCH[2]}")
      v=${v/"${BASH_REMATCH[0]}"/"$field"}
    done
    printf '%s\n' "$v"
  done
}

# compare DIR RUNS OUT + NAME PROGRAM [VAR=value...] + NAME ...
# Runs the commands side by side in DIR/cgi-bin, each round in a random
# order (bench_spawn), with the CGI environment of a request (nothing else
# inherited), the floor first in the list; then callgrind and time once
# each. PROGRAM is a program of DIR/cgi-bin (without .exe) or a path. OUT
# gets one line per command: name, median ms, median of the per-round
# ratios to the floor, instructions, peak KB, and the first and third
# quartile of the per-round ratios.
compare() {
  local dir=$1 runs=$2 out=$3
  shift 3
  local args=() names=() progs=() settings=() name prog exe
  while [ $# -gt 0 ]; do
    [ "$1" = + ] || { echo "compare: expected +, got $1" >&2; return 1; }
    name=$2 prog=$3
    shift 3
    exe=$prog
    [ -x "$dir/cgi-bin/$prog.exe" ] && exe=./$prog.exe
    args+=(+ "$name" "$exe")
    local mine=()
    while [ $# -gt 0 ] && [ "$1" != + ]; do mine+=("$1"); args+=("$1"); shift; done
    names+=("$name") progs+=("$exe") settings+=("$(printf '%s\037' "${mine[@]}")")
  done
  (cd "$dir/cgi-bin" && env -i PATH="$PATH" "$spawn" compare "$runs" $((runs / 10 + 1)) "${args[@]}") >"$out.wall"
  : >"$out"
  local i
  for i in "${!names[@]}"; do
    if [ "${names[$i]}" = floor ]; then
      printf 'floor\t%s\t1\t%s\t-\t1\t1\n' "$(awk -F'\t' '$1 == "floor" { print $2 }' "$out.wall")" "$floor_instr" >>"$out"
      continue
    fi
    local vars=() v
    IFS=$'\037' read -r -a vars <<<"${settings[$i]}"
    mapfile -t vars < <(for v in "${vars[@]}"; do [ -n "$v" ] && one_instance "$v"; done)
    local cg=$out.${names[$i]}.callgrind
    (cd "$dir/cgi-bin" && env -i PATH="$PATH" "${vars[@]}" valgrind --tool=callgrind --callgrind-out-file="$cg" \
      "${progs[$i]}" >/dev/null 2>"$cg.log") || true
    (cd "$dir/cgi-bin" && { env -i PATH="$PATH" "${vars[@]}" /usr/bin/time -f '%M' "${progs[$i]}" >/dev/null; } \
      2>"$out.${names[$i]}.rss") || true
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${names[$i]}" \
      "$(awk -F'\t' -v n="${names[$i]}" '$1 == n { print $2 }' "$out.wall")" \
      "$(awk -F'\t' -v n="${names[$i]}" '$1 == n { print $3 }' "$out.wall")" \
      "$(sed -n 's/.*Collected : *//p' "$cg.log")" "$(tail -1 "$out.${names[$i]}.rss")" \
      "$(awk -F'\t' -v n="${names[$i]}" '$1 == n { print $4 "\t" $5 }' "$out.wall")" >>"$out"
  done
}

# Sets wall_ms wall_ratio instr rss ratio_q1 ratio_q3 from the line of NAME
# in a compare OUT, and floor_ms from its floor.
# compared OUT NAME
compared() {
  IFS=$'\t' read -r _ wall_ms wall_ratio instr rss ratio_q1 ratio_q3 < <(awk -F'\t' -v n="$2" '$1 == n' "$1")
  floor_ms=$(awk -F'\t' '$1 == "floor" { print $2 }' "$1")
}

# Side by side with the floor, in random order: wall time, instructions
# and peak memory of one request.
#   invocation DIR RUNS NAME PROGRAM [VAR=value...]
# Sets: wall_ms floor_ms wall_ratio instr rss
invocation() {
  local dir=$1 runs=$2 name=$3 program=$4
  shift 4
  local out=$work/inv.$name
  compare "$dir" "$runs" "$out" + floor "$floor" "$@" + "$name" "$program" "$@"
  compared "$out" "$name"
}

# The row of a program measured by invocation or compared.
# measured_row CASE TARGET_RATIO|-
measured_row() {
  local label=$1 target=$2 verdict=""
  if [ "$target" != - ]; then
    verdict=$(awk -v r="$wall_ratio" -v t="$target" 'BEGIN { print (r <= t ? "met" : "MISSED") }')
    verdict="<= ${target}x wall: $verdict"
  fi
  row invocation "$label" \
    "$(printf '%.3f ms, %s instr, %s KB' "$wall_ms" "$instr" "$rss")" \
    "$(printf 'floor %.3f ms, %s instr' "$floor_ms" "$floor_instr")" \
    "$(awk -v w="$wall_ratio" -v a="$ratio_q1" -v b="$ratio_q3" -v i="$instr" -v f="$floor_instr" \
      'BEGIN { printf "%.2fx wall (quartiles %.2f-%.2f), %.1fx instr", w, a, b, i / f }')" \
    "$verdict"
}

# invocation_row CASE TARGET_RATIO|- DIR RUNS NAME PROGRAM [VAR=value...]
invocation_row() {
  local label=$1 target=$2
  shift 2
  invocation "$@"
  measured_row "$label" "$target"
}

# The form of the account editor saving acct1 unchanged in substance.
account_form() {
  local begin end
  begin=$(date -d '-1 year' +%-m/%-d/%Y)
  end=$(date -d '+1 year' +%-m/%-d/%Y)
  printf 'USERNAME=acct1&PASSWORD=pw1&URL=http%%3A%%2F%%2Fexample.com%%2Facct1&BANURL=http%%3A%%2F%%2Fexample.com%%2Fbanner.gif'
  printf '&BANFILE=banner.gif&ALT=Account+1&MAXDIS=1%%2C000%%2C000&MAXCLI=&BEGMO=%s&BEGDAY=%s&BEGYR=%s' \
    "${begin%%/*}" "$(echo "$begin" | cut -d/ -f2)" "${begin##*/}"
  printf '&ENDMO=%s&ENDDAY=%s&ENDYR=%s' "${end%%/*}" "$(echo "$end" | cut -d/ -f2)" "${end##*/}"
  printf '&WIDTH=468&HEIGHT=60&TEXTUNDER=&BORDER=0&TARGET=_top&IMGSRCTAG=&HREFTAG=&ADMINNOTES=A+benchmark+account.'
}

# The group editor's form for sports with every one of N accounts ticked
# with weight 1 to 3 in turn.
group_form() {
  local n=$1 i box
  printf 'USERNAME=any&URL=Any&PASSWORD=sports&ACTION=editgroup'
  for ((i = 1; i <= n; i++)); do
    for ((box = 1; box <= (i - 1) % 3 + 1; box++)); do printf '&acct%d_%d=on' "$i" "$box"; done
  done
}

display_env=(REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 PATH_INFO=/17)

# ---------------------------------------------------------------------------
echo "== invocation: fixtures" >&2
install "$work/main" accounts=500 group_lines=1000 days=$MAIN_DAYS open=500
install "$work/editor" accounts=200 group_lines=200 days=1
admin_env=(REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 "HTTP_COOKIE=$admin_cookie")
for a in $TABLE_ACCOUNTS; do
  for d in $TABLE_DAYS; do install "$work/table${a}x$d" accounts="$a" group_lines=10 days="$d"; done
done
largest_accounts=${TABLE_ACCOUNTS##* } largest_days=${TABLE_DAYS##* }

echo "== limit: the machine's process-start rate" >&2
declare -A start_rate
for n in 1 8 "$cores"; do
  [ -n "${start_rate[$n]:-}" ] && continue
  start_rate[$n]=$(env -i PATH="$PATH" "$spawn" rate "$START_SECONDS" "$n" "$floor")
  row limit "process start: the static floor, $n spawner$([ "$n" = 1 ] || echo s)" "${start_rate[$n]} starts/s" - - ""
done
# The process-start limit for c requests at once: as many spawners, at most
# one per core.
start_limit() {
  local c=$1
  if [ "$c" -ge "$cores" ]; then echo "${start_rate[$cores]}"
  elif [ "$c" -ge 8 ]; then echo "${start_rate[8]}"
  else echo "${start_rate[1]}"; fi
}
spawners_for() { local c=$1; if [ "$c" -ge "$cores" ]; then echo "$cores"; elif [ "$c" -ge 8 ]; then echo 8; else echo 1; fi; }

echo "== invocation: the page view on the 2nd and the 28th of a month, side by side in random order" >&2
# The page-view programs as the web server starts them, each round in a
# random order, on two days of the month (the copies of pictor and redirect
# built with clock_shift.cpp; every program and the installation see the
# same day): the 2nd, where a walk to the end of the month once tried 29
# days to come, and the 28th. The ad server as a server-side include starts
# it (the page's path in DOCUMENT_URI, resolving to sports after one cut),
# vitrine's frame document for the same group, the image and click programs
# as the markup's addresses ask for them, for random display numbers over
# 500 accounts without limits ("open") and over 500 with a display limit and
# 30 days of logs ("limit"), and with signed addresses on (a fresh address
# for each run, made beforehand).
cgi_env=(REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1)
for day in 2 28; do
  dir=$work/day$day
  BENCH_DAY_OF_MONTH=$day install "$dir" accounts=500 group_lines=1000 days=$MAIN_DAYS open=500
  cp "$build/bench/bench_day_pictor" "$dir/cgi-bin/pictor.exe"
  cp "$build/bench/bench_day_redirect" "$dir/cgi-bin/redirect.exe"
  signed=$work/signed$day
  BENCH_DAY_OF_MONTH=$day install "$signed" accounts=500 group_lines=1000 days=$MAIN_DAYS open=500
  cp "$build/bench/bench_day_pictor" "$signed/cgi-bin/pictor.exe"
  cp "$build/bench/bench_day_redirect" "$signed/cgi-bin/redirect.exe"
  printf 'Enabled\n' >"$signed/data/signing.dat"  # the key is made here
  addresses=$((RUNS + RUNS / 10 + 2))
  for kind in open acct; do
    BENCH_DAY_OF_MONTH=$day "$build/bench/bench_sign_addresses" "$signed/data" "$addresses" "$kind:500" \
      >"$signed/$kind.addresses"
  done
  # A site in its steady state: every display number has its record, and
  # every account with a limit its summary of closed days (counted with
  # signing off, which counts unsigned addresses).
  printf 'Disabled\n' >"$signed/data/signing.dat"
  for site in "$dir" "$signed"; do
    (cd "$site/cgi-bin" && for n in $(seq 500); do
      env -i BENCH_DAY_OF_MONTH=$day REQUEST_METHOD=GET PATH_INFO=/$n QUERY_STRING=AD=acct$n ./pictor.exe >/dev/null
      env -i BENCH_DAY_OF_MONTH=$day REQUEST_METHOD=GET PATH_INFO=/$n QUERY_STRING=AD=open$n ./pictor.exe >/dev/null
    done)
  done
  printf 'Enabled\n' >"$signed/data/signing.dat"
  day_env=("${cgi_env[@]}" BENCH_DAY_OF_MONTH=$day)
  sign_env() { printf '%s\n' "CHDIR=$signed/cgi-bin" "PATH_INFO={line:$signed/$1.addresses:1}" \
    "QUERY_STRING={line:$signed/$1.addresses:2}"; }
  mapfile -t signed_open < <(sign_env open)
  mapfile -t signed_limit < <(sign_env acct)
  compare "$dir" "$RUNS" "$work/inv.day$day" \
    + floor "$floor" "${day_env[@]}" PATH_INFO=/17 QUERY_STRING=AD=acct250 \
    + cpp_floor "$build/bench/bench_cpp_floor" "${day_env[@]}" PATH_INFO=/17 QUERY_STRING=AD=acct250 \
    + zepra zepra "${day_env[@]}" DOCUMENT_URI=/sports/index.shtml QUERY_STRING= \
    + vitrine vitrine "${day_env[@]}" QUERY_STRING=group=sports \
    + pictor_open pictor "${day_env[@]}" "PATH_INFO=/{1-500}" "QUERY_STRING=AD=open{1-500}" \
    + pictor_limit pictor "${day_env[@]}" "PATH_INFO=/{1-500}" "QUERY_STRING=AD=acct{1-500}" \
    + redirect_open redirect "${day_env[@]}" "PATH_INFO=/{1-500}" "QUERY_STRING=AD=open{1-500}" \
    + redirect_limit redirect "${day_env[@]}" "PATH_INFO=/{1-500}" "QUERY_STRING=AD=acct{1-500}" \
    + pictor_signed_open "$signed/cgi-bin/pictor.exe" "${day_env[@]}" "${signed_open[@]}" \
    + pictor_signed_limit "$signed/cgi-bin/pictor.exe" "${day_env[@]}" "${signed_limit[@]}" \
    + redirect_signed_limit "$signed/cgi-bin/redirect.exe" "${day_env[@]}" "${signed_limit[@]}"
  on="on day $day of the month"
  [ "$day" = 2 ] && { compared "$work/inv.day$day" cpp_floor; measured_row "C++ floor (static, the programs' runtime, header only)" -; }
  compared "$work/inv.day$day" zepra
  measured_row "zepra: page view, group of 1000 lines, 500 accounts, $on" 1.1
  compared "$work/inv.day$day" vitrine
  measured_row "vitrine: frame document of the same group, $on" 1.1
  for c in pictor_open:"pictor: random display numbers over 500 accounts without limits" \
    pictor_limit:"pictor: random display numbers over 500 accounts with a display limit, ${MAIN_DAYS} days of logs" \
    redirect_open:"redirect: click of an account without limits" \
    redirect_limit:"redirect: click of an account with a display limit" \
    pictor_signed_open:"pictor, signed addresses: accounts without limits" \
    pictor_signed_limit:"pictor, signed addresses: accounts with a display limit" \
    redirect_signed_limit:"redirect, signed addresses: accounts with a display limit"; do
    compared "$work/inv.day$day" "${c%%:*}"
    measured_row "${c#*:}, $on" 1.2
  done
done

echo "== invocation: administration" >&2
for a in $TABLE_ACCOUNTS; do
  invocation_row "halvik: main table, $a accounts x $largest_days days of logs" - \
    "$work/table${a}x$largest_days" \
    "$HEAVY_RUNS" "halvik_$a" halvik "${admin_env[@]}" QUERY_STRING=
  if [ "$a" = 1000 ] && [ "$largest_days" = 365 ]; then
    sed -i '$s/\t$/\t< 300 ms: '"$(awk -v w="$wall_ms" 'BEGIN { print (w < 300 ? "met" : "MISSED") }')"'/' "$rows"
  fi
done
invocation_row "morrel: saving an account (500 accounts)" - "$work/main" "$RUNS" morrel_account morrel \
  "${admin_env[@]}" "QUERY_STRING=$(account_form)"
invocation_row "morrel: saving the group editor form of 200 accounts" - "$work/editor" "$RUNS" morrel_group morrel \
  "${admin_env[@]}" "QUERY_STRING=$(group_form 200)"

# ---------------------------------------------------------------------------
echo "== load: two sites under the real Apache on 127.0.0.1" >&2
# The same site twice: one served as deploy/httpd.conf serves it, one as it
# was served before (the event MPM with mod_cgid, CGI connections kept
# alive), both running while their load runs take turns.
# One page in three forms: the banner fragment written into the page, the
# fragment from a trivial static CGI, and the ad server's.
page() {
  printf '<!DOCTYPE html>\n<html><head><title>Front page</title>\n<link rel="stylesheet" href="/style.css"></head>\n'
  printf '<body>\n<header><b>Harbour Town News</b></header>\n<main>\n<div class="ad"><div class="ad-label">Advertisement</div>\n'
  printf '%s\n' "$1"
  printf '</div>\n<h1>Front page</h1>\n<p>Welcome to the harbour town'"'"'s news.</p>\n</main>\n</body></html>\n'
}
# make_load_site DIR
make_load_site() {
  local site=$1
  "$repo/deploy/install-site.sh" --programs "$build/cgi-bin" --site "$site" >/dev/null
  cp "$build/bench/bench_trivial" "$site/cgi-bin/trivial.exe"
  head -c 2048 /dev/zero | tr '\0' 'G' >"$site/htdocs/banners/banner.gif"
  printf '%s\n' "$site/data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
    "$site/htdocs/banners/" /cgi-bin/ 2 "Content-type:  text/html" >"$site/cgi-bin/global.dat"
  "$build/bench/bench_make_site" "$site/data/" accounts=500 group_lines=1000 days=$MAIN_DAYS open=500
  if [ "$(id -u)" -eq 0 ]; then chown -R www-data:www-data "$site/data"; fi
  mkdir -p "$site/htdocs/bench"
  page "$("$build/bench/bench_trivial" | tail -n +3)" >"$site/htdocs/bench/static.html"
  page '<!--#include virtual="/cgi-bin/trivial.exe" -->' >"$site/htdocs/bench/trivial.shtml"
  page '<!--#include virtual="/cgi-bin/zepra.exe" -->' >"$site/htdocs/bench/zepra.shtml"
}
make_load_site "$work/site"
make_load_site "$work/site_event"
# The resident mode: the site of -D Resident (its page-view programs behind
# the pool of deploy/apache.sh), and the trivial responder there too, behind
# a pool of its own, so that the SSI page with zepra has a floor of its kind;
# and the same trivial responder through mod_fcgid, the other way Apache
# has to run resident programs, for the record of the choice.
make_load_site "$work/site_resident"
make_load_site "$work/site_fcgid"
for site in "$work/site_resident" "$work/site_fcgid"; do
  cp "$build/bench/bench_fcgi_hello" "$site/cgi-bin/hello.exe"
  page '<!--#include virtual="/cgi-bin/hello.exe" -->' >"$site/htdocs/bench/hello.shtml"
done
hello_sockets=$work/site_resident/apache/run/hello
mkdir -p "$hello_sockets"
cat >"$work/site_resident/apache/conf.d/hello.conf" <<CONF
<Directory "$work/site_resident/cgi-bin">
    <Files "hello.exe">
        SetHandler "proxy:unix:$hello_sockets/hello.sock|fcgi://localhost/"
        UnsetEnv nokeepalive
    </Files>
</Directory>
CONF
# mod_fcgid cannot start its processes ahead (they start with the requests
# that find none free, a few a second): its limits are set as wide as it
# allows, so that only its own way of starting them is measured.
cat >"$work/site_fcgid/apache/conf.d/fcgid.conf" <<CONF
LoadModule fcgid_module /usr/lib/apache2/modules/mod_fcgid.so
FcgidIPCDir "$work/site_fcgid/apache/run/fcgid"
FcgidProcessTableFile "$work/site_fcgid/apache/run/fcgid.shm"
FcgidMaxProcesses 400
FcgidMaxProcessesPerClass 128
FcgidMinProcessesPerClass 128
FcgidSpawnScoreUpLimit 100000
FcgidSpawnScore 1
FcgidTerminationScore 1
FcgidTimeScore 1000
FcgidIdleTimeout 0
FcgidProcessLifeTime 0
FcgidMaxRequestsPerProcess 0
<Directory "$work/site_fcgid/cgi-bin">
    <Files "hello.exe">
        SetHandler fcgid-script
        UnsetEnv nokeepalive
    </Files>
</Directory>
<Directory "$work/site_fcgid/htdocs/bench">
    <Files "hello.shtml">
        UnsetEnv nokeepalive
    </Files>
</Directory>
CONF
# The image address with a random display number and one of 500 accounts
# without limits on every request.
cat >"$work/random_display.lua" <<'LUA'
math.randomseed(os.time())
request = function()
  return wrk.format("GET", string.format("/cgi-bin/pictor.exe/%d?AD=open%d", math.random(1, 500), math.random(1, 500)))
end
LUA

# start_apache NAME SITE [apache2 arguments...]: the site's Apache on a
# free port; sets origins[NAME].
start_apache() {
  local name=$1 site=$2 port="" candidate attempt
  shift 2
  for attempt in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 20000))
    "$repo/deploy/apache.sh" "$site" "$candidate" "$@" >"$work/apache.$name.out" 2>&1 &
    apache_pids[$name]=$!
    for _ in $(seq 50); do
      if curl -fs -o /dev/null "http://127.0.0.1:$candidate/bench/static.html"; then port=$candidate; break; fi
      kill -0 "${apache_pids[$name]}" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$port" ] && break
    stop_apache "$name"
  done
  if [ -z "$port" ]; then
    echo "run.sh: Apache did not start:" >&2
    cat "$work/apache.$name.out" "$site/apache/logs/error.log" >&2 || true
    exit 1
  fi
  origins[$name]=http://127.0.0.1:$port
  curl -fs "${origins[$name]}/bench/zepra.shtml" | grep -q 'pictor.exe' ||
    { echo "run.sh: the SSI page shows no banner" >&2; exit 1; }
  # Every display number's record, as on a site that has run a while.
  curl -fs -o /dev/null "${origins[$name]}/cgi-bin/pictor.exe/[1-500]?AD=open1"
}
stop_apache() {
  local pid=${apache_pids[$1]:-}
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "apache_pids[$1]"
}

# load NAME URL CONNECTIONS keep|close SECONDS [LUA_SCRIPT] -> sets rps,
# p50 and p99 (ms) and errors
load() {
  local name=$1 url=$2 c=$3 mode=$4 seconds=$5 script=${6:-} threads out extra=()
  threads=$((c < 4 ? c : 4))
  out=$work/wrk.$name.$c.$mode
  [ "$mode" = close ] && extra+=(-H "Connection: close")
  [ -n "$script" ] && extra+=(-s "$script")
  wrk -t"$threads" -c"$c" -d"${seconds}s" --latency "${extra[@]}" "$url" >"$out" 2>&1 || true
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$out")
  p50=$(awk -f - "$out" <<'AWK'
function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
$1 == "50%" { print ms($2) }
AWK
)
  p99=$(awk -f - "$out" <<'AWK'
function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
$1 == "99%" { print ms($2) }
AWK
)
  # Read errors are the server closing a kept-alive connection after its
  # hundredth request; refused connections and timeouts are failures.
  errors=$(awk '/Non-2xx or 3xx/ { n += $NF }
                /Socket errors/ { gsub(",", ""); n += $4 + $8 + $10 } END { print n + 0 }' "$out")
  rps=${rps:-0} p50=${p50:-nan} p99=${p99:-nan}
}

start_apache site "$work/site"
start_apache event "$work/site_event" -D EventMPM -D CGIKeepAlive
if [ "$(id -u)" -eq 0 ]; then chown www-data "$hello_sockets" "$work/site_fcgid/apache/run"; fi
"$build/resident/resident-pool" --user www-data "$hello_sockets" "$work/site_resident/cgi-bin/hello.exe" \
  >"$work/hello-pool.out" 2>&1 &
apache_pids[hello_pool]=$!
# The pool sized to the connections: 64 copies of each program.
RESIDENT_COPIES=${RESIDENT_COPIES:-64} start_apache resident "$work/site_resident" -D Resident
start_apache fcgid "$work/site_fcgid"
# Every server at its working size (processes, threads) before the rounds.
for server in site event resident fcgid; do
  wrk -t4 -c64 -d"${PREWARM_SECONDS}s" "${origins[$server]}/bench/zepra.shtml" >/dev/null 2>&1 || true
done
wrk -t4 -c64 -d"${PREWARM_SECONDS}s" "${origins[fcgid]}/bench/hello.shtml" >/dev/null 2>&1 || true
# The load runs: SERVER NAME PATH CONNECTIONS MODE. PATH may be the Lua
# script that makes the requests.
jobs=()
for c in $CONNECTIONS; do
  jobs+=("site static /bench/static.html $c keep")
  for mode in keep close; do
    for server in site event; do
      jobs+=("$server trivial_ssi /bench/trivial.shtml $c $mode" "$server zepra_ssi /bench/zepra.shtml $c $mode")
    done
  done
  jobs+=("site trivial_cgi /cgi-bin/trivial.exe $c keep" "site pictor $work/random_display.lua $c keep"
    "site redirect /cgi-bin/redirect.exe/17?AD=acct250 $c keep")
  jobs+=("resident zepra_ssi /bench/zepra.shtml $c keep" "resident hello_ssi /bench/hello.shtml $c keep"
    "fcgid hello_ssi /bench/hello.shtml $c keep" "resident pictor $work/random_display.lua $c keep"
    "resident redirect /cgi-bin/redirect.exe/17?AD=acct250 $c keep")
done
# Every run once per round, each round in a random order, so that drift of
# the machine's load favours no run; the figures are the means over the
# rounds.
declare -A load_sum load_p50 load_p99 load_err
n_jobs=${#jobs[@]}
for ((r = 0; r < LOAD_ROUNDS; r++)); do
  echo "   round $((r + 1)) of $LOAD_ROUNDS" >&2
  mapfile -t order < <(printf '%s\n' "${jobs[@]}" | shuf)
  for ((j = 0; j < n_jobs; j++)); do
    read -r server name path c mode <<<"${order[$j]}"
    url=${origins[$server]}$path script=""
    case $path in *.lua) url=${origins[$server]}/ script=$path ;; esac
    if [ "$r" = 0 ] && [ "$WARMUP_SECONDS" -gt 0 ]; then
      load "$server.$name" "$url" "$c" "$mode" "$WARMUP_SECONDS" "$script"
    fi
    load "$server.$name" "$url" "$c" "$mode" "$LOAD_SECONDS" "$script"
    key=$server.$name.$c.$mode
    load_sum[$key]=$(awk -v a="${load_sum[$key]:-0}" -v b="$rps" 'BEGIN { print a + b }')
    load_p50[$key]=$(awk -v a="${load_p50[$key]:-0}" -v b="$p50" 'BEGIN { print a + b }')
    load_p99[$key]=$(awk -v a="${load_p99[$key]:-0}" -v b="$p99" 'BEGIN { print a + b }')
    load_err[$key]=$((${load_err[$key]:-0} + errors))
  done
done
for server in site event resident fcgid hello_pool; do stop_apache "$server"; done
declare -A load_rps load_val
for key in "${!load_sum[@]}"; do
  load_rps[$key]=$(awk -v a="${load_sum[$key]}" -v n="$LOAD_ROUNDS" 'BEGIN { print a / n }')
  load_val[$key]=$(printf '%.0f req/s, p50 %.2f ms, p99 %.2f ms' "${load_rps[$key]}" \
    "$(awk -v a="${load_p50[$key]}" -v n="$LOAD_ROUNDS" 'BEGIN { print a / n }')" \
    "$(awk -v a="${load_p99[$key]}" -v n="$LOAD_ROUNDS" 'BEGIN { print a / n }')")
  [ "${load_err[$key]}" = 0 ] || load_val[$key]+=", ${load_err[$key]} failed"
done

ratio_of() { awk -v a="${load_rps[$1]}" -v b="${load_rps[$2]}" 'BEGIN { if (b > 0) printf "%.2fx req/s", a / b; else print "-" }'; }
share_of() { awk -v a="${load_rps[$1]}" -v b="$2" 'BEGIN { printf "%.2f of the limit", a / b }'; }
for c in $CONNECTIONS; do
  limit=$(start_limit "$c")
  against_limit="process start, $(spawners_for "$c") spawner(s): $limit/s"
  row load "static page, $c conn" "${load_val[site.static.$c.keep]}" - - ""
  for mode in keep close; do
    how=$([ $mode = keep ] && echo "client keeps alive" || echo "client closes each")
    for server in site event; do
      where=$([ $server = site ] && echo "" || echo ", as before: event MPM with mod_cgid")
      row load "SSI page with the trivial CGI, $c conn, $how$where" "${load_val[$server.trivial_ssi.$c.$mode]}" \
        "$against_limit" "$(share_of "$server.trivial_ssi.$c.$mode" "$limit")" ""
      target=""
      if [ $server = site ]; then
        target=">= 0.8x req/s: $(awk -v a="${load_rps[site.zepra_ssi.$c.$mode]}" -v b="${load_rps[site.trivial_ssi.$c.$mode]}" \
          'BEGIN { print (b > 0 && a / b >= 0.8 ? "met" : "MISSED") }')"
      fi
      row load "SSI page with zepra, $c conn, $how$where" "${load_val[$server.zepra_ssi.$c.$mode]}" \
        "the same page with the trivial CGI" \
        "$(ratio_of "$server.zepra_ssi.$c.$mode" "$server.trivial_ssi.$c.$mode"), $(share_of "$server.zepra_ssi.$c.$mode" "$limit")" \
        "$target"
    done
    target=""
    if [ "$c" = 64 ]; then
      target=">= 2.5x req/s: $(awk -v a="${load_rps[site.zepra_ssi.$c.$mode]}" -v b="${load_rps[event.zepra_ssi.$c.$mode]}" \
        'BEGIN { print (b > 0 && a / b >= 2.5 ? "met" : "MISSED") }')"
    fi
    row load "SSI page with zepra, $c conn, $how: the site's Apache against the one before" \
      "${load_val[site.zepra_ssi.$c.$mode]}" "${load_val[event.zepra_ssi.$c.$mode]}" \
      "$(ratio_of "site.zepra_ssi.$c.$mode" "event.zepra_ssi.$c.$mode")" "$target"
  done
  row load "trivial CGI alone, $c conn" "${load_val[site.trivial_cgi.$c.keep]}" "$against_limit" \
    "$(share_of "site.trivial_cgi.$c.keep" "$limit")" ""
  row load "image URL (pictor), random display numbers over 500 accounts, $c conn" "${load_val[site.pictor.$c.keep]}" \
    "trivial CGI alone" "$(ratio_of "site.pictor.$c.keep" "site.trivial_cgi.$c.keep")" ""
  row load "click URL (redirect), $c conn" "${load_val[site.redirect.$c.keep]}" "trivial CGI alone" \
    "$(ratio_of "site.redirect.$c.keep" "site.trivial_cgi.$c.keep")" ""
done

# The resident mode against today's CGI configuration (the site's Apache),
# the SSI page against the same page including the resident trivial
# responder, and that responder through mod_fcgid against the pool.
p99_of() { awk -v a="${load_p99[$1]}" -v n="$LOAD_ROUNDS" 'BEGIN { print a / n }'; }
for c in $CONNECTIONS; do
  target=""
  if [ "$c" -ge 8 ]; then
    target=">= 3x req/s: $(awk -v a="${load_rps[resident.zepra_ssi.$c.keep]}" -v b="${load_rps[site.zepra_ssi.$c.keep]}" \
      'BEGIN { print (b > 0 && a / b >= 3 ? "met" : "MISSED") }')"
  fi
  if [ "$c" = 64 ]; then
    target+="; p99 < 10 ms: $(awk -v p="$(p99_of resident.zepra_ssi.$c.keep)" 'BEGIN { print (p < 10 ? "met" : "MISSED") }')"
  fi
  row resident "SSI page with zepra, resident (mod_proxy_fcgi to the pool), $c conn" \
    "${load_val[resident.zepra_ssi.$c.keep]}" "the same page, CGI (prefork, mod_cgi): ${load_val[site.zepra_ssi.$c.keep]}" \
    "$(ratio_of "resident.zepra_ssi.$c.keep" "site.zepra_ssi.$c.keep")" "$target"
  row resident "SSI page with zepra, resident, $c conn, against the resident trivial responder" \
    "${load_val[resident.zepra_ssi.$c.keep]}" "the same page with it: ${load_val[resident.hello_ssi.$c.keep]}" \
    "$(ratio_of "resident.zepra_ssi.$c.keep" "resident.hello_ssi.$c.keep")" \
    ">= 0.8x req/s: $(awk -v a="${load_rps[resident.zepra_ssi.$c.keep]}" -v b="${load_rps[resident.hello_ssi.$c.keep]}" \
      'BEGIN { print (b > 0 && a / b >= 0.8 ? "met" : "MISSED") }')"
  row resident "SSI page with the resident trivial responder through mod_fcgid, $c conn" \
    "${load_val[fcgid.hello_ssi.$c.keep]}" "through mod_proxy_fcgi and the pool: ${load_val[resident.hello_ssi.$c.keep]}" \
    "$(ratio_of "fcgid.hello_ssi.$c.keep" "resident.hello_ssi.$c.keep")" ""
  row resident "image URL (pictor) resident, random display numbers over 500 accounts, $c conn" \
    "${load_val[resident.pictor.$c.keep]}" "CGI: ${load_val[site.pictor.$c.keep]}" \
    "$(ratio_of "resident.pictor.$c.keep" "site.pictor.$c.keep")" ""
  row resident "click URL (redirect) resident, $c conn" \
    "${load_val[resident.redirect.$c.keep]}" "CGI: ${load_val[site.redirect.$c.keep]}" \
    "$(ratio_of "resident.redirect.$c.keep" "site.redirect.$c.keep")" ""
done

# ---------------------------------------------------------------------------
# Scaling: each figure is a ratio to the floor measured side by side, and
# the growth is the ratio of those ratios, so that a drift of the machine's
# load between two fixtures does not read as growth.
# scaling_row SECTION CASE TARGET_GROWTH|- (after invocation; the first call
# of a series sets its base)
scaling_row() {
  local label=$1 target=$2 base_label=$3
  local growth_wall growth_instr verdict=""
  growth_wall=$(awk -v r="$wall_ratio" -v b="$base_ratio" 'BEGIN { printf "%.2f", r / b }')
  growth_instr=$(awk -v i="$instr" -v b="$base_instr" 'BEGIN { printf "%.2f", i / b }')
  if [ "$target" != - ]; then
    verdict="<= ${target}x: $(awk -v g="$growth_wall" -v t="$target" 'BEGIN { print (g <= t ? "met" : "MISSED") }')"
  fi
  row scaling "$label" "$(printf '%.3f ms (%.2fx floor), %s instr' "$wall_ms" "$wall_ratio" "$instr")" \
    "$base_label" "${growth_wall}x wall/floor, ${growth_instr}x instr" "$verdict"
}

echo "== scaling: the group file" >&2
largest_group=${GROUP_SIZES##* }
for program in zepra pictor; do
  first=""
  for n in $GROUP_SIZES; do
    [ -d "$work/group$n" ] || install "$work/group$n" accounts=500 group_lines="$n" days=1
    invocation "$work/group$n" "$RUNS" "${program}_g$n" "$program" "${display_env[@]}" \
      "QUERY_STRING=$([ $program = pictor ] && echo AD=acct1)"
    if [ -z "$first" ]; then first=$n base_ratio=$wall_ratio base_instr=$instr; fi
    target=-
    [ "$program" = zepra ] && [ "$n" = "$largest_group" ] && [ "$n" != "$first" ] && target=1.1
    scaling_row "$program, group of $n lines" "$target" "$program, group of $first lines"
  done
done

echo "== scaling: the data directory" >&2
for program in zepra pictor; do
  first=""
  for n in $FILE_COUNTS; do
    [ -d "$work/files$n" ] || install "$work/files$n" accounts=20 group_lines=1000 days=1 files="$n"
    count=$(ls -f "$work/files$n/data" | wc -l)
    invocation "$work/files$n" "$RUNS" "${program}_f$n" "$program" "${display_env[@]}" \
      "QUERY_STRING=$([ $program = pictor ] && echo AD=acct1)"
    if [ -z "$first" ]; then first=$count base_ratio=$wall_ratio base_instr=$instr; fi
    scaling_row "$program, data directory of $((count - 2)) files" - "$program, $((first - 2)) files"
  done
done

echo "== scaling: the main table" >&2
first=""
for a in $TABLE_ACCOUNTS; do
  for d in $TABLE_DAYS; do
    invocation "$work/table${a}x$d" "$HEAVY_RUNS" "halvik_${a}x$d" halvik \
      "${admin_env[@]}" QUERY_STRING=
    if [ -z "$first" ]; then first="$a accounts x $d days" base_ratio=$wall_ratio base_instr=$instr; fi
    scaling_row "halvik main table, $a accounts x $d days" - "halvik, $first"
  done
done

# ---------------------------------------------------------------------------
results_table part case figures against ratio target
