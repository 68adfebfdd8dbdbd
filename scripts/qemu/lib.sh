# What the scripts of the test on QEMU's card share (sourced by scripts/ci-qemu.sh and by each
# of them): where the builds, the test data and the guest's logs and captures lie, and how a
# script stops or notes a failed check. Each check runs alone too, on the last boot's results:
#
#   bash scripts/qemu/guest.sh          # builds, makes the guest and boots it (twice)
#   bash scripts/qemu/check-steps.sh    # each step's output against the one beside it
#   bash scripts/qemu/check-tone.sh     # the tone in the capture: its pitch and length
#   bash scripts/qemu/check-16bit.sh    # the 16-bit files' sines in the capture
#   bash scripts/qemu/check-cardkit.sh  # the card kit's programme measured in its capture
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${ULTRA_QEMU_WORK:-$root/build-qemu}
plain=$work/plain  # the programs as installed, static
latch=$work/latch  # the test build whose bus answers the read-back of registers 0x43/0x44
data=$work/data    # the sound files the guest plays
# The guest's console, one log for each boot (the second locked down, the third the card kit's);
# each boot's capture lies beside its log (guest.wav).
logs=("$work/guest.log" "$work/guest-lockdown.log" "$work/guest-cardkit.log")
# The rate the voice file's tone is recorded at: its time constant is 166, so it plays at its
# own pitch.
tone_rate=11111
# The programs of programs/list, one a line, in its order.
program_names() { sed -n 's/^\([a-z][a-z0-9_]*\)[ \t].*/\1/p' "$root/programs/list"; }
mkdir -p "$work"

# Stops the script: it cannot go on.
fail() {
    echo "ci-qemu: $*" >&2
    exit 1
}
# Notes a failed check; the script goes on with the next one and ends with end_checks.
failures=0
failed() {
    echo "ci-qemu: $*" >&2
    failures=$((failures + 1))
}
end_checks() {  # what
    ((failures == 0)) || fail "$1: $failures check(s) failed; the guest's log is $work/guest.log"
}
