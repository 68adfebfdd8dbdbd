#!/usr/bin/env bash
# Instructions per byte of the DOS edition's memory transfer loops, counted in the built 16-bit
# code: the innermost loop of GusPoke and GusPeek (the shortest backward jump in each), every
# instruction from the jump's target to the jump. Each turn of that loop moves one byte with two
# port accesses. The goal is at most 12; the figure is reported, not judged.
#
#   bench/dos_transfer_loop.sh [DOS_BUILD_DIR]
#
# Without a folder the DOS edition is built into a temporary one first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
goal=12
if [ $# -ge 1 ]; then
  out=$1
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  bash "$root/platform/dos/build.sh" "$out" > /dev/null
fi
elf=$out/obj/TOMBIX.EXE.elf

for function in GusPoke GusPeek; do
  # The mangled name, inside its namespace or not: _ZN3gus7GusPokeE... or _Z7GusPokej...
  symbol=$(nm "$elf" | awk -v f="$function" '$3 ~ ("^_Z.*[0-9]" f "[Ej]") && !found {print $3; found = 1}')
  if [ -z "$symbol" ]; then
    echo "$function: not found in $elf" >&2
    exit 1
  fi
  # "    1cee:<TAB>push   %ebp" -> address and instruction
  addresses=() texts=()
  while IFS=$'\t' read -r head text; do
    [[ $head =~ ^\ *([0-9a-f]+):$ ]] || continue
    addresses+=($((16#${BASH_REMATCH[1]})))
    texts+=("$text")
  done < <(objdump -d -m i8086 --no-show-raw-insn --disassemble="$symbol" "$elf")
  from=-1 to=-1
  for i in "${!texts[@]}"; do
    [[ ${texts[i]} =~ ^(j[a-z]+|loop[a-z]*)\ +([0-9a-f]+) ]] || continue
    target=$((16#${BASH_REMATCH[2]}))
    if ((target <= addresses[i])) && ((from < 0 || addresses[i] - target < to - from)); then
      from=$target to=${addresses[i]}
    fi
  done
  if ((from < 0)); then
    echo "$function: no loop found" >&2
    exit 1
  fi
  body="" count=0
  for i in "${!texts[@]}"; do
    if ((addresses[i] >= from && addresses[i] <= to)); then
      count=$((count + 1))
      body+="    ${texts[i]}"$'\n'
    fi
  done
  verdict=reached
  ((count <= goal)) || verdict="not reached"
  echo "$function: $count instructions per byte (goal at most $goal: $verdict)"
  printf '%s' "$body"
done

