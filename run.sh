#!/usr/bin/env bash
# The demo in one command: builds the programs, lays out a site, installs
# the system through its own setup wizard, creates a few demo advertisers
# through the administration forms, and serves the site from a private
# Apache on 127.0.0.1 until Ctrl-C. The site's pages show banners through
# the server-side include, and one static page (elsewhere.html) through
# the script and frame code that pages of any host can use.
#
#   ./run.sh [--site DIR] [--port N] [--fresh] [--programs DIR] [--resident]
#
#   --site DIR   where the site lives (default ./site, or $BANNER_SITE; as
#                root, /var/lib/banner-demo/ when the web server's user
#                cannot enter the clone)
#   --port N     loopback port (default 8080, or $BANNER_PORT); a site
#                keeps the port it was installed for
#   --fresh      throw the site away and start from a fresh installation,
#                leaving the setup wizard for you to run in the browser
#   --programs DIR  use the programs of another build's cgi-bin/ instead
#                of building them
#   --resident   the page-view programs (zepra, vitrine, pictor, redirect)
#                stay resident and answer through mod_proxy_fcgi from a pool
#                started with Apache, instead of starting for every request
#
# A second run reuses the installation: accounts, counts and options stay.
set -euo pipefail
repo=$(cd "$(dirname "$0")" && pwd)
site=${BANNER_SITE:-$repo/site}
port=${BANNER_PORT:-}
build=${BANNER_BUILD_DIR:-$repo/build-demo}
jobs=${JOBS:-$(nproc)}
fresh=0
programs=""
apache_args=()

say() { printf '==> %s\n' "$*"; }
die() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --site) site=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --programs) programs=$2; shift 2 ;;
    --resident) apache_args=(-D Resident); shift ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument $1 (see ./run.sh --help)" ;;
  esac
done
case "$port" in ''|*[!0-9]*) [ -z "$port" ] || die "--port needs a number" ;; esac

# Run as root, Apache runs the programs as www-data, which must reach the
# site: a clone in a directory that only its owner can enter (root's home
# is mode 0700) keeps its demo site under /var/lib/banner-demo/ instead, one
# per clone (named by the clone's path), so a second run still finds it.
web_user=www-data
reachable_by_web_user() {
  local dir=$1
  while [ ! -e "$dir" ]; do dir=$(dirname "$dir"); done
  runuser -u "$web_user" -- test -x "$dir"
}
if [ "$(id -u)" -eq 0 ] && id "$web_user" >/dev/null 2>&1 && ! reachable_by_web_user "$site"; then
  if [ -n "${BANNER_SITE:-}" ] || [ "$site" != "$repo/site" ]; then
    die "$web_user, the user Apache runs the programs as, cannot enter $site; choose a --site it can reach"
  fi
  site=/var/lib/banner-demo/$(basename "$repo")-$(printf '%s' "$repo" | cksum | cut -d' ' -f1)
  say "$web_user cannot enter $repo (a directory on its way is closed to other users); the demo site goes to $site"
  install -d -m 755 /var/lib/banner-demo
fi

# --- what the demo needs from the machine -----------------------------------
. "$repo/deploy/packages.sh"
ensure_packages run.sh build demo

# --- the programs -------------------------------------------------------------
if [ -z "$programs" ]; then
  say "building the release programs in ${build#"$repo"/}/"
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADS_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  programs=$build/cgi-bin
fi

# --- the site -------------------------------------------------------------------
installed_port=""
if [ -f "$site/run.conf" ]; then
  installed_port=$(sed -n 's/^port=//p' "$site/run.conf")
fi
if [ "$fresh" -eq 1 ] && [ -d "$site" ]; then
  [ -d "$site/cgi-bin" ] && [ -d "$site/apache" ] || die "$site does not look like a site; not removing it"
  say "removing the old site in $site"
  rm -rf "$site"
  installed_port=""
fi
if [ -n "$installed_port" ]; then
  if [ -n "$port" ] && [ "$port" != "$installed_port" ]; then
    die "the site in $site was installed for port $installed_port; use --port $installed_port, or --fresh to reinstall"
  fi
  port=$installed_port
fi
port=${port:-8080}
origin="http://127.0.0.1:$port"
cgi="$origin/cgi-bin/"

say "laying out the site in $site"
"$repo/deploy/install-site.sh" --programs "$programs" --site "$site" >/dev/null
site=$(cd "$site" && pwd)
echo "port=$port" > "$site/run.conf"

if curl -s -o /dev/null "$origin/" 2>/dev/null; then
  die "something already answers on $origin; stop it or choose another port with --port (and --fresh)"
fi

# --- Apache -----------------------------------------------------------------------
say "starting Apache on $origin (log: ${site}/apache/logs/error.log)${apache_args[*]:+, resident}"
"$repo/deploy/apache.sh" "$site" "$port" "${apache_args[@]}" &
apache=$!
stop_apache() {
  trap - INT TERM EXIT
  if kill -0 "$apache" 2>/dev/null; then
    say "stopping Apache"
    kill -TERM "$apache" 2>/dev/null || true
    wait "$apache" 2>/dev/null || true
  fi
}
trap stop_apache EXIT
trap 'exit 0' INT TERM
for _ in $(seq 1 100); do
  curl -s -o /dev/null "$origin/style.css" && break
  kill -0 "$apache" 2>/dev/null || die "Apache did not start; see $site/apache/logs/error.log"
  sleep 0.1
done

code_file="$site/verification-code"
jar="$site/apache/run/admin-cookies"

# Runs one setup page (GET, as its forms do) with the given fields.
setup_page() {
  local args=()
  for f in "$@"; do args+=(--data-urlencode "$f"); done
  curl -sS -f -G "${args[@]}" "${cgi}setup.exe"
}

# Posts one administration form to the account updater.
morrel() {
  local args=()
  for f in "$@"; do args+=(--data-urlencode "$f"); done
  curl -sS -f -o /dev/null -b "$jar" "${args[@]}" "${cgi}morrel.exe"
}

install_demo() {
  say "running the setup wizard (pages 1 to 10)"
  local fields=("LOGS=$site/data/" "ABS_ADD=$cgi" "LOGO=$origin/images/logo.gif"
                "GRAPHBAR=$origin/images/graph.gif" "REDIRECT=/cgi-bin/redirect.exe"
                "ABS_BANNER=$site/htdocs/banners/")
  setup_page >/dev/null
  local step page
  for step in 2 3 4 5 6 7 8; do
    setup_page "ACTION=$step" "${fields[@]:0:$((step - 2))}" >/dev/null
  done
  page=$(setup_page "ACTION=9" "${fields[@]}")
  local code
  code=$(printf '%s' "$page" | tr '\n' ' ' | sed -n 's/.*Your verification code is:<\/p>[^<]*<p[^>]*><b>\([^<]*\)<\/b>.*/\1/p')
  [ -n "$code" ] || die "the setup wizard did not show a verification code:
$page"
  setup_page "ACTION=10" "ABS_ADD=$cgi" >/dev/null
  (umask 077; printf '%s\n' "$code" > "$code_file")

  say "logging in to the administration center"
  curl -sS -f -o /dev/null -c "$jar" --data-urlencode "PASSWORD=$code" --data-urlencode "SETVERIFY=true" \
       "${cgi}halvik.exe"

  local mo day yr
  mo=$(date +%-m) day=$(date +%-d) yr=$(date +%Y)
  [ "$mo/$day" != "2/29" ] || day=28  # an end date a year on must exist
  account() {  # name banner-file landing-page default-pool
    say "creating the account $1"
    morrel "USERNAME=$1" "PASSWORD=demo-$1" "ACTION=NEW" "URL=$origin/advertisers/$3" \
           "ALT=Visit $1" "BANURL=$origin/banners/$2" "BANFILE=$2" "TEXTUNDER=" "BORDER=0" \
           "TARGET=_top" "WIDTH=468" "HEIGHT=60" "IMGSRCTAG=" "HREFTAG=" "MAXDIS=" "MAXCLI=" \
           "BEGMO=$mo" "BEGDAY=$day" "BEGYR=$yr" "ENDMO=$mo" "ENDDAY=$day" "ENDYR=$((yr + 1))" \
           "DEFPOOL=$4" "ADMINNOTES=Demo account created by run.sh"
  }
  account Fast_Bikes bikes.gif bikes.html 0
  account Match_Tickets tickets.gif tickets.html 0
  account Sunrise_Travel travel.gif travel.html 1
  account Corner_Books books.gif books.html 1
  account Green_Grocer grocer.gif grocer.html 1

  weights() {  # group account=weight...
    local group=$1 action=editgroup fields=() a n i
    shift
    [ "$group" != defaultgp ] || action=editdefaultgroup
    for a in "$@"; do
      n=${a#*=}
      for i in $(seq 1 "$n"); do fields+=("${a%=*}_$i=on"); done
    done
    morrel "USERNAME=any" "URL=Any" "PASSWORD=$group" "${fields[@]}" "ACTION=$action"
  }
  local group
  for group in sports sports_news travel; do
    say "creating the rotation group $group"
    morrel "USERNAME=$group" "PASSWORD=newgroup" "URL=somewhere"
  done
  say "setting the weights of the rotation groups"
  weights sports Fast_Bikes=2 Match_Tickets=1
  weights sports_news Match_Tickets=2 Fast_Bikes=1
  weights travel Sunrise_Travel=2 Corner_Books=1
  # The default group: the demo advertisers instead of setup's samples.
  weights defaultgp Corner_Books=1 Green_Grocer=2 Sunrise_Travel=1
  # Counts that nobody can inflate by requesting the banner addresses.
  say "switching on signed banner addresses"
  morrel "USERNAME=thing" "URL=Anything" "PASSWORD=signing" "SIGNING=Enabled"
  rm -f "$jar"
}

if [ -f "$site/data/verify.dat" ]; then
  say "reusing the installation in $site"
elif [ "$fresh" -eq 1 ]; then
  cat <<EOF

A fresh installation: run the setup wizard in your browser at
    ${cgi}setup.exe
and enter these values on its pages:
    logs directory:     $site/data/
    cgi-bin URL:        $cgi
    logo URL:           $origin/images/logo.gif
    graph image URL:    $origin/images/graph.gif
    redirect.exe path:  /cgi-bin/redirect.exe
    banners directory:  $site/htdocs/banners/
Page 9 shows the verification code of the administration center.
EOF
else
  install_demo
fi

cat <<EOF

The demo is served at
    demo page:              $origin/
                            $origin/sports/  $origin/sports/news/today.shtml  $origin/travel/
    without includes:       $origin/elsewhere.html  (a static page: a script tag and an iframe)
    administration center:  ${cgi}halvik.exe  (CSV link under the accounts table;
                            VIEW shows the script and frame code of an account's groups)
    advertiser statistics:  ${cgi}stats.exe  (e.g. Fast_Bikes / demo-Fast_Bikes; CSV button)
EOF
if [ -f "$code_file" ]; then
  echo "    verification code:      $(cat "$code_file")"
fi
echo
echo "Press Ctrl-C to stop Apache."
wait "$apache" || true
