#!/usr/bin/env bash
# The capture's measures (tone_pitch, sine_quality --by-tone) on captures made with sox, with the
# sounds the guest plays and only 30 ms of silence between them (or none), as QEMU's capture can
# keep after the guest waited a second: each sound is measured alone, at its own length. (The
# last capture made, without gaps, is the one the sines are measured in.)
#   capture_measures.sh TONE_PITCH SINE_QUALITY
set -euo pipefail
tone_pitch=$1 sine_quality=$2
command -v sox >/dev/null || { echo "capture_measures: skipped: sox is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
make() { sox -n -r 44100 -c 2 -b 16 "$dir/$1.wav" "${@:2}"; }
make lead trim 0 0.5
make gap trim 0 0.03
make square synth 0.743 square 220.5 vol 0.5
make mono synth 0.8 sine 1000 vol 0.8
make duet synth 0.8 sine 2500 sine 1000 vol 0.8
failures=0
expect() {  # what actual expected
    if [ "$2" != "$3" ]; then
        echo "capture_measures: $1: \"$2\", expected \"$3\""
        failures=$((failures + 1))
    fi
}
make none trim 0 0
for tone in "0.96 gap" "1.00 gap" "1.03 gap" "1.00 none"; do
    read -r length between <<<"$tone"
    make tone synth "$length" sine 440 vol 0.5
    sox "$dir"/{lead,tone,$between,square,$between,mono,$between,duet,lead}.wav "$dir/capture.wav"
    expect "a $length s tone, then $between" "$("$tone_pitch" "$dir/capture.wav")" "440.0 $length"
done
# The mono sine and the stereo file, each one stretch of its own tones (the figures rounded).
round='{ for (i = 1; i <= NF; ++i) if ($i ~ /^-?[0-9.]+$/) $i = sprintf("%d", $i < -60 ? -60 : $i); print }'
expect "the mono sine" "$("$sine_quality" --by-tone "$dir/capture.wav" 1000 1000 | awk "$round")" \
    "left 1000 -60 0 right 1000 -60 0 best -60 -60"
expect "the stereo file" "$("$sine_quality" --by-tone "$dir/capture.wav" 2500 1000 | awk "$round")" \
    "left 2500 -60 -60 right 1000 -60 -60 best -60 -60"
expect "a tone played nowhere" "$("$sine_quality" --by-tone "$dir/capture.wav" 3000 3000)" \
    "nothing heard"
((failures == 0)) || exit 1
echo "capture_measures: each sound measured alone"
