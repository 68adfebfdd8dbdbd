#!/usr/bin/env bash
# What each step of the guest printed, against the output expected beside it in the guest's
# script, in a block that the guest passes over:
#     : expect NAME <<'EXPECT'
#     ...
#     EXPECT
# read here with the helpers below expanded ($ann, $(reference ...)), in the script's order. A
# step without such a block, a block whose step did not run and a block given twice fail.
set -euo pipefail
trap 'echo "ci-qemu: failed at line $LINENO of ${BASH_SOURCE[0]}" >&2' ERR
# shellcheck source=scripts/qemu/lib.sh
source "$(dirname "$0")/lib.sh"

# The lines of one step: "out:"/"err:" lines and "@@end rc=N"; lines "err: #" are notes.
section() {
    awk -v name="$1" '$0 == "@@step " name {on = 1; next} on && /^@@end/ {print; exit} on' "$2" |
        grep -v '^err: #' || true
}
# The same command on the emulated card, in the form the guest prints.
reference_card=$work/reference-card
reference() {
    local out err rc=0
    out=$(mktemp) err=$(mktemp)
    (cd "$data" && ULTRASOUND_CARD=$reference_card ULTRASOUND_AUDIO=off ULTRASND=240,3,3,7,7 \
        "$latch/programs/$1" "${@:2}") >"$out" 2>"$err" || rc=$?
    sed 's/^/out: /' "$out"
    sed 's/^/err: /' "$err"
    echo "@@end rc=$rc"
    rm -f "$out" "$err"
}
advance_reference() { "$latch/tools/ultracard" --card "$reference_card" advance "$1" >/dev/null; }
rm -f "$reference_card"
"$latch/tools/ultracard" --card "$reference_card" new --base 240 --memory 1024 >/dev/null
# What a program prints that finds no card, as the host build prints it.
host_output() { (ULTRASOUND_PORTS= "$plain/programs/$1" || true) | sed 's/^/out: /'; }
nocard=$(host_output tombix)
# Root without sudo, doas, pkexec or a login runs the program as root, and says so.
as_root() { echo "err: realcard: running $1 as root: no sudo, run0, doas, pkexec or login names the user who asked"; }
# The probe, run as ann.
ann="out: uid 1000 1000 1000 gid 1000 1000 1000 groups 29 1000 caps 0 0 0 nnp 1"

expectations=$work/expectations
rm -rf "$expectations"
mkdir -p "$expectations"
names=$(awk -v dir="$expectations" '
    /^ *: expect [a-z0-9-]+ <<\047EXPECT\047$/ {
        name = $3; file = dir "/" name; print name; printf "" > file; next }
    name != "" && /^EXPECT$/ { close(file); name = ""; next }
    name != "" { print > file }' "$root/tests/qemu/guest-init.sh")
for name in $(sort <<<"$names" | uniq -d); do
    failed "step $name has two expected outputs in tests/qemu/guest-init.sh"
done
ran=$(sed -n 's/^@@step //p' "${logs[@]}")
for name in $ran; do
    [ -e "$expectations/$name" ] ||
        failed "step $name has no expected output beside it in tests/qemu/guest-init.sh"
done
for name in $names; do
    if ! grep -qx "$name" <<<"$ran"; then
        failed "step $name did not run"
        continue
    fi
    expected=$(eval "cat <<EXPECT_END
$(cat "$expectations/$name")
EXPECT_END")
    actual=$(for log in "${logs[@]}"; do section "$name" "$log"; done)
    if [ "$actual" != "$expected" ]; then
        failed "step $name differs"
        diff <(echo "$expected") <(echo "$actual") >&2 || true
    fi
done
end_checks "the guest's steps"
echo "ci-qemu: every step of the guest printed what is written beside it"
