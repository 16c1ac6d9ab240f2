#!/usr/bin/env bash
# Runs the private Apache instance of a site in the foreground.
#
#   deploy/apache.sh SITE_DIR PORT [extra apache2 arguments...]
#
# Started as root, Apache runs the programs as SITE_USER (default www-data);
# started as another user, everything runs as that user. The process is
# Apache itself (exec): SIGTERM stops it, SIGWINCH stops it gracefully.
# Extra arguments go to apache2; -D EventMPM runs the event MPM with
# mod_cgid instead of the prefork MPM with mod_cgi, -D CGIKeepAlive keeps
# the connections of CGI answers alive, -D Resident runs the page-view
# programs resident (deploy/httpd.conf). Resident, the process is the pool
# of resident-pool (SITE_DIR/bin/), which starts the programs' copies
# (RESIDENT_COPIES each, default twice the cores), then Apache, passes
# SIGTERM and SIGWINCH on to it and ends with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 SITE_DIR PORT [apache2 arguments...]" >&2
  exit 2
fi
SITE_ROOT=$(cd "$1" && pwd)
SITE_PORT=$2
shift 2
if [ "$(id -u)" -eq 0 ]; then
  SITE_USER=${SITE_USER:-www-data}
  SITE_GROUP=${SITE_GROUP:-$(id -gn "$SITE_USER")}
else
  SITE_USER=$(id -un)
  SITE_GROUP=$(id -gn)
fi
export SITE_ROOT SITE_PORT SITE_USER SITE_GROUP
mkdir -p "$SITE_ROOT/apache/logs" "$SITE_ROOT/apache/run" "$SITE_ROOT/apache/conf.d"
# The prefork MPM stops its processes by signalling its whole process group:
# in the foreground that would be the caller's too (a test runner, the
# benchmark). Unless this script already leads its own group, Apache gets a
# session of its own; setsid then starts it in place, same process.
command=(/usr/sbin/apache2 -f "$here/httpd.conf" -D FOREGROUND "$@")
for arg in "$@"; do
  if [ "$arg" = Resident ]; then
    pool=$SITE_ROOT/bin/resident-pool
    [ -x "$pool" ] || { echo "$0: -D Resident needs $pool (deploy/install-site.sh puts it there)" >&2; exit 1; }
    sockets=$SITE_ROOT/apache/run/resident
    mkdir -p "$sockets"
    [ "$(id -u)" -ne 0 ] || chown "$SITE_USER:$SITE_GROUP" "$sockets"
    copies=()
    [ -z "${RESIDENT_COPIES:-}" ] || copies=(--copies "$RESIDENT_COPIES")
    command=("$pool" --user "$SITE_USER" "${copies[@]}" "$sockets" \
      "$SITE_ROOT"/cgi-bin/{zepra,vitrine,pictor,redirect}.exe -- "${command[@]}")
  fi
done
stat=$(cat /proc/$$/stat)
read -r _ _ pgrp _ <<<"${stat##*) }"
if [ "$pgrp" != $$ ]; then
  exec setsid "${command[@]}"
fi
exec "${command[@]}"
