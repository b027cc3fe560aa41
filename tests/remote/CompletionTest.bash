#!/usr/bin/env bash
# varelo-remote's bash completion as bash runs it: what it offers for a
# command line, with the paired hosts of a fixture file (names with a space,
# with shell syntax and quotes, and with a control character).
#   CompletionTest.bash COMPLETION_SCRIPT HOSTS_JSON
set -u
completion=$(realpath "$1")
fixture=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/varelo-remote" "$work/cwd"
cp "$fixture" "$work/config/varelo-remote/hosts.json"
cd "$work/cwd"
export XDG_CONFIG_HOME=$work/config

# shellcheck source=/dev/null
. "$completion"
complete -p varelo-remote >/dev/null || { echo "the completion is not registered"; exit 1; }

failures=0
# expect 'REPLY|REPLY...' WORD...: completing the last WORD of the command
# line offers these replies, in any order.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _varelo_remote varelo-remote "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
    wanted=$(tr '|' '\n' <<<"$wanted" | sort | paste -sd '|')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: ${COMP_WORDS[*]}"
        echo "  wanted: $wanted"
        echo "  got:    $got"
        ((failures++))
    fi
}

# Commands, and options before them.
expect 'setapp' varelo-remote se
expect 'setapp|start|start-current|status' varelo-remote s
expect 'next' varelo-remote --host Studio -v n
expect '--help|--host|--verbose|--version' varelo-remote -
expect 'goto' varelo-remote help go
expect '--timeout' varelo-remote discover --t
expect '' varelo-remote next ne

# The words operands take.
expect 'keynote|powerPoint|googleSlides|pdf|impress|other|auto' varelo-remote setapp ''
expect 'googleSlides' varelo-remote --host Studio setapp g
expect 'powerPoint|pdf' varelo-remote setapp p
expect '' varelo-remote setapp pdf ''
expect 'black|white|none' varelo-remote blank ''
expect 'spotlight' varelo-remote pointer s
expect 'green' varelo-remote pointer laser 0.5 0.5 --color g

# The paired hosts, quoted for the shell.
expect 'Stage\ PC|Studio' varelo-remote --host St
expect 'Stage\ PC' varelo-remote --host 'Stage\ '
expect 'Stage\ PC' varelo-remote --host = Stag
expect 'Stage PC' varelo-remote --host '"Stage'
expect "$(printf '%q' '$(touch pwned) "Hall" `touch pwned` \ *')" varelo-remote next --host '$'
expect 'Stage\ PC|Studio' varelo-remote pair S
expect '' varelo-remote --host Lab
expect '' varelo-remote discover --host St
if compgen -G "$work/cwd/*" >/dev/null || [[ -e $work/pwned ]]; then
    echo "FAIL: a host name was run as a command"
    ((failures++))
fi

# No file of paired hosts: nothing to offer, and nothing said.
XDG_CONFIG_HOME=$work/none
expect '' varelo-remote --host S 2>"$work/errors"
if [[ -s $work/errors ]]; then
    echo "FAIL: without a hosts file: $(cat "$work/errors")"
    ((failures++))
fi

((failures == 0)) && echo "all cases passed"
exit $((failures > 0))
