#!/bin/sh
# The cost of the visitor cap and the robot filter on a page view.
#
#   bench/visitor_filters.sh [base-revision]      (default: main)
#
# Builds the release (static) programs of this tree and the image program of
# the base revision (before the cap and the filter), makes a throw-away
# installation with one group of 1000 lines over 500 accounts, every tenth
# account capped, and measures side by side in one run (every command once
# per round, in an order that rotates each round):
#   floor       a static C program printing the ad server's header,
#   zepra       a visitor without cookies,
#   zepra_cap   a visitor whose cookie holds counts of 20 capped accounts,
#               four of them at their cap,
#   pictor      counting a display for a browser, the robot list shipped,
#   pictor_base the base revision's image program on the same request.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-main}
jobs=${JOBS:-6}
work=$(mktemp -d "${TMPDIR:-/tmp}/vfbench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S "$repo" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$work/build" -j"$jobs" --target zepra pictor header_floor bench_spawn >/dev/null
mkdir "$work/base-src"
git -C "$repo" archive "$base" | tar -x -C "$work/base-src"
cmake -S "$work/base-src" -B "$work/base-build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$work/base-build" -j"$jobs" --target pictor >/dev/null

. "$repo/bench/group_site.sh"
make_group_site "$work/site"
data=$work/site/data
i=10
while [ $i -le 500 ]; do printf '5\n' >"$data/acct$i.cap"; i=$((i + 10)); done
cd "$work/site/cgi-bin"
cp "$work/build/cgi-bin/zepra.exe" "$work/build/cgi-bin/pictor.exe" "$work/build/bench/header_floor" .
cp "$work/base-build/cgi-bin/pictor.exe" pictor_base.exe
# The shipped robot list, as setup writes it: the names of SHIPPED_NAMES.
{
  echo Enabled
  sed -n '/SHIPPED_NAMES\[\] = {/,/^};/p' "$repo/common/robot_filter.cpp" | grep -o '"[^"]*"' | tr -d '"'
} >"$data/robots.dat"

lapse=$(($(date +%s) + 3600))
counts=$lapse
i=10
while [ $i -le 200 ]; do
  n=1
  [ $i -le 40 ] && n=5
  counts="$counts/acct$i/$n"
  i=$((i + 10))
done
agent="Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36"
export REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 PATH_INFO=/17 QUERY_STRING=AD=acct251 HTTP_USER_AGENT="$agent"

echo "== wall time (${RUNS:-2000} rounds)"
printf '%-12s%10s%9s   %s\n' "" "median ms" "x floor" "quartiles of x floor"
"$work/build/bench/bench_spawn" compare "${RUNS:-2000}" 100 + floor ./header_floor + zepra ./zepra.exe \
  + zepra_cap ./zepra.exe "HTTP_COOKIE=VCAP=$counts" + pictor ./pictor.exe + pictor_base ./pictor_base.exe |
  awk -F'\t' '{ printf "%-12s%10.3f%9.2f   %.2f %.2f\n", $1, $2, $3, $4, $5 }'
