#!/usr/bin/env bash
set -euo pipefail
trap 'echo "ci-qemu: failed at line $LINENO of ${BASH_SOURCE[0]}" >&2' ERR
# shellcheck source=scripts/qemu/lib.sh
source "$(dirname "$0")/lib.sh"

# The tone in QEMU's capture: 440 Hz recorded at $tone_rate Hz, stored with the voice file's time
# constant and played at the rate the card's frequency register gives at 14 voices (617400 / 14
# frames a second, advancing FC / 1024 bytes a frame; the register's lowest bit is not used).
tc=$(od -An -tu1 -j30 -N1 "$data/tone.voc" | tr -d ' ')
expected=$(awk -v tc="$tc" -v recorded="$tone_rate" 'BEGIN { rate = int(1000000 / (256 - tc));
    fc = int(int(rate / 43) / 2) * 2; printf "%.1f", 440 * (fc * 44100 / 1024) / recorded }')
# The voice stops by itself at the end of the sample: 1.00 s of its pitch (whatever sounds next,
# at another pitch, however soon the capture has it follow).
measured=$("$plain/tests/qemu/qemu_tone_pitch" "$work/guest.wav") || measured="none none"
read -r heard length <<<"$measured"
if ! awk -v h="$heard" -v e="$expected" 'BEGIN { exit !(h != "none" && h - e < 1 && e - h < 1) }'; then
    failed "the capture's tone is at $heard Hz, not $expected Hz"
fi
if ! awk -v l="$length" 'BEGIN { exit !(l != "none" && l >= 0.97 && l <= 1.03) }'; then
    failed "the capture's tone lasts $length s, not 1.00 s"
fi
end_checks "the tone"
echo "ci-qemu: tone heard at $heard Hz for $length s, expected $expected Hz for 1.00 s"
