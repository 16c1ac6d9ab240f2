#!/usr/bin/env bash
# The page view on a shared file system: a GlusterFS volume (the cluster
# test's own, tests/cluster/volume.js: a private glusterd, one brick, two
# FUSE clients, the options of docs/scaling.md) against the local disk.
#
#   bench/cluster.sh [--quick] [--keep]
#
# Run as root (it mounts the volume), one at a time on the machine (it
# takes the cluster test's lock). Builds the release programs in
# build-perf-rel/ (BUILD_DIR to change it) and prints one table, also
# written to the work directory as results.md. Measured side by side in one
# run, every comparison in rounds of a random order:
#   invocation  zepra, pictor and redirect started as the web server starts
#               them, their data directory on the local disk and on the
#               volume: median whole-process timings, and on the volume the
#               file operations the brick served per request (gluster's
#               volume profile: each is a round trip of the FUSE client);
#               with BASELINE set to the cgi-bin directory of another build,
#               that build's programs on the volume beside them;
#   calls       the system calls of zepra and pictor (strace -c over RUNS
#               requests): how many per request and what each costs on the
#               local disk and on the volume;
#   load        displays per second through the image program of two
#               Apache front ends at once, each on its own mount of the one
#               data directory, for one account (every display appends to
#               one day log) and for many accounts; beside them one front
#               end on the local disk. Afterwards the displays in the day
#               logs are shown beside the answers wrk saw (the cluster test
#               is what proves the counts exact). With BASELINE, the
#               volume's loads and the local disk's load of one account
#               run with the baseline's programs too. CONNECTIONS (8)
#               connections per front end; the local disk has twice as many.
# --quick: one round, few runs, one-second loads (keeps the command working;
# rough figures). --keep leaves the work directory (printed at the end).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-perf-rel}
baseline=${BASELINE:-}
. "$repo/bench/lib.sh"
bench_options "$@"
if [ "$(id -u)" -ne 0 ]; then
  echo "cluster.sh: run it as root (it mounts a GlusterFS volume)" >&2
  exit 1
fi
for tool in cmake hyperfine strace wrk curl node flock; do
  command -v "$tool" >/dev/null || { echo "cluster.sh: $tool is missing (deploy/packages.sh: groups bench and cluster)" >&2; exit 1; }
done
if [ $quick = 1 ]; then
  ROUNDS=${ROUNDS:-1} RUNS=${RUNS:-10} LOAD_SECONDS=${LOAD_SECONDS:-1}
else
  ROUNDS=${ROUNDS:-4} RUNS=${RUNS:-40} LOAD_SECONDS=${LOAD_SECONDS:-5}
fi
ACCOUNTS=50 MANY=64 CONNECTIONS=${CONNECTIONS:-8}

echo "== building the release programs in $build" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target zepra vitrine pictor redirect stats halvik morrel quist setup bench_make_site >/dev/null

exec 9>/tmp/banner-rotation-cluster-test.lock
flock -w 1500 9 || { echo "cluster.sh: the cluster test's lock stayed busy" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/clusterbench-XXXXXX")
chmod 755 "$work"  # the web server's user reaches the sites and the mounts
apache_pids=() ctl_pid="" keeper_pid=""
cleanup() {
  for pid in "${apache_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ -n "$ctl_pid" ]; then
    echo stop >&8 || true
    wait "$ctl_pid" 2>/dev/null || true
  fi
  [ -z "$keeper_pid" ] || kill "$keeper_pid" 2>/dev/null || true
  if [ $keep = 0 ]; then rm -rf "$work"; else echo "work directory kept: $work" >&2; fi
}
trap cleanup EXIT

# The volume, driven through a FIFO (bench/cluster/volume_ctl.js).
mkfifo "$work/ctl.in"
node "$repo/bench/cluster/volume_ctl.js" "$work/volume" 2 <"$work/ctl.in" >"$work/ctl.out" 2>&1 &
ctl_pid=$!
exec 8>"$work/ctl.in"
for _ in $(seq 600); do grep -q '^ready$' "$work/ctl.out" && break; kill -0 "$ctl_pid" 2>/dev/null || break; sleep 0.1; done
grep -q '^ready$' "$work/ctl.out" || { cat "$work/ctl.out" >&2; exit 1; }
mapfile -t mounts < <(sed -n 's/^mount //p' "$work/ctl.out")
gluster() {
  # The CLI inside the volume's network namespace: the namespace of the
  # glusterd that the controller started.
  local glusterd
  glusterd=$(cat "$work/volume/glusterd.pid")
  nsenter --target "$glusterd" --net -- gluster --mode=script --glusterd-sock="$work/volume/run/glusterd.socket" \
    --log-file="$work/volume/log/cli.log" "$@"
}

rows=$work/rows.tsv
: >"$rows"

# An installation: DIR/cgi-bin (PROGRAMS' programs, global.dat naming DATA)
# and, unless it is there already, DATA made by bench_make_site, with MANY
# accounts free1... without limits beside the generator's.
#   install DIR PROGRAMS DATA
install() {
  local dir=$1 programs=$2 data=$3 i
  mkdir -p "$dir/cgi-bin" "$dir/banners"
  cp "$programs"/*.exe "$dir/cgi-bin/"
  head -c 2048 /dev/zero | tr '\0' 'G' >"$dir/banners/banner.gif"
  printf '%s\n' "$data/" /images/graph.gif /images/logo.gif "unused variable" /cgi-bin/redirect.exe \
    "$dir/banners/" /cgi-bin/ 2 "Content-type:  text/html" >"$dir/cgi-bin/global.dat"
  [ -f "$data/quenby.dat" ] && return 0
  mkdir -p "$data"
  "$build/bench/bench_make_site" "$data/" accounts=$ACCOUNTS group_lines=100 days=30
  for ((i = 1; i <= MANY; i++)); do
    for ext in inf url alt pas; do cp "$data/open.$ext" "$data/free$i.$ext"; done
  done
}

# On the volume the data directory is the mount point itself, as
# docs/scaling.md advises, and once more one level below it: every level of
# a path below the mount point is looked up again on every open.
install "$work/local" "$build/cgi-bin" "$work/local/data"
install "$work/volume-site" "$build/cgi-bin" "${mounts[0]}"
install "$work/volume-deeper" "$build/cgi-bin" "${mounts[0]}/deeper"
sides=(local volume deeper)
[ -z "$baseline" ] || { install "$work/baseline-site" "$baseline" "${mounts[0]}"; sides+=(baseline); }
site_of() { echo "$work/$(case $1 in local) echo local ;; volume) echo volume-site ;; deeper) echo volume-deeper ;; baseline) echo baseline-site ;; esac)"; }
label_of() { case $1 in volume) echo volume ;; deeper) echo "volume, data directory one level below the mount point" ;; baseline) echo "volume, baseline build" ;; esac; }

# The requests of a page view: NAME QUERY_STRING PROGRAM.
requests=("zepra||zepra" "pictor, account without limits|AD=open|pictor"
          "pictor, account with a display limit, 30 days of logs|AD=acct7|pictor" "redirect, account without limits|AD=open|redirect")
export REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 PATH_INFO=/17

echo "== invocation" >&2
for req in "${requests[@]}"; do
  IFS='|' read -r name query program <<<"$req"
  declare -A ms=()
  for ((r = 1; r <= ROUNDS; r++)); do
    # Every round in a random order.
    mapfile -t order < <(printf '%s\n' "${sides[@]}" | shuf)
    for side in "${order[@]}"; do
      (cd "$(site_of "$side")/cgi-bin" && QUERY_STRING=$query hyperfine -N -i --warmup 3 --runs "$RUNS" \
        --export-json "$work/h.json" "./$program.exe" >/dev/null 2>&1)
      ms[$side]+="$(node -e 'console.log(require(process.argv[1]).results[0].median * 1000)' "$work/h.json") "
    done
  done
  local_ms=$(echo "${ms[local]}" | tr ' ' '\n' | median)
  for side in "${sides[@]}"; do
    [ "$side" = local ] && continue
    m=$(echo "${ms[$side]}" | tr ' ' '\n' | median)
    # The file operations the brick served per request.
    gluster volume profile shared start >/dev/null 2>&1 || true
    gluster volume profile shared info clear >/dev/null
    (cd "$(site_of "$side")/cgi-bin" && for ((i = 0; i < RUNS; i++)); do QUERY_STRING=$query "./$program.exe" >/dev/null || true; done)
    fops=$(gluster volume profile shared info incremental | awk -v n="$RUNS" '
      /No. of calls/ { on = 1; next }
      on && NF >= 6 && $NF ~ /^[A-Z]+$/ && $NF != "FORGET" && $NF != "RELEASE" && $NF != "RELEASEDIR" {
        total += $(NF - 1); line = line sprintf("%s %.1f, ", $NF, $(NF - 1) / n) }
      END { sub(/, $/, "", line); printf "%.1f round trips (%s)", total / n, line }')
    row invocation "$name: $(label_of "$side")" "$(printf '%.2f ms; %s' "$m" "$fops")" \
      "$(awk -v a="$m" -v b="$local_ms" 'BEGIN { printf "%.1fx the local disk (%.2f ms)", a / b, b }')"
  done
done

echo "== calls" >&2
calls='openat|open|close|read|pread64|write|flock|fstat|newfstatat|stat|statx|access|faccessat|faccessat2|unlink|rename|link|fsync|getdents64|lseek'
for req in "zepra||zepra" "pictor, account without limits|AD=open|pictor"; do
  IFS='|' read -r name query program <<<"$req"
  for side in local volume; do
    (cd "$(site_of "$side")/cgi-bin" && for ((i = 0; i < RUNS; i++)); do
      QUERY_STRING=$query strace -c -w -o "$work/strace.$side.$i" "./$program.exe" >/dev/null 2>&1 || true
    done)
  done
  # Per request: how many calls of each kind, and the microseconds one call
  # took on each side.
  line=$(awk -v n="$RUNS" -v calls="^($calls)\$" '
    FNR == 1 { side = FILENAME ~ /strace\.local\./ ? "local" : "volume" }
    $NF ~ calls && $4 ~ /^[0-9]+$/ { count[$NF, side] += $4; secs[$NF, side] += $2; seen[$NF] = 1 }
    END {
      for (c in seen) {
        l = count[c, "local"]; v = count[c, "volume"]
        printf "%s %.1f x %.0f/%.0f us; ", c, v / n, l ? secs[c, "local"] * 1e6 / l : 0, v ? secs[c, "volume"] * 1e6 / v : 0
      }
    }' "$work"/strace.local.* "$work"/strace.volume.*)
  row calls "$name: calls per request x microseconds per call, local/volume (wall time in the call, under strace)" "${line%; }" "-"
done

echo "== load" >&2
cat >"$work/many.lua" <<LUA
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/cgi-bin/pictor.exe?AD=free" .. math.random($MANY))
end
LUA
# A front end: the private Apache of deploy/ on a free port, the programs
# of this build, global.dat naming DATA. Sets the variable VAR to its origin.
#   front VAR DIR DATA
front() {
  local var=$1 dir=$2 data=$3 port attempt
  "$repo/deploy/install-site.sh" --programs "$build/cgi-bin" --site "$dir" >/dev/null
  install "$dir" "$build/cgi-bin" "$data"
  sed -i "6s|.*|$dir/htdocs/banners/|" "$dir/cgi-bin/global.dat"
  head -c 2048 /dev/zero | tr '\0' 'G' >"$dir/htdocs/banners/banner.gif"
  chown -R www-data:www-data "$data"
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    "$repo/deploy/apache.sh" "$dir" "$port" >"$dir/apache.out" 2>&1 &
    apache_pids+=($!)
    for _ in $(seq 50); do
      if curl -fs -o /dev/null "http://127.0.0.1:$port/cgi-bin/pictor.exe?AD=open&LOG=OFF"; then
        printf -v "$var" 'http://127.0.0.1:%s' "$port"
        return
      fi
      sleep 0.1
    done
    kill -TERM "${apache_pids[-1]}" 2>/dev/null || true
  done
  echo "cluster.sh: Apache did not start in $dir" >&2
  exit 1
}
front origin_a "$work/front-a" "${mounts[0]}"
front origin_b "$work/front-b" "${mounts[1]}"
front origin_l "$work/front-local" "$work/front-local/loaddata"

displays() {  # DATA: all displays in the day logs of today
  cat "$1"/"$(date +%-m_%-d_%y)"_*.dly 2>/dev/null | node -e '
    let d = 0; const v = { B: 1, T: 10, H: 100, K: 1000, M: 10000 };
    process.stdin.on("data", (b) => { for (const c of b.toString("latin1")) d += v[c] || 0; });
    process.stdin.on("end", () => console.log(d));'
}
# wrk_run CONNECTIONS URL [script]: prints requests/s and answered requests.
wrk_run() {
  local out
  out=$(wrk -t2 -c"$1" -d"${LOAD_SECONDS}s" ${3:+-s "$3"} "$2" 2>&1)
  awk '/^Requests\/sec:/ { rps = $2 } / requests in / { n = $1 } END { print rps + 0, n + 0 }' <<<"$out"
}
declare -A load_rps=()
loads=("two front ends, one account" "two front ends, $MANY accounts" "local disk, one account" "local disk, $MANY accounts")
[ -z "$baseline" ] || loads+=("two front ends, one account, baseline build" "two front ends, $MANY accounts, baseline build"
  "local disk, one account, baseline build")
# The programs of every front end: those of PROGRAMS, swapped in as
# install-site.sh does it (a running request keeps its program).
use_programs() {
  local p front
  for front in front-a front-b front-local; do
    for p in "$1"/*.exe; do
      cp "$p" "$work/$front/cgi-bin/.new.exe" && mv -f "$work/$front/cgi-bin/.new.exe" "$work/$front/cgi-bin/$(basename "$p")"
    done
  done
}
before_volume=$(displays "${mounts[0]}") before_local=$(displays "$work/front-local/loaddata")
answered_volume=0 answered_local=0
for ((r = 1; r <= ROUNDS; r++)); do
  mapfile -t order < <(printf '%s\n' "${loads[@]}" | shuf)
  for load in "${order[@]}"; do
    case "$load" in *baseline*) use_programs "$baseline" ;; *) use_programs "$build/cgi-bin" ;; esac
    script=""
    # No display number: every display appends to its day log and nothing
    # else is written, so the loads differ only in how many logs they share.
    path="/cgi-bin/pictor.exe?AD=open"
    case "$load" in *accounts*) script=$work/many.lua ;; esac
    case "$load" in
      two*)
        wrk_run "$CONNECTIONS" "$origin_a$path" "$script" >"$work/wrk.a" &
        wrk_run "$CONNECTIONS" "$origin_b$path" "$script" >"$work/wrk.b"
        wait $!
        read -r ra na <"$work/wrk.a"
        read -r rb nb <"$work/wrk.b"
        rps=$(awk -v a="$ra" -v b="$rb" 'BEGIN { print a + b }')
        answered_volume=$((answered_volume + na + nb)) ;;
      *)
        read -r rps n < <(wrk_run $((2 * CONNECTIONS)) "$origin_l$path" "$script")
        answered_local=$((answered_local + n)) ;;
    esac
    load_rps[$load]+="$rps "
  done
done
sleep 1  # requests that wrk gave up on may still be answered
counted_volume=$(($(displays "${mounts[0]}") - before_volume))
counted_local=$(($(displays "$work/front-local/loaddata") - before_local))
for load in "${loads[@]}"; do
  rps=$(echo "${load_rps[$load]}" | tr ' ' '\n' | median)
  row load "$load, $((2 * CONNECTIONS)) connections in all" "$(printf '%.0f displays/s' "$rps")" "-"
done
row load "displays in the day logs" "volume $counted_volume (wrk saw $answered_volume answered), local $counted_local ($answered_local)" \
  "wrk stops with up to $((2 * CONNECTIONS)) requests in flight, which still count"

results_table part case figures against
