#!/usr/bin/env bash
# The card kit's DOS program in DOSBox: its memory test on DOSBox's card, and its programme in
# DOSBox's audio output, measured by the host's 'ultracard measure'. DOSBox 0.74's card, as the
# kit finds it: 1 MB without a fault and nothing at 100000h; a square-root pan law with both
# sides full at pans 0 and 15, the pure exponential volume law, interpolation only below one
# sample a frame, smooth ramps at the rate's speed, an automatic gain on voices in phase, rollover winning over loop.
#
#   tests/dos/cardkit.sh [HOST_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
host_build=$(cd "${1:-$root/build}" && pwd)
ultracard=$host_build/tools/ultracard
[ -x "$ultracard" ] || { echo "cardkit.sh: $ultracard is missing; build it first" >&2; exit 2; }
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
# shellcheck source=tests/kit/measure_lines.sh
source "$root/tests/kit/measure_lines.sh"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

bash "$root/platform/dos/build.sh" "$work/dos" >/dev/null
drive=$work/c
mkdir -p "$drive"
cp "$work/dos/CARDKIT.EXE" "$drive/"
printf 'CARDKIT.EXE -T > T.TXT\r\nCARDKIT.EXE -P > P.TXT\r\n' > "$drive/RUN.BAT"
DOSBOX_TIMEOUT=300 bash "$root/tests/dos/dosbox-run.sh" "$drive" "$work/out.raw"

expected_test="Ultrasound Card Kit                      V0.1
Card at 240h, 1024 KB of memory.
Every byte from 00400h up tested, above the samples, which stay;
below, a few bytes of each bank, put back. -W tests every byte.
bank 0, 00000h-3FFFFh: answers, 255 KB, no faults
bank 1, 40000h-7FFFFh: answers, 256 KB, no faults
bank 2, 80000h-BFFFFh: answers, 256 KB, no faults
bank 3, C0000h-FFFFFh: answers, 256 KB, no faults
register 44h bits 4-7, addresses 100000h and up: no memory there, reads 00h
No faults."
got=$(tr -d '\r' < "$drive/T.TXT")
[ "$got" = "$expected_test" ] || fail "memory test: got [$got]"
tail -n 1 "$drive/P.TXT" | tr -d '\r' | grep -x 'Done.' >/dev/null || fail "programme: $(cat "$drive/P.TXT")"

sox -q -t raw -r 44100 -e signed -b 16 -c 2 "$work/out.raw" "$work/box.wav"
"$ultracard" measure "$work/box.wav" --picture "$work/box.png" > "$work/measure.txt" ||
    fail "measure: exit $?"
cat "$work/measure.txt"
for line in \
    "segments found: 10 of 10" \
    "pan law: square root for 1 to 14; full on both sides at 0 and 15 *" \
    "volume law: pure exponential (F80h: * dB, E80h: * dB, from FFFh)" \
    "FC bit 0: unused *" \
    "frame rate: the pitch follows 617400/N frames a second *" \
    "interpolation: only below one sample a frame *" \
    "forward loop end: overshoot carried (lap 143.750 frames; *" \
    "volume ramps: smooth" \
    "voices in phase at full volume: full and auto-gain *" \
    "rollover with loop: rollover wins: *"; do
    line_like "$work/measure.txt" "$line" || fail "measure: no line like [$line]"
done
grep -q '^not measured' "$work/measure.txt" && fail "measure: something was not measured"
# DOSBox's capture is written in emulated time, so the figures hold whatever the host's load:
# the lap above exactly (143.750, the measure's three places; a restart reads 144.000), and below
# the levels within 0.05 dB, FC's steps within 0.05 cent, the pan within 0.1 dB, the ramps within
# 2%.
# FC bit 0 unused: 0401h plays as 0400h, 0403h as 0402h, which is 1200 log2(1026/1024) = 3.378
# cents above 0400h.
figures_hold "$work/measure.txt" \
    's/^FC bit 0: .*; 0401h \([-+0-9.]*\), 0402h \([-+0-9.]*\), 0403h \([-+0-9.]*\) cent)$/\1 \2 \3/p' \
    'NF == 3 && $1 > -0.05 && $1 < 0.05 && $2 > 3.328 && $2 < 3.428 && $3 > 3.328 && $3 < 3.428' ||
    fail "measure: FC 0401h-0403h are not within 0.05 cent of 0, 3.378 and 3.378 cents: ${figures:-none}"
# Pan 7 on each side within 0.1 dB of the square-root law, 10 log10(8/15) = -2.730 dB left and
# 10 log10(7/15) = -3.310 dB right, at the level the kit finds for one voice at FFFh.
level=$(sed -n 's/^  one voice at FFFh, pan 7, both sides together: \([-0-9.]*\) dB$/\1/p' "$work/measure.txt")
figures_hold "$work/measure.txt" \
    's/^  one full-scale voice, pan 7: left \([-0-9.]*\) dB, right \([-0-9.]*\) dB$/\1 \2/p' \
    "NF == 2 && \$1 - (${level:-99}) > -2.83 && \$1 - (${level:-99}) < -2.63 &&
     \$2 - (${level:-99}) > -3.41 && \$2 - (${level:-99}) < -3.21" ||
    fail "measure: pan 7 is not within 0.1 dB of the square-root law (left, right: ${figures:-none}; level at FFFh ${level:-none})"
# Each of the five ramps smooth and within 2% of the time its rate gives (a ramp told otherwise,
# as a staircase or still rising, has no such line and fails the count).
ramps=$(sed -n 's/^  rate [0-9A-F]*h[^:]*: \([0-9.]*\) ms, [0-9.]* times the ideal \([0-9.]*\) ms, smooth$/\1 \2/p' \
    "$work/measure.txt")
echo "$ramps" | awk '{ n++; if ($1 < $2 * 0.98 || $1 > $2 * 1.02) bad++ } END { exit !(n == 5 && !bad) }' ||
    fail "measure: a ramp is not smooth or not within 2% of the time its rate gives (ms, ideal ms: $(echo "$ramps" | tr "\n" " "))"
# The pure exponential law's figures, within 0.05 dB: -2.98 at F80h, -9.00 at E80h (the word above
# takes any figures). A line without both figures fails too.
sed -n 's/^volume law: [^(]*(F80h: \([-0-9.]*\) dB, E80h: \([-0-9.]*\) dB.*/\1 \2/p' "$work/measure.txt" |
    awk '{ ok = (NF == 2 && $1 > -3.03 && $1 < -2.93 && $2 > -9.05 && $2 < -8.95) } END { exit !ok }' ||
    fail "measure: the volume law's figures are not those of the pure exponential"
# The short ramp at rate FFh, 13 increments from BCDh to F00h, smooth and within 2% of 0.153 s,
# the time DOSBox 0.74 was found to take by a recording of other means (the kit reads 0.151 s,
# 13 x 512 frames: DOSBox ramps at the rate's own speed; a staircase would print its steps).
figures_hold "$work/measure.txt" \
    's/^  rate FFh, BCDh to F00h: \([0-9.]*\) ms, [0-9.]* times the ideal [0-9.]* ms, smooth$/\1/p' \
    '$1 > 153 * 0.98 && $1 < 153 * 1.02' ||
    fail "measure: the ramp at rate FFh from BCDh is not smooth and within 2% of 153 ms: ${figures:-none}"

if ((failures > 0)); then
    echo "cardkit.sh: $failures failure(s)"
    exit 1
fi
echo "cardkit.sh: the card kit in DOSBox measures DOSBox's card as expected"
