#!/usr/bin/env bash
# Builds the DOS edition with the system compiler in 16-bit mode: the programs of programs/list
# (NAME.EXE for each line) from the same core sources as the host
# edition, plus this folder's run time.
#
#   platform/dos/build.sh [OUTPUT_DIR] [EXTRA_PROGRAM.cpp ...]
#
# OUTPUT_DIR defaults to build-dos/ at the top of the tree. Extra program sources (each with its
# own ProgramMain) are linked the same way, named after the file in upper case.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-dos}
shift || true
extra_programs=("$@")
mkdir -p "$out/obj"
out=$(cd "$out" && pwd)

cxx=${CXX_DOS:-g++}
flags=(-m16 -march=i386 -Os -std=c++20 -ffreestanding -nostdlib -fno-exceptions -fno-rtti
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pie -fno-pic
       -fno-stack-protector -fcf-protection=none -fno-threadsafe-statics -fno-use-cxa-atexit
       -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections
       -Wall -Wextra -Werror -DULTRA_LIBRARY_NAMES_UNQUALIFIED
       -I"$root/platform" -I"$root/platform/ports" -I"$root/platform/ports/dos"
       -I"$root/platform/dos" -I"$root/card"
       -I"$root/ultrasound" -I"$root/samplemanager" -I"$root/loaders" -I"$root/dumptool"
       -I"$root/kit")

compile() {  # source object
    "$cxx" "${flags[@]}" -c "$1" -o "$2"
}

# One archive per folder, so that a program takes from it only the objects it needs.
archive() {  # name source...
    local name=$1 objects=() source object
    shift
    for source in "$@"; do
        [ -e "$source" ] || continue
        object="$out/obj/$name-$(basename "${source%.*}").o"
        compile "$source" "$object"
        objects+=("$object")
    done
    rm -f "$out/lib$name.a"
    ar rcs "$out/lib$name.a" "${objects[@]}"
}

archive ultrasound "$root"/ultrasound/*.cpp
archive samplemanager "$root"/samplemanager/*.cpp
archive loaders "$root"/loaders/*.cpp
archive dumptool "$root"/dumptool/*.cpp
archive kit "$root"/kit/*.cpp
archive platform_dos "$root"/platform/dos/*.cpp
"$cxx" -m16 -c "$root/platform/dos/start.S" -o "$out/obj/start.o"

link() {  # source executable
    local source=$1 executable=$2 object
    object="$out/obj/program-$(basename "${source%.*}").o"
    compile "$source" "$object"
    ld -m elf_i386 -T "$root/platform/dos/exe.ld" --gc-sections --no-check-sections \
        -Map "$out/${executable%.EXE}.map" -o "$out/obj/$executable.elf" \
        "$out/obj/start.o" "$object" \
        --start-group "$out"/libkit.a "$out"/libsamplemanager.a "$out"/libloaders.a "$out"/libdumptool.a \
        "$out"/libultrasound.a "$out"/libplatform_dos.a --end-group
    objcopy -O binary "$out/obj/$executable.elf" "$out/$executable"
}

# The programs of programs/list, in its order.
while read -r name _; do
    case $name in '' | '#'*) continue ;; esac
    link "$root/programs/$name.cpp" "${name^^}.EXE"
done <"$root/programs/list"
for source in "${extra_programs[@]}"; do
    name=$(basename "${source%.*}")
    link "$source" "${name^^}.EXE"
done

for executable in "$out"/*.EXE; do
    printf '%-12s %6d bytes\n' "$(basename "$executable")" "$(stat -c %s "$executable")"
done
