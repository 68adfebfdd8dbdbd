#!/usr/bin/env bash
# The report helpers of tests/kit/measure_lines.sh on small reports: each case a report, a check
# and the status it must give.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/kit/measure_lines.sh
source "$here/measure_lines.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # want name report command...
    local want=$1 name=$2
    printf '%b' "$3" >"$work/report"
    shift 3
    "$@" "$work/report"
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "measure_lines: $name: status $got, expected $want"
        failures=$((failures + 1))
    fi
}
fc() { figures_hold "$1" 's/^fc \([0-9.]*\)$/\1/p' '$1 > 3.3 && $1 < 3.4'; }
check 0 "one line that holds" 'x\nfc 3.35\ny\n' fc
check 1 "one line that does not" 'fc 3.50\n' fc
check 1 "no such line" 'x\n' fc
check 1 "two such lines, the first holding" 'fc 3.35\nfc 3.50\n' fc
check 1 "two such lines, both holding" 'fc 3.35\nfc 3.36\n' fc
like() { line_like "$1" "volume ramps: smooth*"; }
check 0 "a line matched whole" 'a\nvolume ramps: smooth (5 of 5)\n' like
check 1 "a line matched only in part" 'the volume ramps: smooth\n' like
[ "$failures" -eq 0 ] && echo "measure_lines: every case holds"
exit $((failures != 0))
