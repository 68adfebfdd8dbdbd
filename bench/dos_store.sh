#!/usr/bin/env bash
# Store times of the DOS edition in DOSBox: TOMBIX -L of a 500 KB .voc and RADNEL -L of a 500 KB
# 16-bit stereo .wav, each on a cleared card, against the port-write floor (PORTLOOP: the card
# library's transfer loop writing the same bytes, and nothing else), under the release zip's
# dosbox.conf settings and under "cycles=fixed 20000". Times are the emulated machine's (its timer,
# read by CLOCK before and after each run), which the cycles setting fixes: they do not depend on
# how busy the host is. Prints ratios and the seconds they come from.
#
#   bench/dos_store.sh [ROUNDS] [PLAYERS_DIR]
#
# ROUNDS: runs of each job per setting (default 3). PLAYERS_DIR: a DOS build whose TOMBIX.EXE and
# RADNEL.EXE are timed instead of this tree's. DOS_STORE_CPU (lines of a [cpu] section) times those
# settings in place of the zip's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
players=${2:-}
command -v dosbox >/dev/null || { echo "dos_store: dosbox is missing (scripts/setup.sh)" >&2; exit 2; }
command -v sox >/dev/null || { echo "dos_store: sox is missing (scripts/setup.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$root/platform/dos/build.sh" "$work/dos" "$root/bench/dos/clock.cpp" \
    "$root/bench/dos/portloop.cpp" > /dev/null
[ -z "$players" ] || cp "$players/TOMBIX.EXE" "$players/RADNEL.EXE" "$work/dos/"
kb=500
# 512000 bytes of samples each.
sox -q -r 22050 -n -b 8 -e unsigned -c 1 "$work/BIG.VOC" synth 512000s sine 440 vol 0.5
sox -q -r 44100 -n -b 16 -e signed -c 2 "$work/WIDE.WAV" synth 128000s sine 440 vol 0.5

# The zip's processor settings: the [cpu] section of packaging/dos/dosbox.conf.
zip_cpu=${DOS_STORE_CPU:-$(awk '/^\[/ {section = $0; next} section == "[cpu]" && /=/' \
    "$root/packaging/dos/dosbox.conf")}
jobs=("TOMBIX.EXE -L BIG.VOC" "RADNEL.EXE -L WIDE.WAV" "PORTLOOP.EXE $kb")

# measure NAME CPU_LINES: runs every job ROUNDS times in one DOSBox session, each between two
# readings of CLOCK, and leaves the seconds of each run in $work/NAME.times ("job seconds").
measure() {
    local name=$1 cpu=$2 drive=$work/$1 n=0 round job
    mkdir -p "$drive"
    cp "$work"/dos/*.EXE "$work/BIG.VOC" "$work/WIDE.WAV" "$drive/"
    {
        printf 'CLOCK.EXE INIT > NUL\r\n'
        for ((round = 0; round < rounds; round++)); do
            for job in "${jobs[@]}"; do
                n=$((n + 1))
                printf 'TOMBIX.EXE -C > NUL\r\n'
                printf 'CLOCK.EXE > A%s.TXT\r\n%s > NUL\r\nCLOCK.EXE > B%s.TXT\r\n' "$n" "$job" "$n"
            done
        done
    } > "$drive/RUN.BAT"
    DOSBOX_CPU=$cpu DOSBOX_TIMEOUT=600 bash "$root/tests/dos/dosbox-run.sh" "$drive"
    n=0
    : > "$work/$name.times"
    for ((round = 0; round < rounds; round++)); do
        for job in "${jobs[@]}"; do
            n=$((n + 1))
            read -r t0 c0 < <(tr -d '\r' < "$drive/A$n.TXT")
            read -r t1 c1 < <(tr -d '\r' < "$drive/B$n.TXT")
            echo "${job%%.*} $(awk -v a="$t0" -v b="$c0" -v c="$t1" -v d="$c1" \
                'BEGIN { printf "%.4f", ((c - a) * 65536 + d - b) / 1193182 }')" >> "$work/$name.times"
        done
    done
}

measure zip "$zip_cpu"
measure fixed $'core=normal\ncputype=auto\ncycles=fixed 20000'

# range FILE JOB: "least-most" of the job's seconds.
range() {
    awk -v j="$2" '$1 == j { if (n++ == 0 || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
        END { printf "%.3f-%.3f", lo, hi }' "$1"
}
# ratio FILE_A JOB_A FILE_B JOB_B: range of run-by-run ratios A / B (runs paired by round).
ratio() {
    paste <(awk -v j="$2" '$1 == j {print $2}' "$1") <(awk -v j="$4" '$1 == j {print $2}' "$3") |
        awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (r > hi) hi = r }
            END { printf "%.3f-%.3f", lo, hi }'
}
echo "DOSBox store times, $rounds runs each, emulated seconds (least-most); zip settings: $(echo $zip_cpu)"
for setting in zip fixed; do
    echo "  $setting: TOMBIX $(range "$work/$setting.times" TOMBIX) s, RADNEL $(range "$work/$setting.times" RADNEL) s, port-write floor $(range "$work/$setting.times" PORTLOOP) s (${kb} KB each)"
done
z=$work/zip.times f=$work/fixed.times
echo "  TOMBIX at the zip's settings / at cycles=fixed 20000: $(ratio "$z" TOMBIX "$f" TOMBIX) (goal <= 1.3)"
echo "  RADNEL at the zip's settings / at cycles=fixed 20000: $(ratio "$z" RADNEL "$f" RADNEL) (goal <= 1.3)"
echo "  RADNEL / port-write floor at the zip's settings: $(ratio "$z" RADNEL "$z" PORTLOOP) (goal <= 1.15)"
echo "  TOMBIX / port-write floor at the zip's settings: $(ratio "$z" TOMBIX "$z" PORTLOOP)"
