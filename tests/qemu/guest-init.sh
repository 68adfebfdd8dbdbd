#!/bin/sh
# /init of the QEMU guest (see scripts/ci-qemu.sh). Each step prints "@@step NAME", its standard
# output and error as "out: " and "err: " lines, then "@@end rc=CODE"; "@@done" ends the run.
# Each step is followed by what it must print, in a block the guest passes over (": expect NAME"),
# which scripts/ci-qemu.sh reads with its helpers expanded: $ann (the probe's line run as ann),
# $nocard (a player that finds no card), $(as_root PROGRAM) (the line of a run that stays root
# outside any login), $(reference PROGRAM ARGUMENTS...) (the same command on the emulated card).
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
    : expect lockdown <<'EXPECT'
$nocard
err: realcard: the kernel is locked down (integrity) and refuses direct port access even to root; no card
$(as_root tombix)
@@end rc=1
EXPECT
    # Without securityfs the mode cannot be read: still no word of sudo to root.
    umount /sys/kernel/security
    step lockdown-no-securityfs /opt/plain/realcard tombix
    : expect lockdown-no-securityfs <<'EXPECT'
$nocard
err: realcard: the kernel refuses direct port access even to root (a locked-down kernel does; without securityfs at /sys/kernel/security it cannot say so); no card
$(as_root tombix)
@@end rc=1
EXPECT
    echo "@@done"
    poweroff -f
fi

# The card kit on a card fresh from the boot (a boot of its own: its programme's sounds are the
# only ones in that boot's capture, which scripts/qemu/check-cardkit.sh measures). QEMU's card
# has 1 MB without a fault, and register 44h's upper bits wrap the address to 0.
if grep -q guest=cardkit /proc/cmdline; then
    step cardkit-test user /opt/latch/realcard cardkit -T
    : expect cardkit-test <<'EXPECT'
out: Ultrasound Card Kit                      V0.1
out: Card at 240h, 1024 KB of memory.
out: Every byte from 00400h up tested, above the samples, which stay;
out: below, a few bytes of each bank, put back. -W tests every byte.
out: bank 0, 00000h-3FFFFh: answers, 255 KB, no faults
out: bank 1, 40000h-7FFFFh: answers, 256 KB, no faults
out: bank 2, 80000h-BFFFFh: answers, 256 KB, no faults
out: bank 3, C0000h-FFFFFh: answers, 256 KB, no faults
out: register 44h bits 4-7, addresses 100000h and up: ignored, the address wraps to 00000h
out: No faults.
@@end rc=0
EXPECT
    step cardkit-programme user /opt/latch/realcard cardkit -P
    : expect cardkit-programme <<'EXPECT'
out: Ultrasound Card Kit                      V0.1
out: Card at 240h, 1024 KB of memory.
out: The programme's sounds at 00400h, above the samples, which stay.
out: Playing:
out:   pans
out:   volume ladder
out:   frequency control 0400h-0403h
out:   interpolation
out:   voice counts
out:   volume ramps
out:   voices in phase
out:   loops
out:   rollover with loop
out:   16-bit voices
out: Done.
@@end rc=0
EXPECT
    echo "@@done"
    poweroff -f
fi

# The programs end to end, as an ordinary user through the launcher with its capability.
cd /data
step p-init user /opt/latch/realcard tombix -I -C
: expect p-init <<'EXPECT'
$(reference tombix -I -C)
EXPECT
step p-load-voc user /opt/latch/realcard tombix -L tone.voc
: expect p-load-voc <<'EXPECT'
$(reference tombix -L tone.voc)
EXPECT
step p-load-wav user /opt/latch/realcard radnel -L chord.wav
: expect p-load-wav <<'EXPECT'
$(reference radnel -L chord.wav)
EXPECT
# The user cannot read a file of root's: nothing is stored (the listing after it shows so), as
# for a file that is not there, and the run says why on standard error.
step p-secret user /opt/latch/realcard tombix secret.voc
: expect p-secret <<'EXPECT'
$(reference tombix secret.voc | sed "s/secret\.voc: No such file or directory\$/secret.voc: Permission denied/")
EXPECT
step p-list user /opt/latch/realcard tombix
: expect p-list <<'EXPECT'
$(reference tombix)
EXPECT
step p-dump user /opt/latch/realcard kelpin 400 -x -l4
: expect p-dump <<'EXPECT'
$(reference kelpin 400 -x -l4)
EXPECT
step p-play user /opt/latch/realcard tombix 1
: expect p-play <<'EXPECT'
$(reference tombix 1)
EXPECT
step p-silent /opt/tool wait-silent
: expect p-silent <<'EXPECT'
out: silent
@@end rc=0
EXPECT
step p-list-after user /opt/latch/realcard tombix
: expect p-list-after <<'EXPECT'
$(advance_reference 5000)$(reference tombix)
EXPECT
cd /

# The library below the card search, straight on the card's ports.
step layers /opt/tool layers
: expect layers <<'EXPECT'
out: active voices register after a reset to 14: CD
out: poke/peek 0FF80..1007F: same
out: poke/peek 00000..0000F: same
out: poke/peek FFFF0..FFFFF: same
out: bytes at 0FFFF and 10000: A5 5A
out: voice 0 running after its start: yes
out: voice 0 stopped by itself: yes
out: voice 0 stopped at its end address: yes
@@end rc=0
EXPECT

# The programs as installed: QEMU's card fails the card search.
step plain-nocard /opt/plain/realcard tombix
: expect plain-nocard <<'EXPECT'
$nocard
$(as_root tombix)
@@end rc=1
EXPECT
step plain-no-base env -u ULTRASND /opt/plain/realcard tombix
: expect plain-no-base <<'EXPECT'
$nocard
err: realcard: ULTRASND names no card base (for example ULTRASND=240,1,1,5,7); give --search to try every base from 200 to 2A0; no card
$(as_root tombix)
@@end rc=1
EXPECT
step plain-search env -u ULTRASND /opt/plain/realcard --search kelpin
: expect plain-search <<'EXPECT'
$(host_output kelpin)
err: realcard: base 270 left alone: ports 0376-0376 are held by 0000:00:01.1
$(as_root kelpin)
@@end rc=0
EXPECT
step user-without-capability user /opt/plain/realcard tombix
: expect user-without-capability <<'EXPECT'
$nocard
err: realcard: no permission for the card's ports: run through sudo or give this program cap_sys_rawio and cap_sys_admin (see realcard(1)); no card
@@end rc=1
EXPECT
step user-rawio-only user /opt/rawio/realcard kelpin
: expect user-rawio-only <<'EXPECT'
$ann
out: ports 
err: realcard: /proc/ioports hides its addresses from this run (that needs cap_sys_admin too), so ports held by drivers cannot be seen; no card
@@end rc=0
EXPECT

# What the program holds when it starts: through the capability, and through sudo.
step probe-capability user /opt/probe/realcard kelpin in 344 open /data/secret.voc
: expect probe-capability <<'EXPECT'
$ann
out: ports 240-24F,340-34F
out: in 344: done
out: open /data/secret.voc: Permission denied
@@end rc=0
EXPECT
step probe-sudo env SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=ann /opt/plainprobe/realcard kelpin in 344 open /data/secret.voc
: expect probe-sudo <<'EXPECT'
$ann
out: ports 240-24F,340-34F
out: in 344: done
out: open /data/secret.voc: Permission denied
@@end rc=0
EXPECT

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
: expect lock <<'EXPECT'
out: second run, once the first ended:
$ann
out: ports 240-24F,340-34F
err: realcard: another program is using the card (process FIRST); waiting for it
@@end rc=0
EXPECT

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
: expect lock-upgrade <<'EXPECT'
out: second run, once the first ended:
$ann
out: ports 240-24F,340-34F
err: realcard: another program is using the card (process FIRST); waiting for it
@@end rc=0
EXPECT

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
: expect shadow-link <<'EXPECT'
out: names of the root-only file: 2
out: launcher: rc 0
out: root-only file: 600
@@end rc=0
EXPECT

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
: expect planted-lock <<'EXPECT'
out: fifo
out: symbolic link
$ann
out: ports 240-24F,340-34F
out: rc 0
out: the user cannot remove the lock
out: the user cannot plant beside it
@@end rc=0
EXPECT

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
: expect lock-other-user <<'EXPECT'
out: rc 1
err: realcard: another program is using the card (process HOLDER); waiting for it
err: realcard: gave up waiting for the card after 2 s; process HOLDER still holds it
@@end rc=0
EXPECT

# A hard link of the launcher, with its capabilities, beside a program of the user's own.
launcher_link_test() {
    user /bin/ln /opt/probe/realcard /home/ann/realcard
    user /bin/cp /opt/tool /home/ann/kelpin
    user /home/ann/realcard kelpin in 344
    echo "rc $?"
    rm -f /home/ann/realcard /home/ann/kelpin
}
step launcher-link launcher_link_test
: expect launcher-link <<'EXPECT'
out: rc 1
err: realcard: runs programs only from where the installation put them: /home/ann does not belong to root
@@end rc=0
EXPECT

# The administrator's base and search; ULTRASND cannot move them.
step setting-none-search user /opt/probe/realcard --search kelpin
: expect setting-none-search <<'EXPECT'
$ann
out: ports 240-24F,340-34F
err: realcard: --search is for root alone unless the administrator's setting allows it (see realcard(1)); only the card's base is opened
@@end rc=0
EXPECT
setting 'base = 240\n'
step setting-forged-base user /bin/env ULTRASND=260,3,3,7,7 /opt/probe/realcard kelpin in 344
: expect setting-forged-base <<'EXPECT'
$ann
out: ports 240-24F,340-34F
out: in 344: done
err: realcard: base 260 of ULTRASND is not opened: the administrator's setting names base 240
@@end rc=0
EXPECT
setting 'search = yes\n'
step setting-search-allowed user /opt/probe/realcard --search kelpin
: expect setting-search-allowed <<'EXPECT'
$ann
out: ports 240-24F,340-34F,250-25F,350-35F,260-26F,360-36F,280-28F,380-38F,290-29F,390-39F,2A0-2AF,3A0-3AF
err: realcard: base 270 left alone: ports 0376-0376 are held by 0000:00:01.1
@@end rc=0
EXPECT
setting 'base = 240\nsearch = yes\n'
step setting-base-over-search user /opt/probe/realcard --search kelpin
: expect setting-base-over-search <<'EXPECT'
$ann
out: ports 240-24F,340-34F
err: realcard: --search is not used: the administrator's setting names base 240
@@end rc=0
EXPECT
setting '\033[2J\033]0;x\a = 1\n'
step setting-unknown-key user /opt/probe/realcard kelpin
: expect setting-unknown-key <<'EXPECT'
$ann
out: ports 
err: realcard: /opt/etc/realcard.conf, line 1: unknown key "←[2J←]0;x•"; no card
@@end rc=0
EXPECT
setting 'base = 260\n'
chown 1000 /opt/etc/realcard.conf
step setting-not-roots user /opt/probe/realcard kelpin
: expect setting-not-roots <<'EXPECT'
$ann
out: ports 
err: realcard: /opt/etc/realcard.conf does not belong to root; no card
@@end rc=0
EXPECT
# Through sudo as well: the rule holds for every run.
step setting-not-roots-sudo env SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=ann /opt/plainprobe/realcard kelpin
: expect setting-not-roots-sudo <<'EXPECT'
$ann
out: ports 
err: realcard: /opt/etc/realcard.conf does not belong to root; no card
@@end rc=0
EXPECT
rm -f /opt/etc/realcard.conf

# What the launcher holds at each step (traced), and the standard descriptors it must not reuse.
step trace-capabilities /opt/tool trace 1000 1000,29 /opt/probe/realcard kelpin
: expect trace-capabilities <<'EXPECT'
out: open /proc/ioports holding effective sys_rawio sys_admin, permitted sys_rawio sys_admin
out: then capget capset, and the next call holds effective sys_rawio, permitted sys_rawio
out: ioperm holding effective sys_rawio, permitted sys_rawio
out: execve holding effective none, permitted none
$ann
out: ports 240-24F,340-34F
@@end rc=0
EXPECT
step closed-descriptors sh -c 'exec /opt/tool as-user 1000 1000,29 /opt/probe/realcard kelpin fds - <&-'
: expect closed-descriptors <<'EXPECT'
$ann
out: ports 240-24F,340-34F
out: fd 0 /dev/full, fd 1 open, fd 2 open, fd 4 /opt/probe
@@end rc=0
EXPECT
# Through sudo the C library fills in nothing: the launcher itself keeps 0 and 2 from its files.
step closed-descriptors-sudo sh -c 'SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=ann exec /opt/plainprobe/realcard kelpin fds - <&- 2>&-'
: expect closed-descriptors-sudo <<'EXPECT'
$ann
out: ports 240-24F,340-34F
out: fd 0 /dev/null, fd 1 open, fd 2 /dev/null, fd 4 /opt/plainprobe
@@end rc=0
EXPECT

# Root runs it for another user: doas, pkexec, su (the login user id); root alone says so.
step invoker-doas env DOAS_USER=ann /opt/plainprobe/realcard kelpin
: expect invoker-doas <<'EXPECT'
$ann
out: ports 240-24F,340-34F
@@end rc=0
EXPECT
step invoker-pkexec env PKEXEC_UID=1000 /opt/plainprobe/realcard kelpin
: expect invoker-pkexec <<'EXPECT'
$ann
out: ports 240-24F,340-34F
@@end rc=0
EXPECT
step invoker-su sh -c 'echo 1000 >/proc/self/loginuid && exec /opt/plainprobe/realcard kelpin'
: expect invoker-su <<'EXPECT'
$ann
out: ports 240-24F,340-34F
@@end rc=0
EXPECT
# Root alone stays root, after saying so (without cap_sys_admin, given up before the exec under
# no_new_privs).
step invoker-root /opt/plainprobe/realcard kelpin
: expect invoker-root <<'EXPECT'
out: uid 0 0 0 gid 0 0 0 groups caps ffdfffff ffdfffff 0 nnp 1
out: ports 240-24F,340-34F
$(as_root kelpin)
@@end rc=0
EXPECT
# Debian's sudo and doas, as ann: sudo's SETENV lets her set its variables, doas's keepenv keeps
# her own beside DOAS_USER. Her words never make the run root's, nor another user's.
step sudo-setenv user /usr/bin/sudo /opt/plainprobe/realcard kelpin
: expect sudo-setenv <<'EXPECT'
$ann
out: ports 240-24F,340-34F
@@end rc=0
EXPECT
step sudo-setenv-root user /usr/bin/sudo SUDO_UID=0 SUDO_GID=0 SUDO_USER=root /opt/plainprobe/realcard kelpin
: expect sudo-setenv-root <<'EXPECT'
err: realcard: SUDO_UID names root, and no login tells so: a variable alone never keeps a run root (root may run realcard itself)
@@end rc=1
EXPECT
step doas-keepenv user /usr/bin/doas /opt/plainprobe/realcard kelpin
: expect doas-keepenv <<'EXPECT'
$ann
out: ports 240-24F,340-34F
@@end rc=0
EXPECT
step doas-keepenv-forged user /bin/env SUDO_UID=0 SUDO_GID=0 SUDO_USER=root /usr/bin/doas /opt/plainprobe/realcard kelpin
: expect doas-keepenv-forged <<'EXPECT'
err: realcard: DOAS_USER names ann (1000) but SUDO_UID names root (0): who asked is not clear, so nothing is run
@@end rc=1
EXPECT

# ---- Native 16-bit voices: a 1 kHz 16-bit sine, then a stereo file (1 kHz left, 2500 Hz right),
# each played to its end on 16-bit voices (scripts/ci-qemu.sh finds each in QEMU's capture by its
# tones).
sixteen_bit() {
    ULTRASOUND_16BIT=native /opt/latch/realcard radnel "$1" && /opt/tool wait-silent
}
step s16-mono sixteen_bit /data/sine16.wav
: expect s16-mono <<'EXPECT'
out: silent
$(as_root radnel)
@@end rc=0
EXPECT
step s16-duet sixteen_bit /data/duet16.wav
: expect s16-duet <<'EXPECT'
out: silent
$(as_root radnel)
@@end rc=0
EXPECT
# ---- End of native 16-bit voices.

echo "@@done"
poweroff -f
