#!/usr/bin/env bash
# Sets up, builds and runs every test: the sanitizer build's test suite, the checks of the other
# editions, and every scripts/ci-*.sh. Each step runs whatever happened before it; the result of
# each is printed at the end, and the exit code is non-zero when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

results=()
failed=0
# step NAME COMMAND...: runs the command, its output shown as it comes, and notes the result.
step() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    results+=("passed  $name ($((SECONDS - start)) s)")
  else
    results+=("FAILED  $name ($((SECONDS - start)) s, exit $?)")
    failed=$((failed + 1))
  fi
}
# skip NAME WHY: notes a step that could not run.
skip() {
  results+=("FAILED  $1 (not run: $2)")
  failed=$((failed + 1))
}

step "setup" bash scripts/setup.sh

# The sanitizer build and its test suite. ctest's own summary is kept for the end.
step "sanitizer build" bash -c "cmake --preset sanitize >/dev/null && \
    cmake --build --preset sanitize -j $jobs"
if [[ ${results[-1]} == passed* ]]; then
  step "sanitizer tests" bash -o pipefail -c "ctest --preset sanitize -j $jobs | tee $log/ctest"
else
  skip "sanitizer tests" "the sanitizer build failed"
fi

# The core folders must build as freestanding 16-bit code.
step "freestanding check" bash scripts/check-freestanding.sh

# Every C++ file laid out as .clang-format says.
step "format check" bash scripts/check-format.sh

# The optimised build (programs, tests and benchmarks) must build too; the benchmarks are not run
# here (they measure, they do not check).
step "optimised build" bash -c "cmake --preset default >/dev/null && \
    cmake --build --preset default -j $jobs"

# Every further check has a script of its own, run in name order.
for script in scripts/ci-*.sh; do
  [ -e "$script" ] || continue
  step "$(basename "$script" .sh)" bash "$script"
done

# skip_reasons CTEST_OUTPUT LAST_TEST_LOG: a line for each test that ctest skipped, with the reason
# the test gave (a test's own skip message, or else the last line of its output).
skip_reasons() {
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1" | tr '\n' ' ')
  [ -n "$skipped" ] || return 0
  awk -v skipped=" $skipped" '
    function report() { if (name != "" && index(skipped, " " name " ")) print "skipped " name ": " (reason != "" ? reason : last) }
    /^[0-9]+\/[0-9]+ Testing: / { report(); name = $3; out = grab = 0; reason = last = ""; next }
    /^Output:$/ { out = 1; next }
    !out { next }
    /^<end of output>$/ { out = 0; next }
    /: Skipped$/ { grab = 1; next }
    grab && /^\[  SKIPPED \]/ { grab = 0; next }
    grab { reason = reason (reason == "" ? "" : " ") $0; next }
    !/^-+$/ && !/^\[/ && NF { last = $0 }
    END { report() }' "$2"
}

echo
echo "=== results"
if [ -s "$log/ctest" ]; then
  # ctest's closing lines: the share of tests passed, and the names of any that failed, then why
  # each test that did not run skipped itself.
  sed -n '/tests passed,/,$p' "$log/ctest"
  skip_reasons "$log/ctest" build-sanitize/Testing/Temporary/LastTest.log
fi
printf '%s\n' "${results[@]}"
if ((failed)); then
  echo "$failed of ${#results[@]} steps failed"
  exit 1
fi
echo "all ${#results[@]} steps passed"
