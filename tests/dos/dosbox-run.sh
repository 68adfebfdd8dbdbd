#!/usr/bin/env bash
# Runs DOSBox without a display on a batch file: the folder DIR becomes drive C:, C:\RUN.BAT
# runs, then DOSBox exits. The batch file's own redirections are the output.
#
#   tests/dos/dosbox-run.sh DIR [AUDIO_FILE]
#
# With AUDIO_FILE, DOSBox's mixed output is written there (44100 Hz, 16-bit signed, stereo,
# raw). The file is taken at the pace of the host's clock, not of the emulated one, so DOSBox is
# asked to keep 250 ms of sound ahead of it: with 20 ms, a host busy enough to hold DOSBox up
# for a block's time made it write blocks of silence and then drop sound to catch up, which
# split or lost tones. DOSBOX_TIMEOUT (seconds, default 120) bounds the run. DOSBOX_CPU (lines
# of the [cpu] section) replaces the processor settings, as in "core=normal" and
# "cycles=fixed 20000".
set -euo pipefail
dir=$(cd "$1" && pwd)
audio=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
${DOSBOX_CPU:-core=normal
cputype=auto
cycles=max}
[mixer]
nosound=$([ -n "$audio" ] && echo false || echo true)
rate=44100
blocksize=1024
prebuffer=250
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
call RUN.BAT
exit
CONF

export SDL_VIDEODRIVER=dummy
export HOME="$work"  # DOSBox keeps its own settings under HOME
if [ -n "$audio" ]; then
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio" SDL_DISKAUDIODELAY=23
else
    export SDL_AUDIODRIVER=dummy
fi
status=0
timeout "${DOSBOX_TIMEOUT:-120}" dosbox -conf "$work/dosbox.conf" -exit >"$work/dosbox.log" 2>&1 \
    || status=$?
if [ "$status" -ne 0 ]; then
    echo "dosbox-run: DOSBox ended with status $status" >&2
    tail -n 20 "$work/dosbox.log" >&2
    exit "$status"
fi
