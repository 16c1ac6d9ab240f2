# Shared by the maintainer scripts of banner-rotation (copied into each at
# build time): the package's paths and configurations, the record of what
# the package changed in Apache's modules, and the reload of a running
# Apache.

PACKAGE=banner-rotation
PROGRAM_DIR=/usr/lib/cgi-bin/$PACKAGE
DATA_DIR=/var/lib/$PACKAGE
BANNER_DIR=$DATA_DIR/banners
ETC_DIR=/etc/$PACKAGE
SETTINGS=$ETC_DIR/setup.conf
# Where earlier versions kept the wizard's settings (now a link to SETTINGS).
OLD_SETTINGS=$PROGRAM_DIR/setup.conf
# The configurations in /etc/apache2/conf-available: the programs, images
# and pages; the prefork sizing, enabled where the package switched the
# MPM to prefork; and the resident mode, enabled where
# /etc/default/banner-rotation asks for it (postinst).
CONFS="$PACKAGE $PACKAGE-prefork $PACKAGE-resident"
# The service of the resident mode's pool.
RESIDENT_SERVICE=$PACKAGE-resident.service

# The modules and the MPM that the postinst changed, one a line, each with
# its state before (a2query's status: 1 never enabled, 33 disabled by a
# maintainer script):
#   module NAME STATE       the postinst enabled NAME
#   mpm OLD NEW STATE       it switched the MPM from OLD to NEW (STATE: NEW's)
# The purge puts back each change that is still as the package left it.
# Root's alone: nothing the web user can write decides what the purge does.
CHANGES=$ETC_DIR/apache2-changes

# a2query's answer for a module (-m) or configuration (-c): 0 enabled, 32
# disabled by the administrator, 33 disabled by a maintainer script, 1 never
# enabled.
state_of() {
    state=0
    a2query -q "$1" "$2" || state=$?
    echo "$state"
}

# True when a module is enabled and a maintainer script, not the
# administrator, enabled it.
enabled_by_maintainer() {
    case "$(a2query -m "$1" 2>/dev/null || true)" in
        *"enabled by maintainer script"*) return 0 ;;
    esac
    return 1
}

# The Apache that apache2ctl and the a2enmod tools address: the one of
# $APACHE_CONFDIR when that is set, as they take it, else /etc/apache2's.
# True when it runs: its pid file names a live process.
apache_running() {
    envvars=${APACHE_ENVVARS:-${APACHE_CONFDIR:-/etc/apache2}/envvars}
    [ -r "$envvars" ] || return 1
    pidfile=$(unset APACHE_PID_FILE; . "$envvars" >/dev/null 2>&1; echo "${APACHE_PID_FILE:-}")
    [ -n "$pidfile" ] && [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

# The stop and the start that a new module or MPM needs (a restart signal
# cannot change the MPM), through apache2ctl.
restart_with_apache2ctl() {
    pid=$(cat "$pidfile" 2>/dev/null || true)
    apache2ctl stop >/dev/null 2>&1 || return 1
    tries=0
    while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || return 1
        sleep 0.2
    done
    apache2ctl start >/dev/null 2>&1
}

# Makes a running Apache take the changed configuration: "reload" (a
# graceful restart) or "restart" (after a module or the MPM changed). A
# stopped Apache stays stopped; it reads the configuration when it starts.
# A configuration that does not parse is not loaded. Where the init system
# does not do it (policy-rc.d refuses, as in most containers, or Apache runs
# outside it), apache2ctl does; where nothing can, one line says so.
reload_apache() {
    action=${1:-reload}
    apache_running || return 0
    if ! apache2ctl configtest >/dev/null 2>&1; then
        echo "$PACKAGE: Apache's configuration does not parse (apache2ctl configtest), so Apache was not ${action}ed; mend it, then: systemctl $action apache2" >&2
        return 0
    fi
    status=0
    said=$(invoke-rc.d --disclose-deny apache2 "$action" 2>&1) || status=$?
    [ "$status" -ne 0 ] || return 0
    if [ "$status" -eq 101 ]; then
        why="the init policy (policy-rc.d) refused to $action Apache"
    else
        why="invoke-rc.d apache2 $action failed ($(echo "$said" | tail -n 1))"
    fi
    if [ "$action" = restart ]; then
        how="apache2ctl stop and apache2ctl start"
        if restart_with_apache2ctl; then
            echo "$PACKAGE: $why; $how restarted it" >&2
        elif apache_running; then
            echo "$PACKAGE: $why, and $how failed: Apache still runs the old configuration; restart it: systemctl restart apache2, or apache2ctl stop; apache2ctl start" >&2
        else
            echo "$PACKAGE: $why, and $how failed: Apache is stopped; start it: systemctl start apache2, or apache2ctl start" >&2
        fi
    elif apache2ctl graceful >/dev/null 2>&1; then
        echo "$PACKAGE: $why; apache2ctl graceful reloaded it" >&2
    else
        echo "$PACKAGE: $why, and apache2ctl graceful failed: Apache still runs the old configuration; reload it: systemctl reload apache2, or apache2ctl graceful" >&2
    fi
}
