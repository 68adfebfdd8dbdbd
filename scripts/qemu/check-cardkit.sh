#!/usr/bin/env bash
# The card kit's programme in QEMU's capture of the kit's boot, measured by the card tool: QEMU's
# card as the kit finds it, in words (and in the figures its laws give exactly): a linear pan law
# with the channels swapped, the exponent/mantissa volume law, FC bits 0 and 1 unused, coarse
# interpolation, a forward loop that restarts at the loop start, smooth ramps at half the rate's
# speed, voices in phase halved and wrapping around, the loop winning over rollover, 16-bit
# voices kept to their bank. (Its memory test is a step of the guest, checked with the others.)
set -euo pipefail
trap 'echo "ci-qemu: failed at line $LINENO of ${BASH_SOURCE[0]}" >&2' ERR
# shellcheck source=scripts/qemu/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/kit/measure_lines.sh
source "$root/tests/kit/measure_lines.sh"

capture=$work/guest-cardkit.wav
measured=$work/cardkit-measure.txt
"$plain/tools/ultracard" measure "$capture" --picture "$work/cardkit.png" >"$measured" 2>&1 ||
    failed "ultracard measure $capture: exit $?"
sed 's/^/ci-qemu: card kit: /' "$measured"
# The words for each property (the figures after them are checked below where the law gives them
# exactly; the others vary with where QEMU's audio blocks fall).
for line in \
    "segments found: 10 of 10" \
    "pan law: linear, channels swapped (* dB rms from it)" \
    "volume law: exponent/mantissa (*)" \
    "FC bit 0: unused, and so is bit 1 (0400h to 0403h play alike) *" \
    "frame rate: near 617400/N frames a second*" \
    "interpolation: coarse: between none and linear *" \
    "forward loop end: restarts at the loop start (*)" \
    "volume ramps: smooth" \
    "voices in phase at full volume: halved and wraps around *" \
    "rollover with loop: the loop wins: *" \
    "16-bit voices: heard at 16 bits *" \
    "bank rule: kept: *"; do
    line_like "$measured" "$line" || failed "the card kit's measure has no line like [$line]"
done
! grep '^not measured' "$measured" >/dev/null || failed "the card kit's measure left something out"
# Figures the laws give exactly: the pan law within 0.1 dB rms, the volume law's F80h and E80h
# within 0.05 dB of -2.48 and -8.50, FC 0401h-0403h within 0.05 cent of 0400h, a loop lap of
# 144 frames (restarting at the loop start) within 0.01 frame.
figure() {  # sed expression (prints the figures), awk condition on them, what
    figures_hold "$measured" "$1" "$2" || failed "$3: ${figures:-none}"
}
figure 's/^pan law: linear, channels swapped (\([0-9.]*\) dB rms from it)$/\1/p' '$1 < 0.1' \
    "the pan law is not linear within 0.1 dB"
figure 's/^volume law: [^(]*(F80h: \([-0-9.]*\) dB, E80h: \([-0-9.]*\) dB.*/\1 \2/p' \
    '$1 > -2.53 && $1 < -2.43 && $2 > -8.55 && $2 < -8.45' \
    "the volume law's figures are not -2.48 and -8.50 dB"
figure 's/^FC bit 0: .*; 0401h \([-+0-9.]*\), 0402h \([-+0-9.]*\), 0403h \([-+0-9.]*\) cent)$/\1 \2 \3/p' \
    '$1 > -0.05 && $1 < 0.05 && $2 > -0.05 && $2 < 0.05 && $3 > -0.05 && $3 < 0.05' \
    "FC 0401h-0403h do not play as 0400h"
figure 's/^forward loop end: [^(]*(lap \([0-9.]*\) frames; ping-pong \([0-9.]*\) frames each way)$/\1 \2/p' \
    '$1 > 143.99 && $1 < 144.01 && $2 > 143.99 && $2 < 144.01' "the loop laps are not 144 frames"
# Every ramp smooth and at half the rate's speed: QEMU halves the increment (63 to 31 at rate FFh,
# so that those ramps take 2.03 times as long), 1.98 to 2.06 times the ideal for all five.
ramps=$(sed -n 's/^  rate \([0-9A-F]*h\), [0-9A-F]*h to F00h: [0-9.]* ms, \([0-9.]*\) times the ideal [0-9.]* ms, \(.*\)$/\1 \2 \3/p' "$measured")
[ -n "$ramps" ] &&
    awk '{ if (!($2 >= 1.98 && $2 <= 2.06 && $3 == "smooth")) exit 1 } END { if (NR != 5) exit 1 }' <<<"$ramps" ||
    failed "the volume ramps are not all smooth and at half speed: ${ramps:-none}"
end_checks "the card kit"
echo "ci-qemu: the card kit measures QEMU's card as expected"
