#!/usr/bin/env bash
# The launcher is built as programs that hold privileges are: a position-independent executable,
# relocations read-only and bound at start (full RELRO), a stack protector and fortified libc
# calls. Read from the file itself with readelf. (Fortified calls show only where a length is not
# known when compiling; the launcher's sources refuse to compile without _FORTIFY_SOURCE=2.)
set -euo pipefail
file=$1
failures=0
need() {  # what, then a command that must succeed
    local what=$1
    shift
    if ! "$@" >/dev/null 2>&1; then
        echo "$file: not $what" >&2
        failures=$((failures + 1))
    fi
}
header=$(readelf -h -W "$file")
dynamic=$(readelf -d -W "$file")
segments=$(readelf -l -W "$file")
symbols=$(readelf -s -W "$file")
need "position-independent" grep -q 'Type: *DYN' <<<"$header"
need "position-independent (PIE flag)" grep -q 'FLAGS_1.*PIE' <<<"$dynamic"
need "with read-only relocations (GNU_RELRO)" grep -q 'GNU_RELRO' <<<"$segments"
need "bound at start (BIND_NOW)" grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic"
need "with a stack protector" grep -q '__stack_chk_fail' <<<"$symbols"
# A static PIE must need no shared library: with no interpreter it could not load one.
if ! grep -q 'Requesting program interpreter' <<<"$segments"; then
    need "self-contained (a static PIE that needs a shared library)" \
        bash -c '! grep -q NEEDED <<<"$1"' _ "$dynamic"
fi
((failures == 0)) && echo "$file: PIE, full RELRO, bind-now, stack protector"
exit $((failures != 0))
