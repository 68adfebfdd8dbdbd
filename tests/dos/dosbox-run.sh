#!/usr/bin/env bash
# Runs DOSBox without a display on a batch file: the folder DIR becomes drive C:, C:\RUN.BAT
# runs, then DOSBox exits. The batch file's own redirections are the output.
#
#   tests/dos/dosbox-run.sh DIR [AUDIO_FILE]
#
# With AUDIO_FILE, DOSBox's mixed output is written there (44100 Hz, 16-bit signed, stereo,
# raw), taken from DOSBox's own wave capture: its mixer writes 44.1 frames to it per emulated
# millisecond, so the sound follows the emulated clock whatever the host's load (a capture through
# an audio driver follows the host's clock and splits or loses sound when the host stalls).
# DOSBox starts that capture only from its key mapper: tests/dos/capture_start.cpp, preloaded,
# presses the key, and types Y once the capture file is open; the run waits for that key
# (CHOICE) before RUN.BAT starts, so none of RUN.BAT's sound is missed. With AUDIO_FILE the
# emulated processor runs a fixed 50000 cycles an emulated millisecond (else as fast as the host
# lets it): so the programs' register writes land at the same emulated times in every run and the
# capture is the same file, byte for byte, on an idle host and a busy one (a host too slow for it
# makes the run take longer, not sound different). DOSBOX_TIMEOUT (seconds, default 120) bounds
# the run. DOSBOX_CPU (lines of the [cpu] section) replaces the processor settings, as in
# "core=normal" and "cycles=fixed 20000".
set -euo pipefail
dir=$(cd "$1" && pwd)
audio=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wait_for_capture=
cycles=max
if [ -n "$audio" ]; then
    cycles='fixed 50000'
    mkdir "$work/capture"
    g++ -O2 -std=c++20 -shared -fPIC -o "$work/capture_start.so" "$here/capture_start.cpp" -ldl
    wait_for_capture='choice /c:y /n > nul'
fi

cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
captures=$work/capture
[render]
frameskip=0
[cpu]
${DOSBOX_CPU:-core=normal
cputype=auto
cycles=$cycles}
[mixer]
nosound=true
rate=44100
[gus]
gus=true
gusrate=44100
gusbase=240
gusirq=5
gusdma=3
ultradir=C:\ULTRASND
[sblaster]
sbtype=none
[midi]
mpu401=none
mididevice=none
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
xms=true
ems=true
umb=true
keyboardlayout=none
[autoexec]
mount c "$dir"
c:
$wait_for_capture
call RUN.BAT
exit
CONF

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export HOME="$work"  # DOSBox keeps its own settings under HOME
preload=()
[ -z "$audio" ] || preload=(env LD_PRELOAD="$work/capture_start.so" DOSBOX_CAPTURE_LOG="$work/capture.log")
capture_log() {  # what the capture's starter did, when there is something to say
    [ ! -s "$work/capture.log" ] || sed 's/^/dosbox-run: /' "$work/capture.log" >&2
}
status=0
timeout "${DOSBOX_TIMEOUT:-120}" "${preload[@]}" dosbox -conf "$work/dosbox.conf" -exit \
    >"$work/dosbox.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "dosbox-run: DOSBox ended with status $status" >&2
    tail -n 20 "$work/dosbox.log" >&2
    capture_log
    exit "$status"
fi
[ -n "$audio" ] || exit 0

# The capture: one file, a 44-byte PCM header (stereo, 44100 Hz, 16-bit) whose sizes DOSBox
# filled in when it closed the file at its exit, then the sound.
captured=("$work"/capture/*.wav)
if [ "${#captured[@]}" -ne 1 ] || [ ! -f "${captured[0]}" ]; then
    echo "dosbox-run: DOSBox's wave capture did not start (no capture file)" >&2
    capture_log
    exit 1
fi
wav=${captured[0]}
field() {  # offset size: a little-endian number of the header
    od -An -t "u$2" -j "$1" -N "$2" "$wav" | tr -d ' '
}
size=$(stat -c %s "$wav")
header="$(head -c 4 "$wav")$(field 20 2) $(field 22 2) $(field 24 4) $(field 34 2) $(field 40 4)"
if [ "$header" != "RIFF1 2 44100 16 $((size - 44))" ]; then
    echo "dosbox-run: DOSBox's capture is not the whole 44100 Hz 16-bit stereo file expected" \
        "(RIFF, format, channels, rate, bits, data size: $header; file size $size)" >&2
    exit 1
fi
tail -c +45 "$wav" >"$audio"
