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
# The optimised build (programs, tests and benchmarks) must build too; the benchmarks are not run
# here (they measure, they do not check).
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
# What users and other programs get: install, manual pages, the library package, .deb, DOS zip.
bash scripts/ci-package.sh build
# The real-card edition on QEMU's card, in a small Linux guest.
bash scripts/ci-qemu.sh
