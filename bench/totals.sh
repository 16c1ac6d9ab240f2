#!/usr/bin/env bash
# The totals through the summaries of closed days, side by side in one run.
#
#   bench/totals.sh [build-dir]      (default: build-totals-rel)
#
# Builds the release (static) programs and lays out three throw-away
# installations under $TMPDIR:
#   limit  LIMIT_ACCOUNTS (100) accounts of bench_make_site, each with a day
#          log for each of the last 365 days and a display limit, and "open",
#          an account without limits;
#   table  TABLE_ACCOUNTS (1000) accounts x 365 days of logs
#          (admin_make_fixture), the statistics period the canonical year
#          (its first day is the oldest log's, met by every walk); and
#          LARGE_TABLE_ACCOUNTS (5000) x 365, the logs before yesterday
#          hard links of one file (the table reads those days from the
#          summaries), measured warm;
#   stats  STATS_ACCOUNTS (20) accounts with 5 years of day logs each.
# Each part is measured in ROUNDS rounds; every round runs each case of the
# part RUNS times (hyperfine), the cases in a random order, never the case
# that ended a round first in the next. A ratio is taken within each round
# (the case's median over the reference's) and the median of the rounds is
# shown with the lowest and highest round. The cases:
#   warm         the summary is current (the case of every request but the
#                first of a day);
#   new day      the summary is one day behind: the first request of a day
#                adds the day that closed (one log read, one rewrite);
#   first build  no summary: the first request after an upgrade (or after
#                the summaries were deleted) builds it from the logs.
# Beside each figure: the files opened by one request (strace -c: openat
# calls, failed ones in brackets, and directory reads).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/lib.sh"
build=${1:-$repo/build-totals-rel}
jobs=${JOBS:-6}
rounds=${ROUNDS:-5}
runs=${RUNS:-40}
heavy_rounds=${HEAVY_ROUNDS:-3}
heavy_runs=${HEAVY_RUNS:-3}
limit_accounts=${LIMIT_ACCOUNTS:-100}
table_accounts=${TABLE_ACCOUNTS:-1000}
large_table_accounts=${LARGE_TABLE_ACCOUNTS:-5000}
stats_accounts=${STATS_ACCOUNTS:-20}
for tool in cmake hyperfine strace; do
  command -v "$tool" >/dev/null || { echo "totals.sh: $tool is missing (.ci/run installs it)" >&2; exit 1; }
done

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target pictor redirect halvik stats bench_floor bench_make_site \
  admin_make_fixture admin_literal_walk totals_tool >/dev/null
floor=$build/bench/bench_floor
tool=$build/bench/totals_tool

work=$(mktemp -d "${TMPDIR:-/tmp}/totalsbench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
rows=$work/rows.tsv
: >"$rows"

# An installation: DIR/cgi-bin (programs, global.dat), DIR/data.
install() {
  local dir=$1
  mkdir -p "$dir/cgi-bin" "$dir/data" "$dir/banners"
  cp "$build"/cgi-bin/*.exe "$build/bench/admin_literal_walk" "$dir/cgi-bin/"
  printf '%s\n' "$dir/data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
    "$dir/banners/" /cgi-bin/ 2 "Content-type:  text/html" >"$dir/cgi-bin/global.dat"
}

# files CASE: the files one request of case_cmd[CASE] opens.
files() {
  local i=$1
  [ -z "${case_prep[$i]}" ] || eval "${case_prep[$i]}" >/dev/null
  # shellcheck disable=SC2086
  env ${case_env[$i]:-} strace -f -c -o "$work/strace.txt" ${case_cmd[$i]} >/dev/null
  awk '$NF == "openat" { calls = $4; failed = (NF == 6) ? $5 : 0 }
       $NF == "getdents64" { dents = $4 }
       END { printf "%d opened (%d failed)", calls, failed; if (dents) printf ", %d directory reads", dents }' "$work/strace.txt"
}

# part NAME ROUNDS RUNS: runs the cases declared in case_names, case_env
# (variables of the request), case_prep (run before each run) and case_cmd
# (case 0 is the reference) in random order; sets wall[i], the
# median wall time in ms, and ratio[i], the median of the rounds' ratios to
# case 0.
part() {
  local name=$1 rounds=$2 runs=$3 n=${#case_names[@]} r k i last=-1
  local out=$work/$name
  mkdir -p "$out"
  for ((r = 0; r < rounds; r++)); do
    local order
    mapfile -t order < <(seq 0 $((n - 1)) | shuf)
    if [ "${order[0]}" = "$last" ] && [ "$n" -gt 1 ]; then order=("${order[@]:1}" "${order[0]}"); fi
    last=${order[$((n - 1))]}
    for i in "${order[@]}"; do
      local prep=()
      [ -z "${case_prep[$i]}" ] || prep=(--prepare "${case_prep[$i]}")
      # shellcheck disable=SC2086
      env ${case_env[$i]:-} hyperfine -N -i --warmup 1 --runs "$runs" "${prep[@]}" --export-csv "$out/$r.$i.csv" \
        -n "case$i" "${case_cmd[$i]}" >/dev/null 2>&1
    done
  done
  wall=() ratio=() spread=()
  for ((i = 0; i < n; i++)); do
    for ((r = 0; r < rounds; r++)); do
      paste -d' ' <(awk -F, 'NR == 2 { print $4 }' "$out/$r.$i.csv") <(awk -F, 'NR == 2 { print $4 }' "$out/$r.0.csv")
    done >"$out/$i.pairs"
    wall[i]=$(awk '{ print $1 * 1000 }' "$out/$i.pairs" | median)
    ratio[i]=$(awk '{ print $1 / $2 }' "$out/$i.pairs" | median)
    spread[i]=$(awk '{ print $1 / $2 }' "$out/$i.pairs" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }')
  done
}

# row PART CASE FIGURES AGAINST RATIO TARGET (bench/lib.sh)
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { ok = op == "<=" ? v <= t : v >= t; print ok ? "met" : "MISSED" }'; }

# ---------------------------------------------------------------------------
echo "== limit: $limit_accounts accounts x 365 days of logs" >&2
lim=$work/limit
install "$lim"
"$build/bench/bench_make_site" "$lim/data/" accounts="$limit_accounts" group_lines="$limit_accounts" days=365
acct=acct$((limit_accounts / 2))
sum=$lim/data/$acct.sum
(
  cd "$lim/cgi-bin"
  export REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 PATH_INFO=/17 QUERY_STRING=AD=$acct
  ./pictor.exe >/dev/null  # the summary, current
  case_names=(floor "pictor, limit, warm" "pictor, limit, new day" "pictor, limit, first build" "pictor, no limit"
              "redirect, limit, warm" "redirect, limit, first build")
  case_env=("" "" "" "" QUERY_STRING=AD=open "" "")
  case_prep=("" "" "$tool behind $lim/data/ $acct" "rm -f $sum" "" "" "rm -f $sum")
  case_cmd=("$floor" ./pictor.exe ./pictor.exe ./pictor.exe ./pictor.exe ./redirect.exe ./redirect.exe)
  part limit "$rounds" "$runs"
  for ((i = 1; i < ${#case_names[@]}; i++)); do
    target=""
    case "$i" in
      1 | 4 | 5) target="<= 1.2x: $(verdict "${ratio[i]}" 1.2 "<=")" ;;
      2) target="<= 1.5x (first display of a day): $(verdict "${ratio[i]}" 1.5 "<=")" ;;
    esac
    row limit "${case_names[$i]}" "$(printf '%.3f ms; %s' "${wall[i]}" "$(files "$i")")" \
      "$(printf 'floor %.3f ms' "${wall[0]}")" "$(printf '%.2fx wall (rounds %s)' "${ratio[i]}" "${spread[i]}")" "$target"
  done
  row limit "limit check alone: pictor with limit, warm, against pictor without" "" "" \
    "$(awk -v a="${ratio[1]}" -v b="${ratio[4]}" 'BEGIN { printf "%.2fx wall", a / b }')" ""
)

# ---------------------------------------------------------------------------
echo "== table: $table_accounts accounts x 365 days of logs" >&2
tab=$work/table
install "$tab"
printf 'benchcode\nDISABLED\n\n' >"$tab/data/verify.dat"
printf 'Enabled\n' >"$tab/data/java.dat"
"$build/bench/admin_make_fixture" "$tab/data/" "$table_accounts" 365
printf '%s\nNONE\n' "$(date -d '-364 days' +%-m/%-d/%y)" >"$tab/data/date_str.dat"
(
  cd "$tab/cgi-bin"
  cookie=$(bench_session . benchcode)
  export REQUEST_METHOD=GET HTTP_COOKIE=$cookie
  totals() { ./halvik.exe | bench_page_totals; }
  start=$(date +%s.%N)
  first=$(totals)
  end=$(date +%s.%N)
  warm=$(totals)
  literal=$(./admin_literal_walk | sed 's/^TOTALS //')
  echo "totals (displays clicks): first build $first, warm $warm, literal walk $literal" >&2
  if [ "$first" != "$literal" ] || [ "$warm" != "$literal" ]; then
    echo "totals.sh: the summaries and the literal walk disagree" >&2
    exit 1
  fi
  row table "first request after the upgrade (once)" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f ms", (b - a) * 1000 }')" \
    "" "" ""
  case_names=("literal walk" "halvik, warm" "halvik, new day" "halvik, first build")
  case_env=("" "" "" "")
  case_prep=("" "" "$tool behind $tab/data/" "find $tab/data -maxdepth 1 -name '*.sum' -delete")
  case_cmd=(./admin_literal_walk ./halvik.exe ./halvik.exe ./halvik.exe)
  part table "$heavy_rounds" "$heavy_runs"
  for i in 1 2 3; do
    r=${ratio[i]} target=""
    case "$i" in
      1) target="<= 30 ms: $(verdict "${wall[i]}" 30 "<=")" ;;
      2) target="<= 150 ms: $(verdict "${wall[i]}" 150 "<=")" ;;
    esac
    row table "${case_names[$i]}" "$(printf '%.1f ms; %s' "${wall[i]}" "$(files "$i")")" \
      "$(printf 'literal walk %.1f ms' "${wall[0]}")" \
      "$(awk -v r="$r" -v s="${spread[i]}" 'BEGIN { printf "%.3fx wall (rounds %s; %.1fx faster)", r, s, 1 / r }')" "$target"
  done
  row table "literal walk" "$(printf '%.1f ms; %s' "${wall[0]}" "$(files 0)")" "" "" ""
)

# ---------------------------------------------------------------------------
echo "== table: $large_table_accounts accounts x 365 days of logs, warm" >&2
big=$work/large_table
install "$big"
printf 'benchcode\nDISABLED\n\n' >"$big/data/verify.dat"
printf 'Enabled\n' >"$big/data/java.dat"
"$build/bench/admin_make_fixture" "$big/data/" "$large_table_accounts" 365 links
printf '%s\nNONE\n' "$(date -d '-364 days' +%-m/%-d/%y)" >"$big/data/date_str.dat"
(
  cd "$big/cgi-bin"
  cookie=$(bench_session . benchcode)
  export REQUEST_METHOD=GET HTTP_COOKIE=$cookie
  ./halvik.exe >/dev/null  # the summaries, built
  case_names=(floor "halvik, warm")
  case_env=("" "")
  case_prep=("" "")
  case_cmd=("$floor" ./halvik.exe)
  part large_table "$heavy_rounds" "$heavy_runs"
  row table "halvik, $large_table_accounts accounts, warm" "$(printf '%.1f ms; %s' "${wall[1]}" "$(files 1)")" \
    "" "" "<= 150 ms: $(verdict "${wall[1]}" 150 "<=")"
)
rm -rf "$big"

# ---------------------------------------------------------------------------
echo "== stats: one account of $stats_accounts with 5 years of logs" >&2
sta=$work/stats
install "$sta"
"$build/bench/bench_make_site" "$sta/data/" accounts="$stats_accounts" group_lines="$stats_accounts" days=1826
printf 'USERNAME=acct1&PASSWORD=pw1' >"$sta/body"
(
  cd "$sta/cgi-bin"
  export REQUEST_METHOD=POST CONTENT_LENGTH=27 CONTENT_TYPE=application/x-www-form-urlencoded
  stats="$tool feed $sta/body ./stats.exe"
  # Into a file: grep -q would stop reading at the heading, and the page's
  # later writes would fail.
  $stats >"$sta/page.html"
  grep -q '<h1>Statistics of acct1</h1>' "$sta/page.html" || { echo "totals.sh: the statistics page shows no figures" >&2; exit 1; }
  case_names=("floor through the feed" "stats, warm" "stats, first build")
  case_env=("" "" "")
  case_prep=("" "" "rm -f $sta/data/acct1.sum")
  case_cmd=("$tool feed $sta/body $floor" "$stats" "$stats")
  part stats "$rounds" "$runs"
  for i in 1 2; do
    target=""
    [ "$i" = 1 ] && target="<= 1.3x: $(verdict "${ratio[i]}" 1.3 "<=")"
    row stats "${case_names[$i]}" "$(printf '%.3f ms; %s' "${wall[i]}" "$(files "$i")")" \
      "$(printf 'the floor through the feed, %.3f ms' "${wall[0]}")" \
      "$(printf '%.2fx wall (rounds %s)' "${ratio[i]}" "${spread[i]}")" "$target"
  done
)

# ---------------------------------------------------------------------------
results_table part case figures against ratio target
