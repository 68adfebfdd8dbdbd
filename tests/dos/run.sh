#!/usr/bin/env bash
# End-to-end tests of the DOS edition under DOSBox, compared with the host edition.
#
#   tests/dos/run.sh [HOST_BUILD_DIR]
#
# Builds the DOS programs (and the test helpers PROBE.EXE and IDLE.EXE) into a scratch folder,
# then in DOSBox: checks the run time with PROBE.EXE; stores a voice file and a 500 KB wave file
# made by sox, lists them, dumps the directory and a few hundred rows of the wave's data (in hex
# and as characters, more than the dump reads from the card at a time), and compares each output
# and exit code with the host programs of HOST_BUILD_DIR (default build/) run the same way on a
# fresh emulated card; plays samples in later runs and finds their tones' frequencies in DOSBox's
# audio output, a 16-bit sine on native 16-bit voices, and a looping patch note held until STOP.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
host_build=$(cd "${1:-$root/build}" && pwd)
here=$root/tests/dos
tools=("$host_build/tools/ultracard")
while read -r name _; do
    case $name in '' | '#'*) continue ;; esac
    tools+=("$host_build/programs/$name")
done <"$root/programs/list"
for tool in "${tools[@]}"; do
    [ -x "$tool" ] || { echo "run.sh: $tool is missing; build the host edition first" >&2; exit 2; }
done
command -v dosbox >/dev/null || { echo "run.sh: dosbox is missing (scripts/setup.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The DOS store benchmark's programs are built too, so that they keep building.
bash "$root/platform/dos/build.sh" "$work/dos" "$here/probe.cpp" "$here/idle.cpp" \
    "$root/bench/dos/clock.cpp" "$root/bench/dos/portloop.cpp" >/dev/null
# The transfer loops' benchmark reads this build's code; it must still find both loops.
bash "$root/bench/dos_transfer_loop.sh" "$work/dos" >/dev/null ||
    fail "bench/dos_transfer_loop.sh cannot read the built transfer loops"

# Sample files, made by an independent tool: a 440 Hz voice file (8-bit, 11025 Hz) and a
# 1000 Hz stereo wave file of about 500 KB (16-bit, 22050 Hz, 5.8 s).
sox -q -n -r 11025 -b 8 -e unsigned -c 1 "$work/TONE.VOC" synth 2 sine 440 vol 0.5
sox -q -n -r 22050 -b 16 -e signed -c 2 "$work/WAVE.WAV" synth 5.8 sine 1000 vol 0.5
# Rates above 65535 Hz, which both editions refuse with the loader's error line: 96 kHz.
sox -q -n -r 96000 -b 16 -e signed -c 1 "$work/R96.WAV" synth 0.1 sine 1000 vol 0.5
sox -q -n -r 96000 -b 8 -e unsigned -c 1 "$work/R96.VOC" synth 0.1 sine 1000 vol 0.5
# LOOP.PAT for the patch player: 0.73 s of a 441 Hz sine, looped near its start, with a release
# rate; LAPS.PAT: three sines that only their loop makes repeat (loop_patch.cpp).
g++ -O2 -std=c++20 -I "$root/tests/support" -o "$work/loop_patch" "$here/loop_patch.cpp"
"$work/loop_patch" sine "$work/LOOP.PAT"
"$work/loop_patch" laps "$work/LAPS.PAT"
cp "$work/TONE.VOC" "$work/BAD.PAT"  # not a patch
# DATA.BIN for the probe: the bytes 0, 1, ..., 255, 0, 1, ... (1000 bytes).
for i in $(seq 0 999); do printf "\\x$(printf %02x $((i % 256)))"; done > "$work/DATA.BIN"

# A fresh drive C: with the programs, the sample files, and RUN.BAT made of steps. Each step
# runs one command with its output in S<n>.TXT and its exit code in S<n>.RC, recovered from
# ERRORLEVEL. DOSBox's shell creates a redirection's file even when the IF before it is false,
# so the chain jumps to labels instead.
new_drive() {  # dir
    mkdir -p "$1"
    cp "$work"/dos/*.EXE "$work/TONE.VOC" "$work/WAVE.WAV" "$work/DATA.BIN" "$work/R96.WAV" \
        "$work/R96.VOC" "$work/LOOP.PAT" "$work/LAPS.PAT" "$work/BAD.PAT" "$1/"
    : > "$1/RUN.BAT"
}
add_step() {  # dir n command...
    local dir=$1 n=$2
    shift 2
    {
        printf '%s > S%s.TXT\r\n' "$*" "$n"
        for code in 4 3 2 1; do printf 'IF ERRORLEVEL %s GOTO R%s_%s\r\n' "$code" "$n" "$code"; done
        printf 'ECHO 0> S%s.RC\r\nGOTO R%s_E\r\n' "$n" "$n"
        for code in 4 3 2 1; do
            printf ':R%s_%s\r\nECHO %s> S%s.RC\r\nGOTO R%s_E\r\n' "$n" "$code" "$code" "$n" "$n"
        done
        printf ':R%s_E\r\n' "$n"
    } >> "$dir/RUN.BAT"
}
add_line() {  # dir command...
    local dir=$1
    shift
    printf '%s\r\n' "$*" >> "$dir/RUN.BAT"
}
exit_code() {  # dir n
    tr -d ' \r\n' < "$1/S$2.RC" 2>/dev/null || echo "none"
}
# DOS output as the host writes it: code page 437 to UTF-8, CR LF to LF. The dump tool's screen
# shows byte 0x7F as its code page 437 glyph.
as_host_text() {  # file [screen]
    iconv -f CP437 -t UTF-8 "$1" | tr -d '\r' |
        if [ "${2:-}" = screen ]; then sed 's/\x7f/⌂/g'; else cat; fi
}

# ---- The run time: words, environment, files, memory functions, exit code.
probe=$work/probe
new_drive "$probe"
add_step "$probe" 1 'PROBE.EXE  a/b   C:\X.VOC last'
bash "$here/dosbox-run.sh" "$probe"
expected_probe=$(printf '%s\n' \
    "constructor 4660" "bss zero" "words 3" "word [a/b]" "word [C:\\X.VOC]" "word [last]" \
    "ULTRASND 240,3,3,5,5" "ULTRA unset" "missing refused" "size 1000" \
    "position after size 0" "read 4" "byte at 300 44" "byte at 303 47" "position 304" \
    "read at end 2" "read past end 0" "memmove 21223458" "memcmp equal 1" "memcmp less 1" \
    "dos major 5" "bytes ß⌂")
actual_probe=$(as_host_text "$probe/S1.TXT" screen)
[ "$actual_probe" = "$expected_probe" ] ||
    fail "probe output: $(diff <(echo "$expected_probe") <(echo "$actual_probe") || true)"
[ "$(exit_code "$probe" 1)" = 3 ] || fail "probe exit code $(exit_code "$probe" 1), expected 3"

# ---- Store, list and dump, in DOSBox and on the host (a patch too: its slot with the tag in
# its reserved bytes, and the check of it and of a file that is not one).
steps=(
    "TOMBIX.EXE -L TONE.VOC"
    "RADNEL.EXE -L WAVE.WAV"
    "TOMBIX.EXE"
    "RADNEL.EXE INDEX"
    "KELPIN.EXE"
    "KELPIN.EXE -X -L64"
    "KELPIN.EXE 3FFC0 -L2"
    "KELPIN.EXE 100 200"
    "RADNEL.EXE WAVE.WAV"
    "TOMBIX.EXE INDEX"
    "KELPIN.EXE 3F008 -X -L300"
    "KELPIN.EXE 3F008 -L70"
    "RADNEL.EXE -L R96.WAV"
    "TOMBIX.EXE -L R96.VOC"
    "PATNEL.EXE -L LOOP.PAT"
    "KELPIN.EXE -X -L6"
    "PATNEL.EXE --check LOOP.PAT BAD.PAT"
)
# Steps whose exit code differs by design: the host ends with 2 when a sample was not stored, DOS
# with 0.
declare -A dos_exit=([13]=0 [14]=0)
# Where DOSBox's card is known to answer differently from a real card (and from the host's
# emulated card), the host's output is adjusted before the comparison, per step:
# - The end address registers of a voice (0x84, 0x85) read back 0 under DOSBox, so the listing
#   cannot tell which sample a sounding voice plays: its Voices column stays empty.
declare -A dosbox_differs=(
    [10]='s/(s  )[0-9,.]+$/\1/'
)
session=$work/session
new_drive "$session"
for i in "${!steps[@]}"; do add_step "$session" "$((i + 1))" "${steps[$i]}"; done
bash "$here/dosbox-run.sh" "$session"

host=$work/host
mkdir -p "$host"
cp "$work/TONE.VOC" "$work/WAVE.WAV" "$work/R96.WAV" "$work/R96.VOC" "$work/LOOP.PAT" "$work/BAD.PAT" "$host/"
card=$work/host.card
"$host_build/tools/ultracard" --card "$card" new --base 0x240 >/dev/null
for i in "${!steps[@]}"; do
    n=$((i + 1))
    read -r program arguments <<< "${steps[$i]}"
    program=$(echo "${program%.EXE}" | tr 'A-Z' 'a-z')
    status=0
    # shellcheck disable=SC2086  # the words of the step, split as DOS splits them
    (cd "$host" && ULTRASOUND_CARD=$card ULTRASND=240,3,3,5,5 \
        "$host_build/programs/$program" $arguments > "S$n.TXT" 2> /dev/null < /dev/null) ||
        status=$?
    status=${dos_exit[$n]:-$status}
    kind=stdout
    [ "$program" = kelpin ] && kind=screen
    expected=$host/S$n.TXT
    if [ -n "${dosbox_differs[$n]:-}" ]; then
        sed -E "${dosbox_differs[$n]}" "$host/S$n.TXT" > "$host/S$n.DOSBOX"
        expected=$host/S$n.DOSBOX
    fi
    if ! diff -u "$expected" <(as_host_text "$session/S$n.TXT" "$kind") > "$work/diff"; then
        fail "step $n (${steps[$i]}): DOSBox output differs from the host's"
        cat "$work/diff"
    fi
    [ "$(exit_code "$session" "$n")" = "$status" ] ||
        fail "step $n (${steps[$i]}): exit code $(exit_code "$session" "$n"), host $status"
done

# ---- Playback: the tones in DOSBox's audio output, at their pitch.
# Register 0x8E (active voices) reads 0 under DOSBox, so every run after the one that set the card
# up cannot read the card's voice count: the players then set 14 voices again before they play
# (when nothing sounds) and program every rate for 14. One session: a first run sets the card up
# and stores A (440 Hz); later runs load and play B (660 Hz), replay A by its slot number, play a
# stereo wave file (500 Hz left, 1500 Hz right; DOSBox 0.74 ignores the pans, so both are in the
# mix), and play A and then B while A still sounds (the second run finds a voice sounding and
# leaves the count alone). Each stretch of sound must carry its tones within 1%: a rate
# programmed for another voice count than the card runs is off by 7% (15 voices) or more. A
# sample played alone must sound as one stretch as long as its 0.8 s (DOSBox's capture follows
# the emulated clock, so nothing of it is lost or repeated).
# The samples are made without dither (-D), so they and DOSBox's capture are the same in every
# run.
sox -q -D -n -r 10000 -b 8 -e unsigned -c 1 "$work/A.VOC" synth 0.8 sine 440 vol 0.5
sox -q -D -n -r 10000 -b 8 -e unsigned -c 1 "$work/B.VOC" synth 0.8 sine 660 vol 0.5
sox -q -D -n -r 22050 -b 16 -e signed -c 2 "$work/STEREO.WAV" synth 0.8 sine 500 sine 1500 vol 0.5
g++ -O2 -std=c++20 -o "$work/tones" "$here/tones.cpp"
play=$work/play
new_drive "$play"
cp "$work/A.VOC" "$work/B.VOC" "$work/STEREO.WAV" "$play/"
add_line "$play" TOMBIX.EXE -L A.VOC
add_line "$play" TOMBIX.EXE B.VOC
add_line "$play" IDLE.EXE 25
add_line "$play" TOMBIX.EXE 1
add_line "$play" IDLE.EXE 25
add_line "$play" RADNEL.EXE STEREO.WAV
add_line "$play" IDLE.EXE 25
add_line "$play" TOMBIX.EXE 1
add_line "$play" TOMBIX.EXE B
add_line "$play" IDLE.EXE 25
bash "$here/dosbox-run.sh" "$play" "$play.raw"
"$work/tones" "$play.raw" > "$work/tones.txt"
expected_tones=("660" "440" "500 1500" "440 660")
what=("B loaded and played" "A replayed by slot number" "stereo wave file"
      "A, then B while A sounds")
stretches=$(wc -l < "$work/tones.txt")
[ "$stretches" -eq "${#expected_tones[@]}" ] ||
    fail "playback: $stretches stretches of sound, expected ${#expected_tones[@]}"
for i in "${!expected_tones[@]}"; do
    line=$(sed -n "$((i + 1))p" "$work/tones.txt")
    echo "playback, ${what[$i]}: $line"
    # shellcheck disable=SC2206  # the tones of a stretch, split at blanks
    wanted=(${expected_tones[$i]})
    # Each wanted tone is one of the stretch's n strongest (n = how many are wanted), within 1%
    # and no more than 12 dB below the strongest.
    for hz in "${wanted[@]}"; do
        echo "$line" | awk -v hz="$hz" -v n="${#wanted[@]}" '
            { for (k = 0; k < n; k++) {
                  f = $(3 + 2 * k); db = $(4 + 2 * k)
                  if (f > hz * 0.99 && f < hz * 1.01 && db >= -12) found = 1
              } }
            END { exit found ? 0 : 1 }' ||
            fail "playback, ${what[$i]}: no tone at $hz Hz (start s, length s, then Hz and dB: ${line:-nothing})"
    done
    ((i == 3)) || echo "$line" | awk '$2 >= 0.78 && $2 <= 0.84 { ok = 1 } END { exit ok ? 0 : 1 }' ||
        fail "playback, ${what[$i]}: not one stretch of the sample's 0.8 s (${line:-nothing})"
done

# ---- Native 16-bit voices (SET ULTRASOUND_16BIT=native): a 1 kHz 16-bit sine at 44100 Hz, mono
# and as the left channel of a stereo file (2500 Hz right), then the mono file again without the
# setting. On a 16-bit voice the sine must come out clean: THD+N (everything but the sine,
# relative to it) below -40 dB over the whole stretch and over its cleanest 0.1 s; byte by byte
# its low bytes are heard as loud as the sine. DOSBox
# 0.74 ignores the pans, so the stereo file's channels are both in both sides of its output: its
# figures are shown, not checked.
sox -q -D -n -r 44100 -b 16 -e signed -c 1 "$work/SINE16.WAV" synth 0.8 sine 1000 vol 0.8
sox -q -D -n -r 44100 -b 16 -e signed -c 2 "$work/DUET16.WAV" synth 0.8 sine 1000 sine 2500 vol 0.8
g++ -O2 -std=c++20 -I "$root/tests/support" -o "$work/sine_quality" "$root/tests/audio/sine_quality.cpp"
sixteen=$work/sixteen
new_drive "$sixteen"
cp "$work/SINE16.WAV" "$work/DUET16.WAV" "$sixteen/"
add_line "$sixteen" SET ULTRASOUND_16BIT=native
add_line "$sixteen" RADNEL.EXE SINE16.WAV
add_line "$sixteen" IDLE.EXE 25
add_line "$sixteen" RADNEL.EXE DUET16.WAV
add_line "$sixteen" IDLE.EXE 25
add_line "$sixteen" SET ULTRASOUND_16BIT=
add_line "$sixteen" RADNEL.EXE SINE16.WAV
add_line "$sixteen" IDLE.EXE 25
bash "$here/dosbox-run.sh" "$sixteen" "$sixteen.raw"
"$work/sine_quality" "$sixteen.raw" 1000 1000 > "$work/sixteen.txt" || true
"$work/sine_quality" "$sixteen.raw" 1000 2500 > "$work/duet.txt" || true
mono=$(sed -n 1p "$work/sixteen.txt")
echo "16-bit sine on 16-bit voices (per side Hz, THD+N dB, other tone dB; best 0.1 s): $mono"
echo "16-bit stereo on 16-bit voices (Hz, THD+N dB, other tone dB): $(sed -n 2p "$work/duet.txt")"
echo "16-bit sine byte by byte: $(sed -n 3p "$work/sixteen.txt")"
[ "$(wc -l < "$work/sixteen.txt")" -eq 3 ] ||
    fail "16-bit voices: $(wc -l < "$work/sixteen.txt") stretches of sound, expected 3"
echo "$mono" | awk '$1 == "left" && $5 == "right" && $9 == "best" &&
        $2 > 990 && $2 < 1010 && $3 < -40 && $10 < -40 &&
        $6 > 990 && $6 < 1010 && $7 < -40 && $11 < -40 { ok = 1 }
        END { exit ok ? 0 : 1 }' ||
    fail "16-bit voices: the sine is not clean (Hz, THD+N dB per side: ${mono:-nothing})"
sed -n 3p "$work/sixteen.txt" | awk '$3 > -10 { ok = 1 } END { exit ok ? 0 : 1 }' ||
    fail "16-bit sine without the setting: not played byte by byte as before"

# ---- The patch player. A looping note sounds on after its run, at the note's pitch, until a
# later run's STOP, which lets it go at its release rate: LOOP.PAT (a 441 Hz sine) played at note
# 69 (440 Hz) must sound as one stretch at 440 Hz lasting well beyond its data, which falls at the
# patch's release rate (0x42: 2 steps every 8 frames, 259 dB/s) within 5% instead of stopping at
# once. The listing while it loops shows its voice, as the host edition's does on the emulated
# card. Then LAPS.PAT at note 67: the lag at which its stretch repeats, times the card's step, is
# its loop length, and its pitch is what the frequency control's step gives.
g++ -O2 -std=c++20 -I "$root/tests/support" -o "$work/patch_sound" "$here/patch_sound.cpp"
patches=$work/patches
new_drive "$patches"
add_line "$patches" PATNEL.EXE -N69 LOOP.PAT
add_step "$patches" 1 PATNEL.EXE
add_line "$patches" IDLE.EXE 25
add_line "$patches" PATNEL.EXE -S
add_line "$patches" IDLE.EXE 25
add_line "$patches" PATNEL.EXE -N67 LAPS.PAT
add_line "$patches" IDLE.EXE 36
add_line "$patches" PATNEL.EXE -S
add_line "$patches" IDLE.EXE 25
bash "$here/dosbox-run.sh" "$patches" "$patches.raw"
host_patches=$work/host-patches
mkdir -p "$host_patches"
cp "$work/LOOP.PAT" "$host_patches/"
(cd "$host_patches" && export ULTRASOUND_CARD=$work/patches.card ULTRASND=240,3,3,5,5 &&
    "$host_build/tools/ultracard" --card "$ULTRASOUND_CARD" new --base 0x240 >/dev/null &&
    "$host_build/programs/patnel" -N69 LOOP.PAT >/dev/null 2>&1 </dev/null &&
    "$host_build/programs/patnel" > LISTING.TXT 2>/dev/null </dev/null &&
    "$host_build/programs/patnel" -S >/dev/null 2>&1 </dev/null) ||
    fail "looping patch: the host edition's run failed"
if ! diff -u "$host_patches/LISTING.TXT" <(as_host_text "$patches/S1.TXT") > "$work/diff"; then
    fail "looping patch: DOSBox's listing differs from the host's"
    cat "$work/diff"
fi
grep -q '^ 1  LOOP .*s  1$' "$host_patches/LISTING.TXT" ||
    fail "looping patch: the listing does not show the looping note's voice"
"$work/tones" "$patches.raw" > "$work/patch-tones.txt"
line=$(sed -n 1p "$work/patch-tones.txt")
echo "looping patch note 69 until STOP (start s, length s, then Hz and dB): $line"
[ "$(wc -l < "$work/patch-tones.txt")" -eq 2 ] ||
    fail "looping patches: $(wc -l < "$work/patch-tones.txt") stretches of sound, expected 2"
echo "$line" | awk '$2 > 0.8 && $3 > 440 * 0.99 && $3 < 440 * 1.01 { ok = 1 } END { exit ok ? 0 : 1 }' ||
    fail "looping patch: not one stretch of 440 Hz lasting past its data (${line:-nothing})"
read -r from length _ <<< "$line"
release=$("$work/patch_sound" release "$patches.raw" "${from:-0}" "${length:-0}" 0x42 || true)
echo "looping patch's release after STOP (level dB, dB/s): $release"
echo "$release" | awk '$1 == "held" && $4 > $6 * 0.95 && $4 < $6 * 1.05 { ok = 1 }
        END { exit ok ? 0 : 1 }' ||
    fail "looping patch: STOP did not let the note go at its release rate (${release:-nothing})"
line=$(sed -n 2p "$work/patch-tones.txt")
# TiMidity++ renders the same note as the reference for its pitch (as the end-to-end test of the
# patches renders it: resampling cache and effects off, the envelope stripped), the note held 3 s
# (a MIDI file of note 67 on channel 1, at 480 ticks a beat and 120 beats a minute).
reference=()
if command -v timidity >/dev/null; then
    printf '\115\124\150\144\000\000\000\006\000\000\000\001\001\340' > "$work/LAPS.MID"
    printf '\115\124\162\153\000\000\000\015\000\220\103\144\226\100\200\103\000' >> "$work/LAPS.MID"
    printf '\000\377\057\000' >> "$work/LAPS.MID"
    printf 'bank 0\n0 %s strip=env\n' "$work/LAPS.PAT" > "$work/laps.cfg"
    timidity -c "$work/laps.cfg" -s 44100 -OwM1sl -o "$work/laps-reference.wav" -EFreverb=d \
        -EFchorus=d -EFdelay=d -EFvlpf=d -EFns=0 -EFresamp=l --no-anti-alias -A100 -S 0 \
        --preserve-silence "$work/LAPS.MID" > /dev/null 2>&1 ||
        fail "looping patch: TiMidity++ could not render LAPS.PAT"
    reference=("$work/laps-reference.wav" 3)
else
    echo "looping patch: pitch against TiMidity++ not checked: timidity is not installed (scripts/setup.sh)"
fi
read -r from length _ <<< "$line"
laps=$("$work/patch_sound" loop "$patches.raw" "${from:-0}" "${length:-0}" "$work/LAPS.PAT" 67 \
    "${reference[@]}" || true)
echo "looping patch note 67, loop and pitch (against the note, then TiMidity++'s): $laps"
# The loop within 0.01 sample, both by the lag over all laps and by the median of the laps each
# measured alone, and no lap off (DOSBox's capture follows the emulated clock: no piece of it is
# lost or repeated).
echo "$laps" | awk '$1 == "FC" && $6 - $4 > -0.01 && $6 - $4 < 0.01 &&
        $12 - $4 > -0.01 && $12 - $4 < 0.01 && $13 == "off" && $14 == 0 { ok = 1 }
        END { exit ok ? 0 : 1 }' ||
    fail "looping patch: the capture does not repeat at the patch's loop (${laps:-nothing})"
echo "$laps" | awk '$1 == "FC" && $16 - $18 > -0.1 && $16 - $18 < 0.1 { ok = 1 }
        END { exit ok ? 0 : 1 }' ||
    fail "looping patch: not the pitch the frequency control gives (${laps:-nothing})"
if [ "${#reference[@]}" -ne 0 ]; then
    echo "$laps" | awk '$19 == "reference" && $20 - $22 > -0.1 && $20 - $22 < 0.1 { ok = 1 }
            END { exit ok ? 0 : 1 }' ||
        fail "looping patch: the pitch against TiMidity++'s is not what the two steps predict (${laps:-nothing})"
fi

if [ "$failures" -ne 0 ]; then
    echo "DOS edition: $failures failure(s)"
    exit 1
fi
echo "DOS edition: all checks passed"
