#!/usr/bin/env bash
# Builds the DOS release: a zip with TOMBIX.EXE, RADNEL.EXE and KELPIN.EXE, README.TXT (code page
# 437, CR LF), LICENSE.TXT and a dosbox.conf that runs the programs with the card enabled.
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
cp "$out/TOMBIX.EXE" "$out/RADNEL.EXE" "$out/KELPIN.EXE" "$stage/"
# DOS text: code page 437 with CR LF line ends.
dos_text() {  # source target
    iconv -f UTF-8 -t CP437 "$1" | sed 's/$/\r/' > "$2"
}
sed "s/@VERSION@/$version/" "$here/README.TXT.in" > "$stage/readme.utf8"
dos_text "$stage/readme.utf8" "$stage/README.TXT"
rm "$stage/readme.utf8"
dos_text "$root/LICENSE" "$stage/LICENSE.TXT"
cp "$here/dosbox.conf" "$stage/dosbox.conf"

zip_file=$out/ultrasound-tools-dos-$version.zip
rm -f "$zip_file"
# Fixed times, so that the same sources give the same zip.
touch -d "2026-01-01 00:00:00 UTC" "$stage"/*
(cd "$stage" && TZ=UTC zip -q -X "$zip_file" TOMBIX.EXE RADNEL.EXE KELPIN.EXE README.TXT \
    LICENSE.TXT dosbox.conf)
echo "$zip_file"
