#!/usr/bin/env bash
# Builds the DOS release: a zip with the programs of programs/list (NAME.EXE for each line),
# HELLO.VOC (a short sound to try them with), the notes in files of one screen each
# (code page 437, CR LF: README.TXT and the files it lists, from readme.in), LICENSE.TXT and a
# dosbox.conf that runs the programs with the card enabled.
#
#   packaging/dos/release.sh [OUTPUT_DIR]     # default: build-dos/
#
# Writes OUTPUT_DIR/ultrasound-tools-dos-VERSION.zip, VERSION being the project's version.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/packaging/dos
out=${1:-$root/build-dos}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }

bash "$root/platform/dos/build.sh" "$out" >/dev/null

stage=$out/release
rm -rf "$stage"
mkdir -p "$stage"
executables=()
while read -r name _; do
    case $name in '' | '#'*) continue ;; esac
    executables+=("${name^^}.EXE")
done <"$root/programs/list"
for executable in "${executables[@]}"; do cp "$out/$executable" "$stage/"; done
# DOS text: code page 437 with CR LF line ends.
dos_text() {  # source target
    iconv -f UTF-8 -t CP437 "$1" | sed 's/$/\r/' > "$2"
}
# readme.in holds the notes' files one after another, each after a line "@PAGE NAME.TXT".
mkdir "$stage/pages"
sed "s/@VERSION@/$version/" "$here/readme.in" |
    awk -v dir="$stage/pages" '/^@PAGE /{page = dir "/" $2; printf "" > page; next} {print > page}'
pages=()
for page in "$stage"/pages/*; do
    dos_text "$page" "$stage/${page##*/}"
    pages+=("${page##*/}")
done
rm -r "$stage/pages"
dos_text "$root/LICENSE" "$stage/LICENSE.TXT"
cp "$here/dosbox.conf" "$stage/dosbox.conf"
# A sound of our own to try the programs with: a rising tone of 0.6 s, 8-bit mono at 11025 Hz,
# made without dither (-D) so that the same sources give the same bytes.
sox -q -D -n -r 11025 -c 1 -b 8 -e unsigned-integer "$stage/HELLO.VOC" \
    synth 0.6 sine 440-880 fade 0.02 0.6 0.2

zip_file=$out/ultrasound-tools-dos-$version.zip
rm -f "$zip_file"
# Fixed times, so that the same sources give the same zip.
touch -d "2026-01-01 00:00:00 UTC" "$stage"/*
(cd "$stage" && TZ=UTC zip -q -X "$zip_file" "${executables[@]}" HELLO.VOC \
    "${pages[@]}" LICENSE.TXT dosbox.conf)
echo "$zip_file"
