#!/usr/bin/env bash
# The bash completion as an interactive shell runs it: bash-completion's
# helpers, then the completion file, then a completion function called on
# a command line (the cursor at its end).
#   completion_test.sh COMPLETION_FILE TARVIX_INFO TARVIX_REPLAY
# Run from the source tree (it completes names below tests/dumps/).
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
# Completion options mean nothing outside a completion in progress.
compopt() { :; }
info=$2
replay=$3

failures=0
# expect "COMMAND LINE" "REPLIES": the completions, sorted, space-separated.
expect() {
    local line=$1 wanted=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]##*/}" | sed -E 's/.*-F ([^ ]+) .*/\1/')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$line' completes to '$got', not '$wanted'"
        failures=$((failures + 1))
    fi
}

expect "$info --no-c" "--no-clock"
expect "$info --js" "--json"
expect "$info --has sse4" "sse4_1 sse4_2 sse4a"
expect "$info --has popcnt,sse4_" "popcnt,sse4_1 popcnt,sse4_2"
expect "$info --has=cyrix" "cyrix_arr"
expect "$info --baseline --compiler c" "clang"
expect "$info --baseline --compiler-v" "--compiler-version"
expect "$info --load tests/dumps/aida64_r" "tests/dumps/aida64_ryzen9_5900x_vermeer.txt"
expect "$info --load tests/dumps/aida64_ryzen9_5900x_vermeer.txt tests/dumps/x86" \
    "tests/dumps/x86info_k6_3_sharptooth.txt"
expect "$info --save=tests/dumps/sde" "tests/dumps/sde_core_i7_8700k_coffeelake.txt"
expect "$info --list-names --js" "--json"
expect "$replay --m" "--mhz"
expect "$replay --q" "--quiet"
expect "$replay tests/processors/cyrix_6" "tests/processors/cyrix_6x86.txt"
expect "$replay tests/processors/cyrix_6x86.txt --mhz " ""
expect "$replay tests/processors/cyrix_6x86.txt -- $info --no-c" "--no-clock"

[[ $failures -eq 0 ]] && echo "every completion as expected"
[[ $failures -eq 0 ]]
