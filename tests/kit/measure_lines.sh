# What the scripts that measure an emulator's capture of the card kit's programme
# (tests/dos/cardkit.sh, scripts/qemu/check-cardkit.sh) ask of 'ultracard measure''s report.
# Sourced; each function answers by its status and leaves the reporting to the caller.

# line_like REPORT PATTERN: some line of REPORT is matched whole by the glob PATTERN.
line_like() {
    local line
    while IFS= read -r line; do
        # shellcheck disable=SC2053  # the expected line is a pattern
        [[ $line == $2 ]] && return 0
    done <"$1"
    return 1
}

# figures_hold REPORT SED CONDITION: the sed expression (run with -n) prints the figures from
# exactly one line of REPORT, and they meet the awk CONDITION ($1, $2, ... the figures). The
# figures are left in $figures for the caller's message.
figures_hold() {
    figures=$(sed -n "$2" "$1")
    # Every line read: an exit in the main rule would stop at the first, and NR would say one.
    [ -n "$figures" ] && awk "{ ok = NR == 1 && ($3) } END { exit !(ok && NR == 1) }" <<<"$figures"
}
