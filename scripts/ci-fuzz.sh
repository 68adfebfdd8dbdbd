#!/usr/bin/env bash
# Fuzzing in CI: builds the libFuzzer targets (the `fuzz` preset, clang), replays every input kept
# in tests/fuzz/regressions/<target>/, then runs each target for a bounded time (ULTRA_FUZZ_SECONDS,
# 60 by default) on a seed corpus made here (files made with sox, command lines, crafted cards).
# Prints the executions and crashes of each target. An input that crashes a target is copied into
# its regressions folder (commit it, with the fix) and shown in hexadecimal, so that it can be taken
# from the CI log too.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${ULTRA_FUZZ_SECONDS:-60}
# The targets, as tests/fuzz/CMakeLists.txt makes them from programs/list: each player's loader,
# seeded with files of the player's extension, then each player's command line.
declare -A seed_kind=()
loader_targets=() word_targets=()
while read -r name loader ext; do
  case $name in '' | '#'*) continue ;; esac
  [ "$loader" = - ] && continue
  [ -n "${seed_kind[fuzz_${ext}_loader]:-}" ] || loader_targets+=("fuzz_${ext}_loader")
  seed_kind[fuzz_${ext}_loader]=$ext
  word_targets+=("fuzz_${name}_words")
done <programs/list
# The card tool's pictures of a crafted card, seeded with a few cards made here.
tool_targets=(fuzz_card_tool)
targets=("${loader_targets[@]}" "${word_targets[@]}" "${tool_targets[@]}")
kinds=("${seed_kind[@]}")
# Kinds of file that sox does not write have a seed writer of their own (tests/fuzz).
seed_writers=()
for kind in "${kinds[@]}"; do
  [ -e "tests/fuzz/fuzz_${kind}_seeds.cpp" ] && seed_writers+=("fuzz_${kind}_seeds")
done

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}" "${seed_writers[@]}" || exit 1
bin=build-fuzz/tests/fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# ---- Regressions: every kept input must pass.
for t in "${targets[@]}"; do
  mapfile -t kept < <(find "tests/fuzz/regressions/$t" -type f ! -name '.*' 2>/dev/null | sort)
  if ((${#kept[@]} == 0)); then
    echo "$t: no regression inputs"
    continue
  fi
  if "$bin/$t" "${kept[@]}" >"$work/$t.replay" 2>&1; then
    echo "$t: ${#kept[@]} regression inputs pass"
  else
    echo "$t: a regression input fails:"
    tail -n 40 "$work/$t.replay"
    failed=1
  fi
done

# ---- Seeds: sox-made files at several rates, 8 and 16 bits, 1, 2 and 4 channels, a few of
# them longer than one transfer buffer (40320 bytes).
seeds=$work/seeds
for kind in "${kinds[@]}" words cards; do mkdir -p "$seeds/$kind"; done
made=0
for rate in 8000 11025 22050 44100; do
  for bits in 8 16; do
    encoding=signed-integer
    [ "$bits" = 8 ] && encoding=unsigned-integer
    for channels in 1 2 4; do
      for kind in "${kinds[@]}"; do
        name="$seeds/$kind/r${rate}-b${bits}-c${channels}.$kind"
        sox -q -n -r "$rate" -b "$bits" -c "$channels" -e "$encoding" "$name" \
          synth 0.02 sine 440 2>/dev/null && made=$((made + 1))
      done
    done
  done
done
for kind in "${kinds[@]}"; do
  sox -q -n -r 22050 -b 16 -c 2 "$seeds/$kind/long.$kind" synth 0.5 sine 300 2>/dev/null &&
    made=$((made + 1))
  sox -q -n -r 11025 -b 8 -c 1 -e unsigned-integer "$seeds/$kind/silence.$kind" \
    synth 0.1 sine 0 vol 0 2>/dev/null && made=$((made + 1))
done
for writer in "${seed_writers[@]}"; do
  kind=${writer#fuzz_}
  kind=${kind%_seeds}
  "$bin/$writer" "$seeds/$kind" || exit 1
  made=$((made + $(find "$seeds/$kind" -type f | wc -l)))
done
if ((made == 0)); then
  echo "no seed files: is sox installed?"
  exit 1
fi
# Command lines, their words separated by zero bytes; the targets' folder holds A to Z and BIG.
words=("A" "A\0B\0-X" "-L\0A\0B\0C\0-X" "1\0-S" "\$1F\0-C\0BIG\0BIG\0-X" "-I\0A\0-P\0B\0INDEX"
       "sub\\\\A.wav\0-?\0C:\\\\X\0/L\0+2\0-2" "A\0B\0C\0D\0E\0F\0G\0H\0I\0J\0K\0L\0M\0N\0O\0P\0Q\0R\0-X"
       "-N60\0A\0-N\$30\0B\0-S" "--check\0A\0BIG")
for i in "${!words[@]}"; do printf -- "${words[$i]}" >"$seeds/words/$i"; done
# Cards: the flags byte (memory size, signatures, colour), the voice count and reset, then the
# directory: none, one sample, and one reaching beyond a 256 KB card's memory.
slot='VEXATONE    \x00\x04\x00\x00\xff\x7f\x00\x00\x44\xac\x08\x01\0\0\0\0\0\0\0\0'
cards=('\x07' "\x0f\x0d\x07$slot" '\x04\x1f\x07VEXABEYOND  \x00\x04\x00\x00\xff\xff\x0f\x00\x11\x2b\x10\x06')
for i in "${!cards[@]}"; do printf -- "${cards[$i]}" >"$seeds/cards/$i"; done
echo "seed corpus: $made files (sox-made and written), ${#words[@]} command lines, ${#cards[@]} cards"

# ---- Fuzzing, each target for a bounded time.
summary=()
for t in "${targets[@]}"; do
  seed=$seeds/words
  [ -n "${seed_kind[$t]:-}" ] && seed=$seeds/${seed_kind[$t]}
  [ "$t" = fuzz_card_tool ] && seed=$seeds/cards
  mkdir -p "$work/corpus/$t" "$work/crashes/$t"
  "$bin/$t" -max_total_time="$seconds" -max_len=48000 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/$t/" \
    "$work/corpus/$t" "$seed" >"$work/$t.log" 2>&1
  code=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n 1)
  mapfile -t crashes < <(find "$work/crashes/$t" -type f | sort)
  summary+=("$t: ${runs:-?} executions in ${seconds} s, ${#crashes[@]} crashes")
  if ((code != 0 || ${#crashes[@]} != 0)); then
    failed=1
    echo "$t failed (exit $code):"
    grep -E "ERROR|invariant broken|SUMMARY|Test unit written" "$work/$t.log" | head -n 20
    mkdir -p "tests/fuzz/regressions/$t"
    for crash in "${crashes[@]}"; do
      cp "$crash" "tests/fuzz/regressions/$t/"
      echo "kept as tests/fuzz/regressions/$t/$(basename "$crash"):"
      xxd "$crash" | head -n 64
    done
  fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
