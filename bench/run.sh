#!/usr/bin/env bash
# The system's benchmark in one command:
#
#   bench/run.sh [--quick] [--keep]
#
# Builds the release (static) programs in build-perf-rel/ (BUILD_DIR to
# change it), lays out throw-away installations under $TMPDIR, and prints
# one table. Every ratio is measured side by side in the same run, with its
# absolute figures beside it:
#   invocation  each program started as the web server starts it: median
#               wall time (hyperfine, alternating rounds with the floor),
#               instructions (valgrind --tool=callgrind) and peak memory
#               (/usr/bin/time), against the floor, a static C program that
#               prints the same header;
#   load        requests/s and p50/p99 latency (wrk) through the real Apache
#               of deploy/ on 127.0.0.1 at 1, 8 and 64 connections;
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
quick=0 keep=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--quick] [--keep]" >&2; exit 2 ;;
  esac
done
for tool in cmake hyperfine valgrind wrk curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (.ci/run installs it)" >&2; exit 1; }
done

if [ $quick = 1 ]; then
  ROUNDS=${ROUNDS:-1} RUNS=${RUNS:-20} HEAVY_ROUNDS=1 HEAVY_RUNS=${HEAVY_RUNS:-3} LOAD_SECONDS=${LOAD_SECONDS:-1}
  GROUP_SIZES="10 1000" FILE_COUNTS="100 1000" TABLE_ACCOUNTS="100" TABLE_DAYS="30" MAIN_DAYS=30
else
  ROUNDS=${ROUNDS:-5} RUNS=${RUNS:-200} HEAVY_ROUNDS=${HEAVY_ROUNDS:-2} HEAVY_RUNS=${HEAVY_RUNS:-5} LOAD_SECONDS=${LOAD_SECONDS:-3}
  GROUP_SIZES="10 1000 10000" FILE_COUNTS="100 1000 10000 100000" TABLE_ACCOUNTS="100 1000" TABLE_DAYS="30 365"
  MAIN_DAYS=30
fi
CONNECTIONS="1 8 64"

echo "== building the release programs in $build" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target zepra pictor redirect stats halvik morrel quist setup \
  bench_floor bench_cpp_floor bench_trivial bench_make_site >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/sysbench-XXXXXX")
chmod 755 "$work"  # the web server's user must reach the site
apache_pid=""
cleanup() {
  if [ -n "$apache_pid" ]; then
    kill -TERM "$apache_pid" 2>/dev/null || true
    wait "$apache_pid" 2>/dev/null || true
  fi
  if [ $keep = 0 ]; then rm -rf "$work"; else echo "work directory kept: $work" >&2; fi
}
trap cleanup EXIT
floor=$build/bench/bench_floor
rows=$work/rows.tsv
: >"$rows"
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.floor" "$floor" >/dev/null 2>"$work/callgrind.floor.log"
floor_instr=$(sed -n 's/.*Collected : *//p' "$work/callgrind.floor.log")

# row SECTION CASE VALUE REFERENCE RATIO TARGET
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
}

# Side by side with the floor: wall time (alternating rounds of hyperfine),
# instructions and peak memory of one request.
#   invocation DIR RUNS NAME PROGRAM [VAR=value...]
# PROGRAM is a program of DIR/cgi-bin (without .exe) or a path.
# Sets: wall_ms floor_ms wall_ratio instr rss
invocation() {
  local dir=$1 runs=$2 name=$3 program=$4
  shift 4
  local out=$work/inv.$name
  mkdir -p "$out"
  (
    cd "$dir/cgi-bin"
    for v in "$@"; do export "${v?}"; done
    for ((r = 1; r <= ${INVOCATION_ROUNDS:-$ROUNDS}; r++)); do
      hyperfine -N -i --warmup $((runs / 10 + 1)) --runs "$runs" --export-csv "$out/round.$r.csv" \
        -n floor "$floor" -n "$name" "$( [ -x "./$program.exe" ] && echo "./$program.exe" || echo "$program")" >/dev/null 2>&1
    done
    exe=./$program.exe
    [ -x "$exe" ] || exe=$program
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" "$exe" >/dev/null 2>"$out/callgrind.log" || true
    { /usr/bin/time -f '%M' "$exe" >/dev/null; } 2>"$out/rss" || true
  )
  wall_ms=$(for f in "$out"/round.*.csv; do awk -F, -v n="$name" '$1 == n { print $4 * 1000 }' "$f"; done | median)
  floor_ms=$(for f in "$out"/round.*.csv; do awk -F, '$1 == "floor" { print $4 * 1000 }' "$f"; done | median)
  wall_ratio=$(for f in "$out"/round.*.csv; do
    awk -F, -v n="$name" '$1 == "floor" { fl = $4 } $1 == n { p = $4 } END { print p / fl }' "$f"; done | median)
  instr=$(sed -n 's/.*Collected : *//p' "$out/callgrind.log")
  rss=$(tail -1 "$out/rss")
}

# invocation_row CASE TARGET_RATIO|- DIR RUNS NAME PROGRAM [VAR=value...]
invocation_row() {
  local label=$1 target=$2
  shift 2
  invocation "$@"
  local verdict=""
  if [ "$target" != - ]; then
    verdict=$(awk -v r="$wall_ratio" -v t="$target" 'BEGIN { print (r <= t ? "met" : "MISSED") }')
    verdict="<= ${target}x wall: $verdict"
  fi
  row invocation "$label" \
    "$(printf '%.3f ms, %s instr, %s KB' "$wall_ms" "$instr" "$rss")" \
    "$(printf 'floor %.3f ms, %s instr' "$floor_ms" "$floor_instr")" \
    "$(awk -v w="$wall_ratio" -v i="$instr" -v f="$floor_instr" 'BEGIN { printf "%.2fx wall, %.1fx instr", w, i / f }')" \
    "$verdict"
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
admin_env=(REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 HTTP_COOKIE=X10X=benchcode)

# ---------------------------------------------------------------------------
echo "== invocation: fixtures" >&2
install "$work/main" accounts=500 group_lines=1000 days=$MAIN_DAYS
install "$work/editor" accounts=200 group_lines=200 days=1
for a in $TABLE_ACCOUNTS; do
  for d in $TABLE_DAYS; do install "$work/table${a}x$d" accounts="$a" group_lines=10 days="$d"; done
done
largest_accounts=${TABLE_ACCOUNTS##* } largest_days=${TABLE_DAYS##* }

echo "== invocation: timing" >&2
invocation_row "C++ floor (static, the programs' runtime, header only)" - "$work/main" "$RUNS" cpp_floor \
  "$build/bench/bench_cpp_floor" "${display_env[@]}"
invocation_row "zepra: page view, group of 1000 lines, 500 accounts" 1.2 "$work/main" "$RUNS" zepra zepra \
  "${display_env[@]}" QUERY_STRING=
invocation_row "pictor: display of an account with a display limit, ${MAIN_DAYS} days of logs" 1.2 "$work/main" "$RUNS" \
  pictor pictor "${display_env[@]}" QUERY_STRING=AD=acct250
invocation_row "pictor: display of an account without limits" 1.2 "$work/main" "$RUNS" pictor_open pictor \
  "${display_env[@]}" QUERY_STRING=AD=open
invocation_row "redirect: click of an account with a display limit" 1.2 "$work/main" "$RUNS" redirect redirect \
  "${display_env[@]}" QUERY_STRING=AD=acct250
for a in $TABLE_ACCOUNTS; do
  INVOCATION_ROUNDS=$HEAVY_ROUNDS invocation_row "halvik: main table, $a accounts x $largest_days days of logs" - \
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
echo "== load: a site under the real Apache on 127.0.0.1" >&2
site=$work/site
"$repo/deploy/install-site.sh" --programs "$build/cgi-bin" --site "$site" >/dev/null
cp "$build/bench/bench_trivial" "$site/cgi-bin/trivial.exe"
head -c 2048 /dev/zero | tr '\0' 'G' >"$site/htdocs/banners/banner.gif"
printf '%s\n' "$site/data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
  "$site/htdocs/banners/" /cgi-bin/ 2 "Content-type:  text/html" >"$site/cgi-bin/global.dat"
"$build/bench/bench_make_site" "$site/data/" accounts=500 group_lines=1000 days=$MAIN_DAYS
[ "$(id -u)" -eq 0 ] && chown -R www-data:www-data "$site/data"
# One page in three forms: the banner fragment written into the page, the
# fragment from a trivial static CGI, and the ad server's.
mkdir -p "$site/htdocs/bench"
page() {
  printf '<!DOCTYPE html>\n<html><head><title>Front page</title>\n<link rel="stylesheet" href="/style.css"></head>\n'
  printf '<body>\n<header><b>Harbour Town News</b></header>\n<main>\n<div class="ad"><div class="ad-label">Advertisement</div>\n'
  printf '%s\n' "$1"
  printf '</div>\n<h1>Front page</h1>\n<p>Welcome to the harbour town'"'"'s news.</p>\n</main>\n</body></html>\n'
}
page "$("$build/bench/bench_trivial" | tail -n +3)" >"$site/htdocs/bench/static.html"
page '<!--#include virtual="/cgi-bin/trivial.exe" -->' >"$site/htdocs/bench/trivial.shtml"
page '<!--#include virtual="/cgi-bin/zepra.exe" -->' >"$site/htdocs/bench/zepra.shtml"

port=""
for attempt in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 20000))
  "$repo/deploy/apache.sh" "$site" "$candidate" >"$work/apache.out" 2>&1 &
  apache_pid=$!
  for _ in $(seq 50); do
    if curl -fs -o /dev/null "http://127.0.0.1:$candidate/bench/static.html"; then port=$candidate; break; fi
    kill -0 "$apache_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill -TERM "$apache_pid" 2>/dev/null || true
  wait "$apache_pid" 2>/dev/null || true
  apache_pid=""
done
if [ -z "$port" ]; then
  echo "run.sh: Apache did not start:" >&2
  cat "$work/apache.out" "$site/apache/logs/error.log" >&2 || true
  exit 1
fi
origin=http://127.0.0.1:$port
curl -fs "$origin/bench/zepra.shtml" | grep -q 'pictor.exe' || { echo "run.sh: the SSI page shows no banner" >&2; exit 1; }

# load NAME URL CONNECTIONS -> sets rps p50 p99 (ms) and errors
load() {
  local name=$1 url=$2 c=$3 threads out
  threads=$((c < 4 ? c : 4))
  out=$work/wrk.$name.$c
  wrk -t"$threads" -c"$c" -d1s "$url" >/dev/null 2>&1 || true  # warm-up
  wrk -t"$threads" -c"$c" -d"${LOAD_SECONDS}s" --latency "$url" >"$out" 2>&1 || true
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

load_value() {
  printf '%.0f req/s, p50 %.2f ms, p99 %.2f ms' "$1" "$2" "$3"
  [ "$4" = 0 ] || printf ', %s failed' "$4"
}

declare -A load_rps load_val
for c in $CONNECTIONS; do
  for target in static:/bench/static.html trivial_ssi:/bench/trivial.shtml zepra_ssi:/bench/zepra.shtml \
    trivial_cgi:/cgi-bin/trivial.exe pictor:/cgi-bin/pictor.exe/17?AD=acct250 redirect:/cgi-bin/redirect.exe/17?AD=acct250; do
    name=${target%%:*}
    load "$name" "$origin${target#*:}" "$c"
    load_rps[$name.$c]=$rps
    load_val[$name.$c]=$(load_value "$rps" "$p50" "$p99" "$errors")
  done
done
ratio_of() { awk -v a="${load_rps[$1]}" -v b="${load_rps[$2]}" 'BEGIN { if (b > 0) printf "%.2fx req/s", a / b; else print "-" }'; }
for c in $CONNECTIONS; do
  row load "static page, $c conn" "${load_val[static.$c]}" - - ""
  row load "SSI page with the trivial CGI, $c conn" "${load_val[trivial_ssi.$c]}" "static page" \
    "$(ratio_of "trivial_ssi.$c" "static.$c")" ""
  verdict=$(awk -v a="${load_rps[zepra_ssi.$c]}" -v b="${load_rps[trivial_ssi.$c]}" \
    'BEGIN { print (b > 0 && a / b >= 0.8 ? "met" : "MISSED") }')
  row load "SSI page with zepra, $c conn" "${load_val[zepra_ssi.$c]}" "SSI page with the trivial CGI" \
    "$(ratio_of "zepra_ssi.$c" "trivial_ssi.$c")" ">= 0.8x req/s: $verdict"
  row load "trivial CGI alone, $c conn" "${load_val[trivial_cgi.$c]}" - - ""
  row load "image URL (pictor), $c conn" "${load_val[pictor.$c]}" "trivial CGI alone" \
    "$(ratio_of "pictor.$c" "trivial_cgi.$c")" ""
  row load "click URL (redirect), $c conn" "${load_val[redirect.$c]}" "trivial CGI alone" \
    "$(ratio_of "redirect.$c" "trivial_cgi.$c")" ""
done
kill -TERM "$apache_pid" 2>/dev/null || true
wait "$apache_pid" 2>/dev/null || true
apache_pid=""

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
    INVOCATION_ROUNDS=$HEAVY_ROUNDS invocation "$work/table${a}x$d" "$HEAVY_RUNS" "halvik_${a}x$d" halvik \
      "${admin_env[@]}" QUERY_STRING=
    if [ -z "$first" ]; then first="$a accounts x $d days" base_ratio=$wall_ratio base_instr=$instr; fi
    scaling_row "halvik main table, $a accounts x $d days" - "halvik, $first"
  done
done

# ---------------------------------------------------------------------------
{
  echo "| part | case | figures | against | ratio | target |"
  echo "|---|---|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }' "$rows"
} >"$work/results.md"
echo
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $([ $quick = 1 ] && echo quick mode || echo full run)"
cat "$work/results.md"
