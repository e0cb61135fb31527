#!/bin/sh
# Installs one flight companion program from this bundle on the vehicle, or takes
# it out again.  POSIX sh only (the vehicle has busybox), safe to run again.
#
#   sh install.sh [OPTIONS] pilot|tether [PROGRAM OPTIONS]   install or replace
#   sh install.sh [OPTIONS] --uninstall                      take it out again
#
# Options:
#   --root DIR      the vehicle's root, when preparing a mounted vehicle image (default /)
#   --dir DIR       where the program goes; must survive a reboot (default /data/bin)
#   --startup FILE  the vehicle's start-up script (default /etc/init.d/rcS)
#   --bridge DEV    the RC bridge's serial port (default /dev/ttyUSB0)
# PROGRAM OPTIONS are passed to the program at every start, e.g. -w.
#
# Installing copies the program and a small launcher (start-companion) to DIR
# and puts exactly one start line, marked "# flight-companion", into the
# start-up script (before its closing "exit", if it has one).  Installing the
# other program replaces the first.  --uninstall removes the start line, both
# programs and the launcher, and leaves everything else as it was.
set -eu

MARK='# flight-companion'
root=
dir=/data/bin
startup=/etc/init.d/rcS
bridge=/dev/ttyUSB0
program=
uninstall=

die() { echo "install.sh: $*" >&2; exit 1; }

# Only plain words may reach the start-up script and the launcher.
plain() {
    case $1 in
        ''|*[!A-Za-z0-9_./+=:-]*) die "not a plain word: '$1'" ;;
    esac
}

while [ $# -gt 0 ]; do
    case $1 in
        --root) [ $# -ge 2 ] || die "$1 needs a value"; root=$2; shift 2 ;;
        --dir) [ $# -ge 2 ] || die "$1 needs a value"; dir=$2; shift 2 ;;
        --startup) [ $# -ge 2 ] || die "$1 needs a value"; startup=$2; shift 2 ;;
        --bridge) [ $# -ge 2 ] || die "$1 needs a value"; bridge=$2; shift 2 ;;
        --uninstall) uninstall=1; shift ;;
        pilot|tether) program=$1; shift; break ;;
        -h|--help) sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) die "unknown argument '$1' (pilot, tether or --uninstall)" ;;
    esac
done
for word in "$dir" "$bridge" "$@"; do plain "$word"; done
case $dir in /*) ;; *) die "--dir must be an absolute path" ;; esac
if [ -n "$uninstall" ]; then
    [ -z "$program" ] || die "--uninstall takes no program"
else
    [ -n "$program" ] || die "name the program: pilot or tether"
fi

here=$(cd "$(dirname "$0")" && pwd)
target=$root$dir
script=$root$startup
launcher=$target/start-companion

# Writes the start-up script without our line and, when given, with it added
# before the closing "exit" (or at the end).  The file keeps its own mode.
rewrite_startup() {
    line=${1-}
    tmp=$script.fc-new
    awk -v mark="$MARK" -v line="$line" '
        index($0, mark) { next }
        { body[++n] = $0 }
        END {
            last = n
            while (last > 0 && body[last] ~ /^[ \t]*$/) last--
            at = (line != "" && last > 0 && body[last] ~ /^[ \t]*exit([ \t]|$)/) ? last : n + 1
            for (i = 1; i <= n; i++) {
                if (i == at) print line
                print body[i]
            }
            if (line != "" && at == n + 1) print line
        }' "$script" > "$tmp"
    cat "$tmp" > "$script"
    rm -f "$tmp"
}

if [ -n "$uninstall" ]; then
    [ ! -f "$script" ] || rewrite_startup ""
    rm -f "$target/pilot" "$target/tether" "$launcher"
    echo "install.sh: removed the flight companion from $dir and $startup"
    exit 0
fi

[ -f "$here/sbin/$program" ] || die "no sbin/$program next to install.sh"
if [ -f "$here/SHA256SUMS" ] && command -v sha256sum >/dev/null 2>&1; then
    (cd "$here" && grep " sbin/$program\$" SHA256SUMS | sha256sum -c >/dev/null 2>&1) \
        || die "sbin/$program does not match SHA256SUMS"
fi
[ -f "$script" ] || die "no start-up script $script (give it with --startup)"

mkdir -p "$target"
other=pilot; [ "$program" = pilot ] && other=tether
rm -f "$target/$other"   # never both: each sets the same firewall rules
cp "$here/sbin/$program" "$target/$program.fc-new"
chmod 755 "$target/$program.fc-new"
mv -f "$target/$program.fc-new" "$target/$program"

extra=
[ $# -eq 0 ] || extra=" $*"
# The launcher: serial line settings, wait for the firmware's navdata port, a
# new log file each run, and the RC bridge as the controlling terminal.
cat > "$launcher.fc-new" <<LAUNCH
#!/bin/sh
# Starts $program with the RC bridge on $bridge as its controlling terminal
# (written by install.sh; run from the start-up script).
BRIDGE=$bridge
stty -F \$BRIDGE 115200 cs8 -parenb -cstopb clocal
until netstat -lnu | grep -q ':5554 '; do sleep 1; done
mkdir -p /data/video
n=\$(cat /data/video/run.count 2>/dev/null || echo 0)
echo \$((n + 1)) > /data/video/run.count
exec setsid sh -c "exec $dir/$program -l \$n$extra <>\$BRIDGE >/dev/null 2>&1"
LAUNCH
chmod 755 "$launcher.fc-new"
mv -f "$launcher.fc-new" "$launcher"

rewrite_startup "$dir/start-companion & $MARK"
echo "install.sh: $program installed in $dir, started from $startup"
