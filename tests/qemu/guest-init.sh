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
# The administrator's setting for the launchers under /opt (PREFIX/bin style: /opt/X).
setting() { printf '%b' "$1" >/opt/etc/realcard.conf; chmod 644 /opt/etc/realcard.conf; }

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
    # Without securityfs the mode cannot be read: still no word of sudo to root.
    umount /sys/kernel/security
    step lockdown-no-securityfs /opt/plain/realcard tombix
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
    /opt/tool as-user 1000 1000,29 /opt/probe/realcard kelpin hold /tmp/go >/tmp/a.out 2>/tmp/a.err &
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
    sed "s/(process $first)/(process FIRST)/" /tmp/b.err >&2
}
step lock lock_test

# The launcher replaced while a run holds the card, as a package upgrade does: the next run still
# waits for it.
lock_upgrade_test() {
    /opt/tool as-user 1000 1000,29 /opt/probe/realcard kelpin hold /tmp/go3 >/tmp/c.out 2>/tmp/c.err &
    first=$!
    wait_for /tmp/c.out "holding the card" || echo "first run never held the card"
    cp /opt/probe/realcard /opt/probe/realcard.new
    /opt/tool setcap /opt/probe/realcard.new
    mv /opt/probe/realcard.new /opt/probe/realcard
    user /opt/probe/realcard kelpin >/tmp/d.out 2>/tmp/d.err &
    second=$!
    wait_for /tmp/d.err "waiting" || echo "second run never waited"
    grep -q uid /tmp/d.out && echo "second run started while the first held the card"
    touch /tmp/go3
    wait $first
    wait $second
    echo "second run, once the first ended:"
    cat /tmp/d.out
    sed "s/(process $first)/(process FIRST)/" /tmp/d.err >&2
}
step lock-upgrade lock_upgrade_test

# ---- The launcher under attack. Hard links of other users' files are allowed from here on, as
# the kernel's own default has it.
echo 0 >/proc/sys/fs/protected_hardlinks

# A root-only file hard-linked by a user where the lock used to be, root runs a program: the
# file's mode stays as it was.
shadow_link_test() {
    user /bin/ln /data/secret.voc /run/lock/ultrasound-card.lock
    user /bin/ln -s /data/secret.voc /tmp/ultrasound-card.lock
    echo "names of the root-only file: $(stat -c %h /data/secret.voc)"
    /opt/latch/realcard kelpin -L1 >/dev/null 2>&1
    echo "launcher: rc $?"
    echo "root-only file: $(stat -c %a /data/secret.voc)"
    rm -f /run/lock/ultrasound-card.lock /tmp/ultrasound-card.lock
}
step shadow-link shadow_link_test

# A FIFO and a symbolic link where the lock used to be, /run/lock at 0755 as upstream systemd
# has it: none of it holds up or stops a run. The lock itself no user can touch.
planted_lock_test() {
    user /bin/mkfifo /run/lock/ultrasound-card.lock
    user /bin/ln -s /nowhere /tmp/ultrasound-card.lock
    chmod 0755 /run/lock
    stat -c '%F' /run/lock/ultrasound-card.lock /tmp/ultrasound-card.lock
    user /opt/probe/realcard kelpin
    echo "rc $?"
    user /bin/rm -rf /opt/probe 2>/dev/null || echo "the user cannot remove the lock"
    user /bin/ln -s /nowhere /opt/probe/x 2>/dev/null || echo "the user cannot plant beside it"
    chmod 1777 /run/lock
    rm -f /run/lock/ultrasound-card.lock /tmp/ultrasound-card.lock
}
step planted-lock planted_lock_test

# Another user holds the card: the run names the holder, and gives up after the setting's time.
other_user_test() {
    setting 'wait = 2\n'
    /opt/tool as-user 1001 1001 /opt/probe/realcard kelpin hold /tmp/go2 >/tmp/e.out 2>/tmp/e.err &
    holder=$!
    wait_for /tmp/e.out "holding the card" || echo "the other user never held the card"
    user /opt/probe/realcard kelpin >/tmp/b.out 2>/tmp/b.err
    echo "rc $?"
    cat /tmp/b.out
    sed "s/process $holder\([ ;)]\)/process HOLDER\1/g" /tmp/b.err >&2
    touch /tmp/go2
    wait $holder
    rm -f /opt/etc/realcard.conf
}
step lock-other-user other_user_test

# A hard link of the launcher, with its capabilities, beside a program of the user's own.
launcher_link_test() {
    user /bin/ln /opt/probe/realcard /home/ann/realcard
    user /bin/cp /opt/tool /home/ann/kelpin
    user /home/ann/realcard kelpin in 344
    echo "rc $?"
    rm -f /home/ann/realcard /home/ann/kelpin
}
step launcher-link launcher_link_test

# The administrator's base and search; ULTRASND cannot move them.
step setting-none-search user /opt/probe/realcard --search kelpin
setting 'base = 240\n'
step setting-forged-base user /bin/env ULTRASND=260,3,3,7,7 /opt/probe/realcard kelpin in 344
setting 'search = yes\n'
step setting-search-allowed user /opt/probe/realcard --search kelpin
setting 'base = 240\nsearch = yes\n'
step setting-base-over-search user /opt/probe/realcard --search kelpin
setting '\033[2J\033]0;x\a = 1\n'
step setting-unknown-key user /opt/probe/realcard kelpin
setting 'base = 260\n'
chown 1000 /opt/etc/realcard.conf
step setting-not-roots user /opt/probe/realcard kelpin
step setting-not-roots-sudo env SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=ann /opt/plainprobe/realcard kelpin
rm -f /opt/etc/realcard.conf

# What the launcher holds at each step (traced), and the standard descriptors it must not reuse.
step trace-capabilities /opt/tool trace 1000 1000,29 /opt/probe/realcard kelpin
step closed-descriptors sh -c 'exec /opt/tool as-user 1000 1000,29 /opt/probe/realcard kelpin fds - <&-'
step closed-descriptors-sudo sh -c 'SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=ann exec /opt/plainprobe/realcard kelpin fds - <&- 2>&-'

# Root runs it for another user: doas, pkexec, su (the login user id); root alone says so.
step invoker-doas env DOAS_USER=ann /opt/plainprobe/realcard kelpin
step invoker-pkexec env PKEXEC_UID=1000 /opt/plainprobe/realcard kelpin
step invoker-su sh -c 'echo 1000 >/proc/self/loginuid && exec /opt/plainprobe/realcard kelpin'
step invoker-root /opt/plainprobe/realcard kelpin
# Debian's sudo and doas, as ann: sudo's SETENV lets her set its variables, doas's keepenv keeps
# her own beside DOAS_USER.
step sudo-setenv user /usr/bin/sudo /opt/plainprobe/realcard kelpin
step sudo-setenv-root user /usr/bin/sudo SUDO_UID=0 SUDO_GID=0 SUDO_USER=root /opt/plainprobe/realcard kelpin
step doas-keepenv user /usr/bin/doas /opt/plainprobe/realcard kelpin
step doas-keepenv-forged user /bin/env SUDO_UID=0 SUDO_GID=0 SUDO_USER=root /usr/bin/doas /opt/plainprobe/realcard kelpin

# ---- Native 16-bit voices: a 1 kHz 16-bit sine, then a stereo file (1 kHz left, 2500 Hz right),
# each played to its end on 16-bit voices (scripts/ci-qemu.sh finds each in QEMU's capture by its
# tones).
sixteen_bit() {
    ULTRASOUND_16BIT=native /opt/latch/realcard radnel "$1" && /opt/tool wait-silent
}
step s16-mono sixteen_bit /data/sine16.wav
step s16-duet sixteen_bit /data/duet16.wav
# ---- End of native 16-bit voices.

echo "@@done"
poweroff -f
