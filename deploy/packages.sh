# packages.sh: the Debian packages that each use of the repository needs,
# and the one routine that installs the missing ones. Sourced by test.sh,
# run.sh and .ci/run:
#
#   . deploy/packages.sh
#   ensure_packages test.sh build tests
#
# As root the missing packages are installed with apt-get; as another user
# ensure_packages prints one line naming them and the command that installs
# them, and exits. offer_packages does the same for packages that only some
# tests need, which then skip themselves, and never exits.

declare -A DEBIAN_PACKAGES=(
  # libcrypt-dev: the hash of the verification code (crypt_r, linked
  # statically into the release programs, so the Debian package needs
  # nothing of it at run time).
  [build]="build-essential g++ cmake libcrypt-dev"
  # The unit and program tests (GoogleTest), the end-to-end tests (Apache,
  # Chromium, Node.js), the short fuzzing run (clang's libFuzzer) and the
  # package test (CPack needs nothing beyond cmake; dpkg and apt are there;
  # lintian checks the package), and Java for the Nu Html Checker of the page
  # walk; strace stops a program at each of its file system calls in turn
  # (the crash test of signed counts).
  [tests]="libgtest-dev googletest apache2 chromium clang libclang-rt-14-dev curl fail2ban lintian default-jre-headless strace"
  [demo]="apache2 curl"
  # The resident mode's comparisons: mod_fcgid, Debian's libfcgi (static)
  # and its cgi-fcgi.
  [bench]="valgrind hyperfine wrk strace time curl apache2 libapache2-mod-fcgid libfcgi-dev libfcgi-bin"
  # The cluster test and bench/cluster.sh: a GlusterFS volume of their own
  # (glusterd, the FUSE client) in a network namespace (ip).
  [cluster]="glusterfs-server glusterfs-client iproute2"
)

# True when the Debian package is installed (not merely known to dpkg).
package_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# The packages of the groups that are not installed, one a line. Node.js
# and npm are wanted only when the machine has no node and npm of its own:
# a Node.js from another source ships its own npm and conflicts with
# Debian's.
missing_packages() {
  local group p seen=" "
  local wanted=()
  for group in "$@"; do
    # shellcheck disable=SC2206
    wanted+=(${DEBIAN_PACKAGES[$group]})
    if [ "$group" = tests ] && ! { command -v node && command -v npm; } >/dev/null 2>&1; then
      wanted+=(nodejs npm)
    fi
  done
  for p in "${wanted[@]}"; do
    case "$seen" in *" $p "*) continue ;; esac
    seen+="$p "
    package_installed "$p" || echo "$p"
  done
}

# ensure_packages WHO GROUP...: installs what the groups need and is
# missing, or, when that cannot be done, says so in one line and exits 1.
ensure_packages() {
  local who=$1
  shift
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing Debian packages: ${missing[*]}; install them as root with: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "==> installing the missing Debian packages: ${missing[*]}"
  # Another apt-get on the machine holds the lock for a while: wait for it.
  local wait=(-o DPkg::Lock::Timeout=600)
  if ! DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" update -qq ||
     ! DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq "${missing[@]}"; then
    echo "$who: apt-get could not install ${missing[*]} (its messages are above)" >&2
    exit 1
  fi
}

# offer_packages WHO GROUP...: as ensure_packages, but when the packages
# cannot be installed it says which tests go without them and returns.
offer_packages() {
  local who=$1
  shift
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -eq 0 ] && (ensure_packages "$who" "$@"); then return 0; fi
  echo "$who: without ${missing[*]} the tests of $* are skipped" >&2
}
