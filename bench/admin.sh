#!/usr/bin/env bash
# The main accounts table over a year of day logs, against the literal walk.
#
#   bench/admin.sh [build-dir]      (default: build-adm1-rel)
#
# Builds the release (static) programs, makes a throw-away installation of
# ACCOUNTS accounts (1000) with one day log for each of the last DAYS days
# (365; about 365 000 files), and measures side by side in one run, for
# three statistics periods (line 1 of date_str.dat; line 2 is NONE):
#   recent     a first day of this month as setup stores it, with the
#              two-digit day (e.g. 12/09/26): the walk by value stops there,
#              the literal walk never meets the text and runs back to 1997;
#   year-setup the first one-digit day inside the year of logs, stored the
#              same way (e.g. 1/01/26): both count most of the year, the
#              literal walk then goes on to 1997;
#   year       the oldest day of the logs in the canonical form (e.g.
#              12/23/25), which both walks meet: the whole year is counted;
# the wall time (hyperfine), the files opened and probed (perf stat on the
# system calls, or strace -c without perf) and the peak RSS (/usr/bin/time) of
#   halvik     the whole main accounts table (one CGI request),
#   literal    the literal day-by-day walk over the same accounts (walk only).
# Where both walks cover the same days they must report the same totals.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/lib.sh"
build=${1:-$repo/build-adm1-rel}
jobs=${JOBS:-6}
accounts=${ACCOUNTS:-1000}
days=${DAYS:-365}
runs=${RUNS:-3}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target halvik admin_make_fixture admin_literal_walk >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/admbench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cgi-bin" "$work/data"
cp "$build/cgi-bin/halvik.exe" "$build/bench/admin_literal_walk" "$work/cgi-bin/"
data=$work/data
printf '%s\n' "$data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
  /banners/ /cgi-bin/ 2 "Content-type:  text/html" >"$work/cgi-bin/global.dat"
printf 'benchcode\nDISABLED\n\n' >"$data/verify.dat"
printf 'Enabled\n' >"$data/java.dat"

echo "== fixture: $accounts accounts x $days days of logs"
"$build/bench/admin_make_fixture" "$data/" "$accounts" "$days"
echo "files in the data directory: $(ls -f "$data" | wc -l)"

# The three first days (see above).
back=$((days - 1))
year=$(date -d "-$back days" +%-m/%-d/%y)
i=$back
while [ "$(date -d "-$i days" +%-d)" -ge 10 ]; do i=$((i - 1)); done
year_setup=$(date -d "-$i days" +%-m/%d/%y)
i=0
while [ "$(date -d "-$i days" +%-d)" -ge 10 ]; do i=$((i + 1)); done
recent=$(date -d "-$i days" +%-m/%d/%y)

# Counts the file system calls of one command.
count_calls() {
  if command -v perf >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    perf stat -x, -o "$work/calls.txt" -e syscalls:sys_enter_openat,syscalls:sys_enter_access,syscalls:sys_enter_newfstatat,syscalls:sys_enter_getdents64 \
      "$@" >/dev/null 2>&1
    awk -F, '$3 ~ /sys_enter/ { sub("syscalls:sys_enter_", "", $3); printf "%s %s, ", $3, $1 }' "$work/calls.txt"
  else
    strace -f -c -o "$work/calls.txt" "$@" >/dev/null
    awk '$NF ~ /^(openat|access|faccessat2?|newfstatat|getdents64)$/ { printf "%s %s, ", $NF, $4 }' "$work/calls.txt"
  fi
}

cd "$work/cgi-bin"
cookie=$(bench_session . benchcode)
halvik="env REQUEST_METHOD=GET HTTP_COOKIE=$cookie ./halvik.exe"
literal="./admin_literal_walk"

for period in recent year_setup year; do
  eval "first=\$$period"
  printf '%s\nNONE\n' "$first" >"$data/date_str.dat"
  echo
  echo "== period '$period': from $first to current"
  # shellcheck disable=SC2086
  page_totals=$($halvik | bench_page_totals)
  literal_totals=$($literal | sed 's/^TOTALS //')
  echo "totals (displays clicks): halvik $page_totals, literal $literal_totals"
  if [ "$period" = year ] && [ "$page_totals" != "$literal_totals" ]; then
    echo "the walks disagree" >&2
    exit 1
  fi

  hyperfine -N --warmup 1 --runs "$runs" --export-markdown "$work/wall.md" \
    -n halvik "$halvik" -n literal "$literal" >/dev/null
  cat "$work/wall.md"

  for name in halvik literal; do
    eval "cmd=\$$name"
    # shellcheck disable=SC2086
    rss=$( { /usr/bin/time -f '%M' $cmd >/dev/null; } 2>&1 | tail -1)
    # shellcheck disable=SC2086
    calls=$(count_calls $cmd)
    echo "$name: peak RSS ${rss} KB; ${calls%, }"
  done
done
