#!/usr/bin/env bash
# Sets up and builds, then stores a sample in the emulated card and plays it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tombix radnel kelpin ultracard
mkdir -p build/demo
sox -n -r 22050 -c 1 -b 8 -e unsigned-integer build/demo/demo.voc synth 1.5 sine 440 fade 0.05 1.5 0.3
cd build/demo
../programs/tombix demo.voc
../programs/tombix
../tools/ultracard show
