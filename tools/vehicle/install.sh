#!/bin/sh
# Installs one flight companion program from this bundle on the vehicle, or takes
# it out again.  POSIX sh only (the vehicle has busybox), safe to run again.
#
#   sh install.sh pilot|tether [PROGRAM OPTIONS] [OPTIONS]   install or replace
#   sh install.sh --uninstall [OPTIONS]                      take it out again
#
# OPTIONS, taken wherever they stand (--root DIR or --root=DIR):
#   --root DIR      the vehicle's root, when preparing a mounted vehicle image (default /)
#   --dir DIR       where the program goes; must survive a reboot (default /data/bin)
#   --startup FILE  the vehicle's start-up script (default /etc/init.d/rcS)
#   --bridge DEV    the RC bridge's serial port (default /dev/ttyUSB0)
# PROGRAM OPTIONS are the program's -w -m -b -f -a, given to it at every start,
# e.g. pilot -w -b 30; the launcher gives -l itself.  They are checked before
# anything is written: by the program's own --check-options where it runs here,
# else by the same rules below.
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
words=   # the program's options, each a plain word, in their order

die() { echo "install.sh: $*" >&2; exit 1; }

# Only plain words may reach the start-up script and the launcher.
plain() {
    case $1 in
        ''|*[!A-Za-z0-9_./+=:-]*) die "not a plain word: '$1'" ;;
    esac
}

own_option() {  # own_option NAME VALUE
    case $1 in
        --root) root=$2 ;;
        --dir) dir=$2 ;;
        --startup) startup=$2 ;;
        --bridge) bridge=$2 ;;
    esac
}

# How many of the next words an option word of the program takes: one for each of
# -l, -b, -f and -a in it ("-wb 30").
values_taken() {
    letters=${1#-} n=0
    while [ -n "$letters" ]; do
        case $letters in [lbfa]*) n=$((n + 1)) ;; esac
        letters=${letters#?}
    done
    echo "$n"
}

while [ $# -gt 0 ]; do
    case $1 in
        --root|--dir|--startup|--bridge)
            [ $# -ge 2 ] || die "$1 needs a value"
            case $2 in --*) die "$1 needs a value, not '$2'" ;; esac
            own_option "$1" "$2"; shift 2 ;;
        --root=*|--dir=*|--startup=*|--bridge=*) own_option "${1%%=*}" "${1#*=}"; shift ;;
        --uninstall) uninstall=1; shift ;;
        -h|--help) sed -n '2,23s/^# \{0,1\}//p' "$0"; exit 0 ;;
        --*) die "unknown option '$1' (see --help)" ;;
        -?*)
            # A program option and the words it takes as values, unless one of them is
            # an option of the installer's (the program then refuses the missing value).
            n=$(values_taken "$1"); words="$words $1"; shift
            while [ "$n" -gt 0 ] && [ $# -gt 0 ]; do
                case $1 in --*) break ;; esac
                words="$words $1"; shift; n=$((n - 1))
            done ;;
        pilot|tether)
            [ -z "$program" ] || [ "$program" = "$1" ] || die "name one program, not $program and $1"
            program=$1; shift ;;
        *)
            # After the program's name a word of its own: its check refuses a stray one.
            [ -n "$program" ] || die "unknown argument '$1' (pilot, tether or --uninstall)"
            words="$words $1"; shift ;;
    esac
done
# shellcheck disable=SC2086  # the words are plain: split where the command line had them
set -- $words
for word in "$dir" "$bridge" "$@"; do plain "$word"; done
case $dir in /*) ;; *) die "--dir must be an absolute path" ;; esac
if [ -n "$uninstall" ]; then
    [ -z "$program" ] || die "--uninstall takes no program"
    [ $# -eq 0 ] || die "--uninstall takes no program options"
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

# The program's own rules for its options, for a program that cannot run here (an
# image prepared on another machine): the scan, then the limits' values, with the
# reasons the program gives.  Prints the reason of a refusal, nothing when good.
rules_fault() {
    fault= battery= radius= ceiling= b_given= f_given= a_given= taker= taken=
    while [ $# -gt 0 ]; do
        word=$1; shift
        case $word in
            -?*) ;;
            *) if [ -z "$fault" ]; then
                   case $taken in
                       -*) fault="stray word '$(shown "$word")': -$taker took '$(shown "$taken")' as its value" ;;
                       *) fault="stray word '$(shown "$word")': neither an option nor an option's value" ;;
                   esac
               fi
               continue ;;
        esac
        letters=${word#-} before=
        while [ -n "$letters" ]; do
            letter=${letters%"${letters#?}"}; letters=${letters#?}
            case $letter in
                w|m) ;;
                l|b|f|a)
                    value=
                    if [ $# -gt 0 ]; then value=$1; shift; fi
                    taker=$letter taken=$value
                    case $letter in
                        b) battery=$value ;; f) radius=$value ;; a) ceiling=$value ;;
                    esac
                    [ "$letter" = l ] || eval "${letter}_given=1"
                    ;;
                *)
                    if [ -z "$fault" ]; then
                        case $before$letter in
                            [lbfa][0-9]) fault="'$(shown "$word")': the value of -$before is the next word, not glued to it" ;;
                            *) if [ "$letter" = - ] || [ ${#word} -eq 2 ]; then
                                   fault="no such option '$(shown "$word")' (see --help)"
                               else
                                   fault="no such option -$letter in '$(shown "$word")' (see --help)"
                               fi ;;
                        esac
                    fi
                    break ;;
            esac
            before=$letter
        done
    done
    if [ -n "$fault" ]; then echo "$fault"; return; fi
    if [ -n "$b_given" ]; then range b "$battery" 5 80 "the battery limit" % || return 0; fi
    if [ "$program" = tether ]; then
        if [ -n "$f_given" ]; then echo "-f: tether has no fence (no GPS)"; return; fi
        if [ -n "$a_given" ]; then echo "-a: tether has no fence (no GPS)"; return; fi
        return 0
    fi
    if [ -n "$f_given" ]; then range f "$radius" 20 2000 "the fence radius" m || return 0; fi
    if [ -n "$a_given" ]; then range a "$ceiling" 5 120 "the fence ceiling" m || return 0; fi
}

# A word as the program's messages show it: at most 23 characters.
shown() { printf '%.23s' "$1"; }

# range LETTER VALUE LOW HIGH WHAT UNIT: a whole decimal number from LOW to HIGH, else
# prints the program's complaint and fails.
range() {
    number=$2
    case $number in
        [0-9]*) case $number in *[!0-9]*) number= ;; esac ;;
        *) number= ;;
    esac
    if [ -n "$number" ]; then
        while [ ${#number} -gt 1 ] && [ "${number#0}" != "$number" ]; do number=${number#0}; done
        if [ ${#number} -le 6 ] && [ "$number" -ge "$3" ] && [ "$number" -le "$4" ]; then return 0; fi
    fi
    echo "-$1 $(shown "$2"): $5 must be a whole number from $3 to $4 $6"
    return 1
}

# The program's options, checked before anything is written: -l is the launcher's;
# then by the program itself where it runs here, else by rules_fault.
check_options() {
    for word in "$@"; do
        case $word in
            -*l*) case $word in --*) ;; *) die "-l is given by the launcher (a new log file each run): leave it out" ;; esac ;;
        esac
    done
    bin=$here/sbin/$program
    if version=$("$bin" --version 2>/dev/null) && [ "${version%% *}" = "$program" ]; then
        if reason=$("$bin" --check-options "$@" 2>&1 >/dev/null); then return 0; fi
        reason=${reason#"$program: options refused: "}
    else
        reason=$(rules_fault "$@")
        [ -n "$reason" ] || return 0
    fi
    die "$program would not start with these options: $reason; nothing was written"
}

if [ -n "$uninstall" ]; then
    [ ! -f "$script" ] || rewrite_startup ""
    rm -f "$target/pilot" "$target/tether" "$launcher"
    echo "install.sh: removed the flight companion from $target and $script"
    exit 0
fi

[ -f "$here/sbin/$program" ] || die "no sbin/$program next to install.sh"
if [ -f "$here/SHA256SUMS" ] && command -v sha256sum >/dev/null 2>&1; then
    (cd "$here" && grep " sbin/$program\$" SHA256SUMS | sha256sum -c >/dev/null 2>&1) \
        || die "sbin/$program does not match SHA256SUMS"
fi
[ -f "$script" ] || die "no start-up script $script (give it with --startup)"
check_options "$@"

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
echo "install.sh: $program installed in $target, started from $script"
