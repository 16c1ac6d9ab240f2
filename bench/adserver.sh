#!/bin/sh
# Ad server and image endpoint against the floor of any CGI answer.
#
#   bench/adserver.sh [build-dir]      (default: build-ads-rel)
#
# Builds the release (static) programs, makes a throw-away installation with
# one group of 1000 lines over 500 accounts, and measures side by side in one
# run: wall time (every command once per round, each round in a random
# order) and instructions (callgrind) of
#   zepra   serving a page of that group,
#   pictor  counting one display of an account of it,
#   floor   a static C program printing the same header.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-ads-rel}
jobs=${JOBS:-6}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target zepra pictor header_floor bench_spawn >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/adbench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
# pictor counts acct250 of the group.
. "$repo/bench/group_site.sh"
make_group_site "$work"
cp "$build/cgi-bin/zepra.exe" "$build/cgi-bin/pictor.exe" "$build/bench/header_floor" "$work/cgi-bin/"
data=$work/data

cd "$work/cgi-bin"
# One environment for all three (no wrapper process in the measurement):
# zepra resolves the path /17 to no group of its own and serves the default
# group; pictor counts display 17 of acct250.
export REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 PATH_INFO=/17 QUERY_STRING=AD=acct250
zepra=./zepra.exe
pictor=./pictor.exe
floor=./header_floor

echo "== wall time (${RUNS:-2000} rounds, each starting the three once in a random order)"
# zepra always exits with status 1.
printf '%-8s%10s%9s   %s\n' "" "median ms" "x floor" "quartiles of x floor"
"$build/bench/bench_spawn" compare "${RUNS:-2000}" 100 + floor "$floor" + zepra "$zepra" + pictor "$pictor" |
  awk -F'\t' '{ printf "%-8s%10.3f%9.2f   %.2f %.2f\n", $1, $2, $3, $4, $5 }'
echo
echo "== instructions (callgrind, one request each)"
for name in floor zepra pictor; do
  eval "cmd=\$$name"
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.$name" $cmd >/dev/null 2>"$work/cg.$name.log" || true
  printf '%-7s %s\n' "$name" "$(sed -n 's/.*Collected : *//p' "$work/cg.$name.log")"
done
echo
echo "displays counted by pictor during the run: $(wc -c <"$data/$(date +%-m_%-d_%y)_acct250.dly") letters in today's log (compacted now and then)"
