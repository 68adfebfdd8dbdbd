#!/usr/bin/env bash
# Compiles the core folders as freestanding 16-bit code, so nothing in them leans on the hosted
# library.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(-m16 -march=i386 -Os -std=c++20 -ffreestanding -nostdlib -fno-exceptions -fno-rtti
       -fno-asynchronous-unwind-tables -fno-pie -fno-pic -fno-stack-protector
       -fcf-protection=none -fno-threadsafe-statics -Wall -Wextra -Werror
       -DULTRA_LIBRARY_NAMES_UNQUALIFIED
       -Icard -Iplatform -Iplatform/ports -Iultrasound -Isamplemanager -Iloaders -Idumptool -Ikit)
count=0
for source in ultrasound/*.cpp samplemanager/*.cpp loaders/*.cpp dumptool/*.cpp kit/*.cpp; do
  [ -e "$source" ] || continue
  g++ "${flags[@]}" -Iplatform/ports/dos -c "$source" -o "$out/$(basename "$source").o"
  count=$((count + 1))
done
# The card library again with the host edition's port functions, which it inlines too.
for source in ultrasound/*.cpp; do
  g++ "${flags[@]}" -Iplatform/ports/host -Iemulator -c "$source" -o "$out/host-$(basename "$source").o"
done
# And with the seam of the library installed for other programs.
for source in ultrasound/*.cpp; do
  g++ "${flags[@]}" -Iplatform/ports/generic -c "$source" -o "$out/generic-$(basename "$source").o"
done
echo "freestanding 16-bit check: $count core sources compiled"
