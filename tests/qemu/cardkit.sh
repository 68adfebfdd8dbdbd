#!/usr/bin/env bash
# The card kit on QEMU's card: boots a small Linux guest headless with the card at 240 and runs
# the kit through the launcher, `cardkit -T` and then `cardkit -P`, with QEMU's sound captured;
# then measures the capture with `ultracard measure` and prints both. The kit is built static from
# this tree, as a test build whose bus answers the read-back of registers 0x43/0x44 that QEMU's
# card lacks (as scripts/ci-qemu.sh does). Not part of CI: it downloads a kernel and takes minutes.
#
#   tests/qemu/cardkit.sh [WORK_DIR]      # default: build-qemu-cardkit/
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=${1:-$root/build-qemu-cardkit}
mkdir -p "$work"
fail() {
    echo "cardkit.sh: $*" >&2
    exit 1
}
for tool in qemu-system-x86_64 cpio gzip sox apt-get dpkg-deb; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
busybox=/bin/busybox
[ -x "$busybox" ] || fail "$busybox is missing (package busybox-static)"

kernel=$(ls "$work"/kernel/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
if [ -z "$kernel" ]; then
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
              sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1)
    [ -n "$package" ] || fail "cannot tell which kernel package linux-image-amd64 depends on"
    mkdir -p "$work/kernel"
    (cd "$work/kernel" && apt-get download "$package" >/dev/null 2>&1) || fail "cannot download $package"
    dpkg-deb --fsys-tarfile "$work"/kernel/"$package"_*.deb | tar -x -C "$work/kernel" --wildcards './boot/vmlinuz-*'
    rm -f "$work"/kernel/*.deb
    kernel=$(ls "$work"/kernel/boot/vmlinuz-* | head -n 1)
fi

printf 'set(CMAKE_FIND_LIBRARY_SUFFIXES .a)\n' >"$work/static-libraries.cmake"
build=$work/latch
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DULTRA_BENCH=OFF -DULTRA_TESTS=OFF \
    -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_PROJECT_INCLUDE="$work/static-libraries.cmake" \
    -DULTRA_QEMU_READBACK_LATCH=ON >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; fail "configure failed"; }
cmake --build "$build" -j "${ULTRA_QEMU_JOBS:-4}" --target cardkit realcard >>"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; fail "build failed"; }

rootfs=$work/rootfs
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,dev,proc,sys,tmp,run/lock,etc,opt/kit}
cp "$busybox" "$rootfs/bin/busybox"
for applet in sh mount cat poweroff mkdir chmod; do ln -s busybox "$rootfs/bin/$applet"; done
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$rootfs/etc/passwd"
printf 'root:x:0:\n' >"$rootfs/etc/group"
cp "$build/programs/cardkit" "$build/programs/realcard" "$rootfs/opt/kit/"
cat >"$rootfs/init" <<'INIT'
#!/bin/sh
export PATH=/bin
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /tmp /run/lock
chmod 1777 /tmp /run/lock
export ULTRASND=240,3,3,7,7
echo "@@test"
/opt/kit/realcard cardkit -T 2>&1
echo "@@programme"
/opt/kit/realcard cardkit -P 2>&1
echo "@@done"
poweroff -f
INIT
chmod 755 "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$work/initrd.cpio.gz"

rm -f "$work/capture.wav"
timeout 900 qemu-system-x86_64 -accel tcg -machine pc -nodefaults -no-user-config \
    -display none -serial stdio -monitor none -no-reboot -m 256 \
    -kernel "$kernel" -initrd "$work/initrd.cpio.gz" \
    -append "console=ttyS0 quiet loglevel=1 panic=-1" \
    -audiodev "wav,id=snd0,path=$work/capture.wav" \
    -device gus,iobase=0x240,irq=7,dma=3,audiodev=snd0 </dev/null | tr -d '\r' >"$work/guest.log" || true
grep -q '^@@done$' "$work/guest.log" || { cat "$work/guest.log"; fail "the guest did not finish"; }
cat "$work/guest.log"
# The card tool of a build of this tree that knows the command (ULTRACARD names another).
ultracard=${ULTRACARD:-}
for candidate in "$root/build/tools/ultracard" "$root/build-sanitize/tools/ultracard"; do
    [ -z "$ultracard" ] && "$candidate" measure --help >/dev/null 2>&1 && ultracard=$candidate
done
[ -n "$ultracard" ] || fail "no card tool with 'measure' in build/ or build-sanitize/ (or ULTRACARD)"
"$ultracard" measure "$work/capture.wav" --picture "$work/capture.png"
