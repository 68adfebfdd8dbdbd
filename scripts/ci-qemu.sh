#!/usr/bin/env bash
# The real-card edition on QEMU's emulation of the card. Builds the programs static (as installed,
# and a test build whose bus answers the read-back of registers 0x43/0x44 that QEMU's card lacks),
# boots a small Linux guest headless with the card at 240 (and once more with a locked-down
# kernel), and checks what each step of the guest prints against the output written beside it in
# tests/qemu/guest-init.sh: the card library below the card search, the programs through the
# launcher (outputs compared with the same programs on the emulated card), the privileges, the
# lock, the launcher through Debian's sudo and doas; then finds each played sound in QEMU's audio
# capture by its own tones. A third boot runs the card kit's memory test and programme on a fresh
# card, and its capture is measured with `ultracard measure`. Needs Debian's apt for the kernel,
# sudo and opendoas (downloaded and unpacked, never installed). Fails loudly when it cannot run;
# it never passes without having booted.
#
# The guest and each check are scripts of their own in scripts/qemu/, over one helper (lib.sh):
# a check can be run again alone on the last boot's logs and captures.
set -euo pipefail
here=$(cd "$(dirname "$0")/qemu" && pwd)
bash "$here/guest.sh"
failed=()
for check in steps tone 16bit cardkit; do
    bash "$here/check-$check.sh" || failed+=("$check")
done
if ((${#failed[@]})); then
    echo "ci-qemu: failed: ${failed[*]} (scripts/qemu/check-NAME.sh)" >&2
    exit 1
fi
echo "ci-qemu: all checks passed"
