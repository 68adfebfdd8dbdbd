#!/usr/bin/env bash
# The launcher is built as programs that hold privileges are: a position-independent executable,
# relocations read-only and bound at start (full RELRO), a stack protector and fortified libc
# calls. Read from the file itself with readelf.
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
need "fortified (no __*_chk call)" grep -Eq ' __[a-z_]+_chk(@|$)' <<<"$symbols"
if command -v hardening-check >/dev/null; then
    need "passing hardening-check" hardening-check --quiet "$file"
fi
((failures == 0)) && echo "$file: PIE, full RELRO, bind-now, stack protector, fortified"
exit $((failures != 0))
