#!/usr/bin/env bash
# Native 16-bit voices: a 1 kHz sine and a stereo file (1 kHz left, 2500 Hz right) played
# on 16-bit voices. Each side must hold its sine with a THD+N (everything else, relative to the
# sine) below -40 dB, and in the stereo file each side's other tone must be 40 dB below its own.
# QEMU's card mixes the right side first, so the capture's first channel is the card's right side:
# the stereo file is measured as 2500 Hz, then 1000 Hz. Each is found by its tones, one stretch
# each, whatever silence the capture kept between them.
set -euo pipefail
trap 'echo "ci-qemu: failed at line $LINENO of ${BASH_SOURCE[0]}" >&2' ERR
# shellcheck source=scripts/qemu/lib.sh
source "$(dirname "$0")/lib.sh"

g++ -O2 -std=c++20 -I "$root/tests/support" -o "$work/sine_quality" "$root/tests/audio/sine_quality.cpp"
mono16=$("$work/sine_quality" --by-tone "$work/guest.wav" 1000 1000) || true
duet16=$("$work/sine_quality" --by-tone "$work/guest.wav" 2500 1000) || true
echo "ci-qemu: 16-bit sine on 16-bit voices (per side Hz, THD+N dB, other tone dB; best 0.1 s): $mono16"
echo "ci-qemu: 16-bit stereo on 16-bit voices (the same; the card's right side first): $duet16"
if ! echo "$mono16" | awk '$1 == "left" && $5 == "right" && $2 > 990 && $2 < 1010 && $3 < -40 &&
        $6 > 990 && $6 < 1010 && $7 < -40 { ok = 1 } END { exit ok && NR == 1 ? 0 : 1 }'; then
    failed "the 16-bit sine is not clean on 16-bit voices: ${mono16:-nothing}"
fi
if ! echo "$duet16" | awk '$1 == "left" && $5 == "right" && $2 > 2475 && $2 < 2525 && $3 < -40 &&
        $4 < -40 && $6 > 990 && $6 < 1010 && $7 < -40 && $8 < -40 { ok = 1 }
        END { exit ok && NR == 1 ? 0 : 1 }'; then
    failed "the 16-bit stereo file is not clean or not apart: ${duet16:-nothing}"
fi
end_checks "native 16-bit voices"
