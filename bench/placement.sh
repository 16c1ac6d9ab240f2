#!/bin/sh
# The banner for pages without includes against the ad server's include.
#
#   bench/placement.sh [build-dir]      (default: build-ads-rel)
#
# Builds the release (static) programs, makes a throw-away installation with
# one group of 1000 lines over 500 accounts, and measures side by side in one
# run: wall time (every command once per round, each round in a random
# order) and instructions (callgrind) of, for that same group,
#   zepra          the server-side include of a page of the group,
#   frame          vitrine's frame document, the group as a parameter,
#   script         vitrine's script, the group as a parameter,
#   frame-referer  vitrine's frame document, the group from a same-origin
#                  Referer.
# The ratios are each command's to zepra's run of the same round.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-ads-rel}
jobs=${JOBS:-6}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target zepra vitrine bench_spawn >/dev/null
build=$(cd "$build" && pwd)  # the runs happen in the installation's directory

work=$(mktemp -d "${TMPDIR:-/tmp}/placebench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
. "$repo/bench/group_site.sh"
make_group_site "$work"
cp "$build/cgi-bin/zepra.exe" "$build/cgi-bin/vitrine.exe" "$work/cgi-bin/"

cd "$work/cgi-bin"
# The variables a web server sets for all of them; each command adds its
# own (mod_include gives zepra the page's DOCUMENT_URI).
export REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 HTTP_HOST=ads.example
unset PATH_INFO QUERY_STRING DOCUMENT_URI HTTP_REFERER
zepra="DOCUMENT_URI=/sports/index.shtml"
frame="QUERY_STRING=group=sports"
script="PATH_INFO=/script QUERY_STRING=group=sports"
referer="HTTP_REFERER=http://ads.example/sports/index.html"

echo "== wall time (${RUNS:-3000} rounds, each starting the four once in a random order)"
printf '%-14s%10s%9s   %s\n' "" "median ms" "x zepra" "quartiles of x zepra"
# shellcheck disable=SC2086
"$build/bench/bench_spawn" compare "${RUNS:-3000}" 200 + zepra ./zepra.exe $zepra + frame ./vitrine.exe $frame \
  + script ./vitrine.exe $script + frame-referer ./vitrine.exe $referer |
  awk -F'\t' '{ printf "%-14s%10.3f%9.3f   %.3f %.3f\n", $1, $2, $3, $4, $5 }'
echo
echo "== instructions (callgrind, one request each)"
for name in zepra frame script referer; do
  eval "settings=\$$name"
  program=./vitrine.exe
  [ "$name" != zepra ] || program=./zepra.exe
  # shellcheck disable=SC2086
  env $settings valgrind --tool=callgrind --callgrind-out-file="$work/cg.$name" $program >/dev/null \
    2>"$work/cg.$name.log" || true
  printf '%-14s %s\n' "$name" "$(sed -n 's/.*Collected : *//p' "$work/cg.$name.log")"
done
