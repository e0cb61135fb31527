#!/bin/sh
# Stand-in for a program under test, used by the sandbox's own tests.  It does
# in small what pilot and tether do at start-up: takes the controlling
# terminal, writes an event log, changes the firewall and sets the clock.
#   standin.sh            full run, then exit status 3
#   standin.sh hang       start a child and wait for ever (for stop())
set -u
exec 3<>/dev/tty || exit 10
stty -echo -isig <&3
printf 'standin up\n' >&3
read -r line <&3
log=/data/video/P0.txt
printf '%7u: BOOT,"standin",0\n' 12 > $log
printf '%7u: GOT,%s\n' 34 "$line" >> $log
iptables -A INPUT -j DROP
printf '%7u: IPTB,%d\n' 56 $? >> $log
date -s 2014.07.20-12:34:56 > /data/video/date.out 2>&1
printf '%7u: DATE,%d\n' 78 $? >> $log
if [ "${1:-}" = hang ]; then
    sleep 300 &
    printf '%7u: HANG,%d\n' 90 $! >> $log
    wait
fi
printf 'bye\n' >&3
exit 3
