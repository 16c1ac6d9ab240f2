#!/bin/sh
# The cost of signed banner addresses: the image program and the ad server
# with the option on, side by side with the option off and the floor of any
# CGI answer.
#
#   bench/signing.sh [build-dir]      (default: build-ads-rel)
#
# Builds the release (static) programs and makes three throw-away
# installations of 500 accounts (one group of 1000 lines): signing off,
# signing on, and signing on with a busy minute (FILL addresses, default
# 100000, recorded as used in the current minute before the run, so that a
# display searches the deeper generations of the record). Then measures in
# one run, every command once per round, each round in a random order:
#   floor        a static C program printing the ad server's header,
#   pictor-off   a display of a random account at a random display number,
#   pictor-on    a display of a fresh signed address (random account and
#                number, one address made beforehand per run),
#   pictor-busy  the same in the installation with the busy minute,
#   zepra-off, zepra-on   a page view (the signing of its addresses),
# and the instructions of each (callgrind, one request). Afterwards it
# checks that every signed display counted exactly once.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-ads-rel}
jobs=${JOBS:-6}
runs=${RUNS:-2000}
warmup=100
fill=${FILL:-100000}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target zepra pictor header_floor bench_spawn bench_sign_addresses >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/signbench-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
. "$repo/bench/group_site.sh"

# install NAME SIGNING: an installation in $work/NAME with signing.dat SIGNING.
install() {
  dir=$work/$1
  make_group_site "$dir"
  cp "$build/cgi-bin/zepra.exe" "$build/cgi-bin/pictor.exe" "$dir/cgi-bin/"
  printf '%s\n' "$2" >"$dir/data/signing.dat"
}
install off Disabled
install on Enabled
install busy Enabled
sign=$build/bench/bench_sign_addresses
addresses=$((runs + warmup + 1))
"$sign" "$work/on/data" "$addresses" 500 >"$work/on.addresses"
"$sign" "$work/busy/data" "$addresses" 500 "$fill" >"$work/busy.addresses"

spawn=$build/bench/bench_spawn
floor=$build/bench/header_floor
echo "== wall time ($runs rounds, each starting the six once in a random order)"
printf '%-12s%10s%9s   %s\n' "" "median ms" "x floor" "quartiles of x floor"
env -i PATH="$PATH" REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 "$spawn" compare "$runs" "$warmup" \
  + floor "$floor" \
  + pictor-off ./pictor.exe CHDIR="$work/off/cgi-bin" PATH_INFO=/{1-500} QUERY_STRING=AD=acct{1-500} \
  + pictor-on ./pictor.exe CHDIR="$work/on/cgi-bin" PATH_INFO={line:$work/on.addresses:1} \
    QUERY_STRING={line:$work/on.addresses:2} \
  + pictor-busy ./pictor.exe CHDIR="$work/busy/cgi-bin" PATH_INFO={line:$work/busy.addresses:1} \
    QUERY_STRING={line:$work/busy.addresses:2} \
  + zepra-off ./zepra.exe CHDIR="$work/off/cgi-bin" PATH_INFO=/index.shtml \
  + zepra-on ./zepra.exe CHDIR="$work/on/cgi-bin" PATH_INFO=/index.shtml >"$work/wall"
awk -F'\t' '{ printf "%-12s%10.3f%9.2f   %.2f %.2f\n", $1, $2, $3, $4, $5; ms[$1] = $2 }
  END {
    printf "\nratio of medians: pictor-on / pictor-off %.2f, pictor-busy / pictor-off %.2f, zepra-on / zepra-off %.2f\n",
      ms["pictor-on"] / ms["pictor-off"], ms["pictor-busy"] / ms["pictor-off"], ms["zepra-on"] / ms["zepra-off"]
  }' "$work/wall"

echo
echo "== instructions (callgrind, one request each)"
count() {  # name dir path-info query
  out=$(cd "$2" && env -i REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 PATH_INFO="$3" QUERY_STRING="$4" \
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.$1" "./$5" 2>&1 >/dev/null | sed -n 's/.*Collected : *//p')
  printf '%-12s %s\n' "$1" "$out"
}
last_on=$(tail -n 1 "$work/on.addresses")
last_busy=$(tail -n 1 "$work/busy.addresses")
(cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/cg.floor" "$floor" 2>&1 >/dev/null |
  sed -n 's/.*Collected : */floor        /p')
count pictor-off "$work/off/cgi-bin" /17 AD=acct250 pictor.exe
count pictor-on "$work/on/cgi-bin" "$(printf '%s' "$last_on" | cut -f1)" "$(printf '%s' "$last_on" | cut -f2)" pictor.exe
count pictor-busy "$work/busy/cgi-bin" "$(printf '%s' "$last_busy" | cut -f1)" "$(printf '%s' "$last_busy" | cut -f2)" pictor.exe
count zepra-off "$work/off/cgi-bin" /index.shtml "" zepra.exe
count zepra-on "$work/on/cgi-bin" /index.shtml "" zepra.exe

echo
# Every address was sent once (the last one under callgrind), so the
# displays counted must be exactly the addresses: none refused as used.
displays() {  # the displays of every day log of a data directory
  cat "$1"/*_acct*.dly 2>/dev/null | fold -w 1 |
    awk '/B/ { n += 1 } /T/ { n += 10 } /H/ { n += 100 } /K/ { n += 1000 } /M/ { n += 10000 } END { print n + 0 }'
}
for name in on busy; do
  printf 'signing %-5s %s addresses sent, %s displays counted; the record: %s KB on disk\n' \
    "$name:" "$addresses" "$(displays "$work/$name/data")" "$(du -k "$work/$name/data/used" | tail -n 1 | cut -f1)"
done
