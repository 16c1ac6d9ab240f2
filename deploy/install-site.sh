#!/usr/bin/env bash
# Lays out (or updates) a site of the banner system:
#
#   deploy/install-site.sh --programs DIR --site DIR [--web-user USER]
#
#   SITE/htdocs/    the document root, from deploy/htdocs (demo pages and
#                   images, setup's page images)
#   SITE/cgi-bin/   the nine programs from --programs (a build's cgi-bin/)
#   SITE/data/      the data directory, empty until setup fills it
#   SITE/apache/    logs, pid file and sockets of deploy/apache.sh
#   SITE/bin/       the resident mode's pool (resident-pool), when the build
#                   made one (its resident/ beside the programs' cgi-bin/)
#
# Run as root, the data directory belongs to the web user (default
# www-data), and the program directory to root with the web user's group and
# the sticky bit: setup and the options page can write global.dat there, but
# the web user can neither replace nor delete the programs. Run as another
# user, everything belongs to that user.
#
# An existing site keeps its data directory and global.dat; the programs and
# the pages are replaced.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs_dir="" site="" web_user=www-data
while [ $# -gt 0 ]; do
  case "$1" in
    --programs) programs_dir=$2; shift 2 ;;
    --site) site=$2; shift 2 ;;
    --web-user) web_user=$2; shift 2 ;;
    *) echo "install-site.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$programs_dir" ] || [ -z "$site" ]; then
  echo "usage: $0 --programs DIR --site DIR [--web-user USER]" >&2
  exit 2
fi

PROGRAMS=(zepra vitrine pictor redirect stats halvik morrel quist setup)
missing=()
for p in "${PROGRAMS[@]}"; do
  [ -x "$programs_dir/$p.exe" ] || missing+=("$p.exe")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-site.sh: not built in $programs_dir: ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$site"
site=$(cd "$site" && pwd)
case "$site" in
  *[[:space:]]*) echo "install-site.sh: the site path must not hold spaces: $site" >&2; exit 1 ;;
esac
umask 022
chmod 755 "$site"
mkdir -p "$site/htdocs" "$site/cgi-bin" "$site/data" \
         "$site/apache/logs" "$site/apache/run" "$site/apache/conf.d"
cp -R "$here/htdocs/." "$site/htdocs/"
for p in "${PROGRAMS[@]}"; do
  # Install through a temporary name: a running request keeps its program.
  cp "$programs_dir/$p.exe" "$site/cgi-bin/.$p.exe.new"
  chmod 755 "$site/cgi-bin/.$p.exe.new"
  mv -f "$site/cgi-bin/.$p.exe.new" "$site/cgi-bin/$p.exe"
done

# The resident mode's pool, where the build made one beside the programs.
pool=$programs_dir/../resident/resident-pool
if [ -x "$pool" ]; then
  mkdir -p "$site/bin"
  cp "$pool" "$site/bin/.resident-pool.new"
  chmod 755 "$site/bin/.resident-pool.new"
  mv -f "$site/bin/.resident-pool.new" "$site/bin/resident-pool"
fi

if [ "$(id -u)" -eq 0 ]; then
  web_group=$(id -gn "$web_user")
  chown root:"$web_group" "$site/cgi-bin"
  chmod 1775 "$site/cgi-bin"
  chown -R "$web_user:$web_group" "$site/data"
  chmod 700 "$site/data"
  # The account forms upload banner images into the banner directory.
  chown -R "$web_user:$web_group" "$site/htdocs/banners"
else
  chmod 755 "$site/cgi-bin"
  chmod 700 "$site/data"
fi
echo "site laid out in $site"
