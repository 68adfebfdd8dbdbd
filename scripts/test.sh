#!/usr/bin/env bash
# Sets up, builds and runs every test: the sanitizer build's test suite, then the checks of the
# other editions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
# The core folders must build as freestanding 16-bit code.
bash scripts/check-freestanding.sh
# The benchmarks are not run here (they measure, they do not check), but they must still build.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DULTRA_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs"
