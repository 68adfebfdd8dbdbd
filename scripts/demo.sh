#!/usr/bin/env bash
# Sets up and builds what users run, stores a sample in an emulated card of its own and plays it;
# the last line says whether it was heard, and where.
#   scripts/demo.sh              # sets up, then builds the release preset (build-release/)
#   scripts/demo.sh BUILD_DIR    # a build configured already: builds what the demo runs there
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# build COMMAND...: runs a step of the build into the log, showing the log's end if it fails.
build_step() {
  "$@" >>"$log" 2>&1 && return
  tail -n 20 "$log"
  echo "demo: the build failed (all of it in $log)" >&2
  exit 1
}
if [ $# -eq 0 ]; then
  echo "Installing what the build needs (scripts/setup.sh --user)"
  bash "$root/scripts/setup.sh" --user
  cd "$root"
  build=build-release
  mkdir -p "$build" && log=$build/demo-build.log && : >"$log"
  echo "Building the programs in $build/ (half a minute or so the first time)"
  build_step cmake --preset release
  build_step cmake --build --preset release -j "$(nproc)"
else
  build=$1
  log=$build/demo-build.log && : >"$log"
  build_step cmake --build "$build" -j "$(nproc)" --target tombix ultracard card-renderer
fi

demo=$build/demo
rm -rf "$demo" && mkdir -p "$demo"
card=$demo/card
tombix=("$build/programs/tombix") ultracard=("$build/tools/ultracard")
export ULTRASOUND_CARD=$card
unset ULTRASOUND_AUDIO
"${ultracard[@]}" new >/dev/null
sox -q -n -r 22050 -c 1 -b 8 -e unsigned-integer "$demo/demo.voc" synth 1.5 sine 440 \
  fade 0.05 1.5 0.3
echo "Storing a 1.5 s tone in a card of its own ($card) and playing it:"
echo "\$ tombix $demo/demo.voc && tombix"
"${tombix[@]}" "$demo/demo.voc"
"${tombix[@]}"

# The sound comes from the renderer the run started, if any: wait for it to play the tone out or
# to give up, then read what it noted.
socket=${XDG_RUNTIME_DIR:-}
[[ $socket == /* ]] || socket=/run/user/$(id -u)
socket=$socket/pulse/native
[ -z "${PULSE_SERVER:-}" ] || socket=$PULSE_SERVER
[ ! -e "$card.renderer" ] || flock -w 60 "$card.renderer" true
problem=$("${ultracard[@]}" show | sed -n 's/^sound: //p')
if [ -z "${PULSE_SERVER:-}" ] && [ ! -S "$socket" ]; then
  problem="no sound server runs here (no $socket)"
fi
if [ -z "$problem" ]; then
  echo "Heard: the tone played through the sound server ($socket)."
  exit 0
fi
# Not heard: the card's output in a file instead, as 'ultracard record FILE.wav' makes it.
ULTRASOUND_AUDIO=$(realpath "$demo")/demo.wav "${tombix[@]}" 1 >/dev/null
flock -w 60 "$card.renderer" true
echo "Not heard: ${problem#the card was not heard: }; recorded instead (as 'ultracard record" \
     "FILE.wav' does) into $demo/demo.wav: play that where there is sound."
