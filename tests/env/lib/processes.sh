# shellcheck shell=bash
# The processes of a test environment, for the scripts under tests/env and
# tests/*/env to source (bash):
#
#   die MESSAGE            says "NAME: MESSAGE" and exits 1
#   alive PID              running, and not a zombie waiting for its parent
#   stop PID               TERM, up to 5 s; then KILL, up to 2 s
#   start_logged LOG COMMAND...
#                          COMMAND in the background, its output appended to
#                          LOG; its process id in $started_pid
#   wait_until SECONDS PID PREDICATE [ARG...]
#                          polls PREDICATE until it holds (0), or PID (if not
#                          empty) has ended or SECONDS have passed (1)
#   show_log FILE          the last lines of FILE, if any
#   on_cleanup FUNCTION    FUNCTION runs when the script ends, however it ends
#                          short of SIGKILL: normally, by `die`, or by INT,
#                          TERM or HUP; the latest registered runs first,
#                          and $env_status holds the status the script ends with
#   run_command COMMAND... runs COMMAND and returns its status; see below
#   run_bare_when_listing COMMAND...
#                          runs COMMAND as it is, without the environment,
#                          when it only lists a test program's cases
#
# run_command runs COMMAND in a session of its own, so that it and what it
# starts can be told apart from the environment. With VARELO_ENV_TIMEOUT=N
# (ctest sets it somewhat below its own time-out), a COMMAND still running
# after N seconds is reported as timed out and stopped, and the status is
# 124. However COMMAND ends early - timed out, or the script is signalled -
# it is stopped with everything it started: TERM to COMMAND, which may be a
# wrapper that has cleaning up of its own to do, up to 10 s; then TERM and
# KILL to whatever else of its session or its descendants is left.
#
# The name in messages is the script's, or $env_name if set before sourcing.

env_name=${env_name:-$(basename "$0")}
env_cleanups=()
env_command_pid=
env_command_family=
env_watchdog_pid=
env_status=
started_pid=

die() {
    echo "$env_name: $*" >&2
    exit 1
}

alive() {
    local stat
    [ -n "$1" ] || return 1
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    # The state follows the command name, which may hold spaces and ")".
    stat=${stat##*) }
    case ${stat%% *} in
        Z | X | '') return 1 ;;
    esac
}

# Polls until none of the processes is alive; 1 after SECONDS.
env_wait_gone() {
    local seconds=$1 pid i
    shift
    for ((i = 0; i <= seconds * 20; i++)); do
        for pid in "$@"; do
            if alive "$pid"; then
                sleep 0.05
                continue 2
            fi
        done
        return 0
    done
    return 1
}

stop() {
    local pid=$1
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    env_wait_gone 5 "$pid" && return 0
    echo "$env_name: process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) ignored TERM; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    env_wait_gone 2 "$pid"
}

start_logged() {
    local log=$1
    shift
    "$@" </dev/null >>"$log" 2>&1 &
    started_pid=$!
}

wait_until() {
    local seconds=$1 pid=$2 i
    shift 2
    for ((i = 0; i < seconds * 20; i++)); do
        "$@" && return 0
        [ -z "$pid" ] || alive "$pid" || break
        sleep 0.05
    done
    "$@"
}

show_log() {
    [ -s "$1" ] || return 0
    echo "$env_name: last lines of $(basename "$1"):" >&2
    tail -n 20 "$1" | sed 's/^/    /' >&2
}

on_cleanup() {
    env_cleanups=("$1" "${env_cleanups[@]}")
}

# The process ids of session SID and of the descendants of PID, as they are
# now: once PID has ended, its children belong to whoever reaps orphans.
env_family() {
    ps -e -o pid=,ppid=,sid= | awk -v root="$1" '
        { parent[$1] = $2; if ($3 == root) family[$1] = 1 }
        END {
            family[root] = 1
            do {
                grew = 0
                for (pid in parent) {
                    if (!(pid in family) && (parent[pid] in family)) { family[pid] = 1; grew = 1 }
                }
            } while (grew)
            for (pid in family) print pid
        }'
}

env_stop_command() {
    local pid=$env_command_pid family
    [ -n "$pid" ] || return 0
    env_command_pid=
    family=$(env_family "$pid")
    env_command_family="$env_command_family $family"
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        env_wait_gone 10 "$pid" || echo "$env_name: the command did not end within 10 s of TERM" >&2
    fi
    env_sweep
}

# Whatever is left of the command's family: TERM, then KILL.
env_sweep() {
    local pid left=()
    for pid in $env_command_family $(env_family "${env_command_family%% *}"); do
        [ "$pid" != "$$" ] && alive "$pid" && left+=("$pid")
    done
    [ ${#left[@]} -gt 0 ] || return 0
    kill -TERM "${left[@]}" 2>/dev/null || true
    env_wait_gone 3 "${left[@]}" && return 0
    kill -KILL "${left[@]}" 2>/dev/null || true
    env_wait_gone 2 "${left[@]}" || echo "$env_name: processes ${left[*]} outlived KILL" >&2
}

run_command() {
    local limit=${VARELO_ENV_TIMEOUT:-} status=0 finished=
    case "$limit" in
        '' | *[!0-9]*) limit= ;;
    esac
    # setsid runs in place (a job of a shell without job control leads no
    # process group); the explicit redirection keeps standard input, which a
    # background job would otherwise lose.
    setsid "$@" <&0 &
    env_command_pid=$!
    env_command_family=$env_command_pid
    if [ -z "$limit" ]; then
        wait "$env_command_pid" || status=$?
        env_command_pid=
        return "$status"
    fi
    sleep "$limit" &
    env_watchdog_pid=$!
    # A signal to this script ends the wait at once (its trap then runs the
    # cleanup), where waiting for a foreground command would not.
    wait -n -p finished "$env_command_pid" "$env_watchdog_pid" || status=$?
    if [ "$finished" = "$env_watchdog_pid" ]; then
        env_watchdog_pid=
        echo "$env_name: TIMED OUT after $limit s (VARELO_ENV_TIMEOUT): stopping the command: $*" >&2
        env_stop_command
        return 124
    fi
    kill "$env_watchdog_pid" 2>/dev/null || true
    wait "$env_watchdog_pid" 2>/dev/null || true
    env_watchdog_pid=
    env_command_pid=
    # What the command left behind in its session goes too.
    env_sweep
    return "$status"
}

run_bare_when_listing() {
    local arg
    for arg in "$@"; do
        [ "$arg" = --gtest_list_tests ] && exec "$@"
    done
    return 0
}

env_exit() {
    env_status=$?
    local cleanup
    trap - EXIT
    # Cleaning up goes to its end: a second signal does not cut it short.
    trap '' INT TERM HUP
    env_stop_command
    if [ -n "$env_watchdog_pid" ]; then
        kill "$env_watchdog_pid" 2>/dev/null || true
    fi
    for cleanup in "${env_cleanups[@]}"; do
        "$cleanup" || true
    done
    exit "$env_status"
}
trap env_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
