#!/bin/sh
# /init of the QEMU guest (see scripts/ci-qemu.sh). Each step prints "@@step NAME", its standard
# output and error as "out: " and "err: " lines, then "@@end rc=CODE"; "@@done" ends the run.
# /opt holds the programs: plain/ as installed, latch/ a test build that answers the read-back of
# registers 0x43/0x44 (QEMU's card does not), probe/ a launcher with a probe as its "kelpin".
export PATH=/bin
# The initramfs holds no device nodes (it is made without root), so the console comes from devtmpfs.
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
mkdir -p /tmp /run/lock
chmod 1777 /tmp /run/lock
export ULTRASND=240,3,3,7,7

step() {
    name=$1
    shift
    "$@" >/tmp/step.out 2>/tmp/step.err
    rc=$?
    echo "@@step $name"
    sed 's/^/out: /' /tmp/step.out
    sed 's/^/err: /' /tmp/step.err
    echo "@@end rc=$rc"
}

# Waits (at most a minute) until FILE holds TEXT.
wait_for() {
    n=0
    until grep -q "$2" "$1" 2>/dev/null; do
        n=$((n + 1))
        [ $n -gt 600 ] && return 1
        sleep 0.1
    done
}

user() { /opt/tool as-user 1000 1000,29 "$@"; }

# The files of the user "ann" (1000, also in group audio), and one only root may read.
chown -R 1000:1000 /home/ann
chmod 644 /data/tone.voc /data/chord.wav
cp /data/tone.voc /data/secret.voc
chmod 600 /data/secret.voc
# The launchers' file capabilities (an initramfs carries no extended attributes).
/opt/tool setcap /opt/latch/realcard
/opt/tool setcap /opt/probe/realcard
/opt/tool setcap-rawio /opt/rawio/realcard

if grep -q lockdown=integrity /proc/cmdline; then
    step lockdown /opt/plain/realcard tombix
    echo "@@done"
    poweroff -f
fi

# The programs end to end, as an ordinary user through the launcher with its capability.
cd /data
step p-init user /opt/latch/realcard tombix -I -C
step p-load-voc user /opt/latch/realcard tombix -L tone.voc
step p-load-wav user /opt/latch/realcard radnel -L chord.wav
step p-secret user /opt/latch/realcard tombix secret.voc
step p-list user /opt/latch/realcard tombix
step p-dump user /opt/latch/realcard kelpin 400 -x -l4
step p-play user /opt/latch/realcard tombix 1
step p-silent /opt/tool wait-silent
step p-list-after user /opt/latch/realcard tombix
cd /

# The library below the card search, straight on the card's ports.
step layers /opt/tool layers

# The programs as installed: QEMU's card fails the card search.
step plain-nocard /opt/plain/realcard tombix
step plain-no-base env -u ULTRASND /opt/plain/realcard tombix
step plain-search env -u ULTRASND /opt/plain/realcard --search kelpin
step user-without-capability user /opt/plain/realcard tombix
step user-rawio-only user /opt/rawio/realcard kelpin

# What the program holds when it starts: through the capability, and through sudo.
step probe-capability user /opt/probe/realcard kelpin in 344 open /data/secret.voc
step probe-sudo env SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=ann /opt/plainprobe/realcard kelpin in 344 open /data/secret.voc

# One program at a time: a second run waits, says so once, and goes on when the first ends.
lock_test() {
    user /opt/probe/realcard kelpin hold /tmp/go >/tmp/a.out 2>/tmp/a.err &
    first=$!
    wait_for /tmp/a.out "holding the card" || echo "first run never held the card"
    user /opt/probe/realcard kelpin >/tmp/b.out 2>/tmp/b.err &
    second=$!
    wait_for /tmp/b.err "waiting" || echo "second run never waited"
    grep -q uid /tmp/b.out && echo "second run started while the first held the card"
    touch /tmp/go
    wait $first
    wait $second
    echo "second run, once the first ended:"
    cat /tmp/b.out
    cat /tmp/b.err >&2
}
step lock lock_test

# ---- Native 16-bit voices: a 1 kHz 16-bit sine, then a stereo file (1 kHz left, 2500 Hz right),
# each played to its end on 16-bit voices, with a second of silence after each, so that
# scripts/ci-qemu.sh finds them as the last two stretches of sound in QEMU's capture.
sixteen_bit() {
    ULTRASOUND_16BIT=native /opt/latch/realcard radnel "$1" &&
        /opt/tool wait-silent && sleep 1
}
step s16-mono sixteen_bit /data/sine16.wav
step s16-duet sixteen_bit /data/duet16.wav
# ---- End of native 16-bit voices.

echo "@@done"
poweroff -f
