#!/usr/bin/env bash
# The guest for the test on QEMU's card: Debian's kernel (downloaded and unpacked, never
# installed), the programs built static (as installed, and the test build whose bus answers the
# read-back of registers 0x43/0x44 that QEMU's card lacks), the test data, an initramfs with
# busybox, the programs, sudo and doas; then three boots, the second with a locked-down kernel,
# the third for the card kit, each leaving its console's log and its sound capture in the work
# folder (see lib.sh).
set -euo pipefail
trap 'echo "ci-qemu: failed at line $LINENO of ${BASH_SOURCE[0]}" >&2' ERR
# shellcheck source=scripts/qemu/lib.sh
source "$(dirname "$0")/lib.sh"
boot_timeout_s=${ULTRA_QEMU_TIMEOUT:-900}

for tool in qemu-system-x86_64 cpio gzip sox timeout apt-get dpkg-deb; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 || fail "$busybox is not a static busybox (package busybox-static)"

# ---- The kernel: Debian's, unpacked, never installed.
kernel_dir=$work/kernel
kernel=$(ls "$kernel_dir"/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
if [ -z "$kernel" ]; then
    package_of() { apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1; }
    package=$(package_of)
    if [ -z "$package" ]; then
        apt-get update -qq || true
        package=$(package_of)
    fi
    [ -n "$package" ] || fail "cannot tell which kernel package linux-image-amd64 depends on"
    mkdir -p "$kernel_dir"
    (cd "$kernel_dir" && apt-get download "$package" 2>&1) || fail "cannot download $package"
    deb=$(ls "$kernel_dir"/"$package"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "the download of $package left no .deb"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel_dir" --wildcards './boot/vmlinuz-*' ||
        fail "cannot unpack the kernel from $deb"
    rm -f "$deb"
    kernel=$(ls "$kernel_dir"/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
    [ -n "$kernel" ] || fail "no kernel in $deb"
fi

# ---- Static builds for the guest: every program of programs/list, the card tool and the launcher.
mapfile -t programs < <(program_names)
[ "${#programs[@]}" -gt 0 ] || fail "programs/list names no program"
jobs=${ULTRA_QEMU_JOBS:-$(nproc)}
# Static all through: the libraries the build finds are their archives (the card tool's FFTW and
# libpng too).
printf 'set(CMAKE_FIND_LIBRARY_SUFFIXES .a)\n' >"$work/static-libraries.cmake"
build() {
    local dir=$1
    shift
    mkdir -p "$dir"
    if ! { cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DULTRA_BENCH=OFF -DULTRA_TESTS=ON \
               -DCMAKE_EXE_LINKER_FLAGS=-static \
               -DCMAKE_PROJECT_INCLUDE="$work/static-libraries.cmake" "$@" &&
           cmake --build "$dir" -j "$jobs" --target "${programs[@]}" ultracard realcard \
               qemu_guest_tool qemu_tone_pitch; } >"$dir/build.log" 2>&1; then
        tail -n 40 "$dir/build.log" >&2
        fail "the static build in $dir failed (log above)"
    fi
}
build "$work/plain"
build "$work/latch" -DULTRA_QEMU_READBACK_LATCH=ON
# The launcher as the guest gets it (static): hardened all the same.
bash "$root/tests/realcard/check_hardening.sh" "$plain/programs/realcard" >/dev/null ||
    fail "the static launcher is not hardened"
# The guest has no dynamic loader: every program it runs must be static.
for program in "${programs[@]/#/$plain/programs/}" "$plain/programs/realcard" "$latch/programs/realcard"; do
    ! readelf -lW "$program" | grep 'program interpreter' >/dev/null ||
        fail "$program is linked dynamically; the guest cannot run it"
done

# ---- Test data: a 440 Hz tone as a voice file, and a wave file.
rm -rf "$data"
mkdir -p "$data"
# At 11111 Hz the voice file's time constant is 166: the tone plays at its own pitch.
sox -n -r $tone_rate -c 1 -b 8 -e unsigned-integer "$data/tone.voc" synth 1.0 sine 440 vol 0.5
sox -n -r 22050 -c 1 -b 8 -e unsigned-integer "$data/chord.wav" synth 0.5 sine 660 vol 0.5

# ---- The guest's initramfs.
rootfs=$work/rootfs
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,dev,proc,sys,tmp,run/lock,etc,root,home/ann,data}
mkdir -p "$rootfs"/opt/{plain,latch,probe,rawio,plainprobe,etc}
cp "$busybox" "$rootfs/bin/busybox"
for applet in sh mount umount sed grep cat chmod chown cp env sleep touch poweroff mkdir ln rm \
    mkfifo stat; do
    ln -s busybox "$rootfs/bin/$applet"
done
printf 'root:x:0:0:root:/root:/bin/sh\nann:x:1000:1000:ann:/home/ann:/bin/sh\neve:x:1001:1001:eve:/:/bin/sh\n' \
    >"$rootfs/etc/passwd"
printf 'root:x:0:\naudio:x:29:ann\nann:x:1000:\neve:x:1001:\n' >"$rootfs/etc/group"
cp "$root/tests/qemu/guest-init.sh" "$rootfs/init"
cp "$plain/tests/qemu/qemu_guest_tool" "$rootfs/opt/tool"
for program in "${programs[@]}" realcard; do
    cp "$plain/programs/$program" "$rootfs/opt/plain/"
    cp "$latch/programs/$program" "$rootfs/opt/latch/"
done
for dir in probe rawio plainprobe; do
    cp "$plain/programs/realcard" "$rootfs/opt/$dir/realcard"
    cp "$plain/tests/qemu/qemu_guest_tool" "$rootfs/opt/$dir/kelpin"
done
cp "$data/tone.voc" "$data/chord.wav" "$rootfs/data/"
# ---- Native 16-bit voices: the files the guest plays last (measured below).
sox -n -r 44100 -c 1 -b 16 "$rootfs/data/sine16.wav" synth 0.8 sine 1000 vol 0.8
sox -n -r 44100 -c 2 -b 16 "$rootfs/data/duet16.wav" synth 0.8 sine 1000 sine 2500 vol 0.8
# ---- End of native 16-bit voices.
# ---- sudo and doas as Debian has them, unpacked (never installed), with the libraries they load
# from this machine's own (the guest has no others) and PAM that lets every request pass: the
# rules in /etc/sudoers and /etc/doas.conf decide.
packages=$work/packages
if [ ! -x "$packages/usr/bin/sudo" ] || [ ! -x "$packages/usr/bin/doas" ]; then
    rm -rf "$packages"
    mkdir -p "$packages"
    (cd "$packages" && apt-get download sudo opendoas 2>&1) || fail "cannot download sudo and opendoas"
    for deb in "$packages"/*.deb; do
        dpkg-deb -x "$deb" "$packages" || fail "cannot unpack $deb"
        rm -f "$deb"
    done
fi
mkdir -p "$rootfs"/usr/bin "$rootfs"/usr/libexec "$rootfs"/usr/lib "$rootfs"/usr/lib64 "$rootfs"/etc/pam.d
# The libraries' folders as this machine has them (/lib a link to usr/lib, or a folder).
for folder in lib lib64; do
    if [ -L "/$folder" ]; then ln -s "$(readlink "/$folder")" "$rootfs/$folder"; fi
done
cp -a "$packages/usr/bin/sudo" "$packages/usr/bin/doas" "$rootfs/usr/bin/"
cp -a "$packages/usr/libexec/sudo" "$rootfs/usr/libexec/"
chmod 4755 "$rootfs/usr/bin/sudo" "$rootfs/usr/bin/doas"
pam_dir=$(dirname "$(find /lib /usr/lib -name pam_permit.so -path '*/security/*' 2>/dev/null | head -n 1)")
[ -f "$pam_dir/pam_permit.so" ] || fail "no pam_permit.so on this machine (package libpam-modules)"
mkdir -p "$rootfs$pam_dir"
cp "$pam_dir/pam_permit.so" "$rootfs$pam_dir/"
for program in "$rootfs"/usr/bin/sudo "$rootfs"/usr/bin/doas "$rootfs"/usr/libexec/sudo/*.so \
    "$rootfs$pam_dir/pam_permit.so"; do
    LD_LIBRARY_PATH=$rootfs/usr/libexec/sudo ldd "$program" >"$work/ldd.txt" ||
        fail "cannot list the libraries of $program"
    ! grep 'not found' "$work/ldd.txt" >&2 ||
        fail "$program needs a library this machine does not have (above)"
    awk '/=> \// { print $3 } /^\t\// { print $1 }' "$work/ldd.txt"
done | sort -u | while read -r library; do
    case $library in "$rootfs"/*) continue ;; esac
    mkdir -p "$rootfs$(dirname "$library")"
    cp -L "$library" "$rootfs$library"
done
for service in sudo doas; do
    printf 'auth sufficient pam_permit.so\naccount required pam_permit.so\nsession required pam_permit.so\n' \
        >"$rootfs/etc/pam.d/$service"
done
# ann may run the launcher as root, with variables of her choosing (SETENV) or her own kept (keepenv).
printf 'Defaults !fqdn, !syslog, !lecture, env_keep += "ULTRASND"\nann ALL=(root) NOPASSWD:SETENV: /opt/plainprobe/realcard\n' \
    >"$rootfs/etc/sudoers"
printf 'permit nopass keepenv ann as root cmd /opt/plainprobe/realcard\n' >"$rootfs/etc/doas.conf"
chmod 0440 "$rootfs/etc/sudoers"
chmod 0400 "$rootfs/etc/doas.conf"
printf '127.0.0.1 localhost guest\n' >"$rootfs/etc/hosts"
(cd "$rootfs" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$work/initrd.cpio.gz"

# ---- Boots: the guest's console on standard output, kept in a log, and its sound in a capture
# beside it; done at "@@done". Options after the kernel's line go to QEMU.
boot() {
    local log=$1 append=$2
    shift 2
    rm -f "${log%.log}.wav"
    timeout "$boot_timeout_s" qemu-system-x86_64 -accel tcg "$@" -machine pc -nodefaults -no-user-config \
        -display none -serial stdio -monitor none -no-reboot -m 512 \
        -kernel "$kernel" -initrd "$work/initrd.cpio.gz" \
        -append "console=ttyS0 quiet loglevel=1 panic=-1 $append" \
        -audiodev "wav,id=snd0,path=${log%.log}.wav" \
        -device gus,iobase=0x240,irq=7,dma=3,audiodev=snd0 </dev/null | tr -d '\r' >"$log" || true
    grep -q '^@@done$' "$log" || { cat "$log" >&2; fail "the guest did not finish (log above)"; }
}
# Every process this script started is ended when it ends, however it ends: a boot that failed
# leaves the kit's boot running beside it, and `timeout` runs QEMU in a process group of its own,
# which an interrupt at the terminal does not reach. So each boot runs in the background, waited
# for (a wait, unlike a command, gives way to a signal), and on the way out whatever is still
# below this script is sent SIGTERM (timeout passes it on to QEMU).
descendants() {  # pid: the processes below it, from /proc
    local stat line pid rest
    local -A children=()
    for stat in /proc/[0-9]*/stat; do
        IFS= read -r line 2>/dev/null <"$stat" || continue
        pid=${stat#/proc/}
        rest=${line##*) }  # past the command's name: state, parent, ...
        rest=${rest#* }
        children[${rest%% *}]+=" ${pid%/stat}"
    done
    local -a queue=("$1")
    while ((${#queue[@]})); do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        for child in ${children[$pid]:-}; do
            echo "$child"
            queue+=("$child")
        done
    done
}
end_boots() {
    local -a left
    mapfile -t left < <(descendants $$)
    ((${#left[@]} == 0)) || kill -TERM "${left[@]}" 2>/dev/null || true
}
trap end_boots EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The card kit on a fresh card, beside the other two: its programme's timing and QEMU's capture
# both in the guest's own time. With the instructions counted, the capture runs only as far as
# the guest does, however busy the machine is.
echo "ci-qemu: booting the guest for the card kit beside them (25 s of programme in its own time)"
boot "$work/guest-cardkit.log" "guest=cardkit" -icount shift=auto,sleep=off &
kit_boot=$!
echo "ci-qemu: booting the guest (5 to 45 s, longer on a busy machine)"
boot "$work/guest.log" "" &
wait $! || exit 1  # the boot said why
# A locked-down kernel refuses even root, in one line.
echo "ci-qemu: booting the guest locked down"
boot "$work/guest-lockdown.log" "lockdown=integrity" &
wait $! || exit 1
wait "$kit_boot" || fail "the card kit's boot failed (above)"
