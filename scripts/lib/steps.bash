# Sourced by the scripts, from the top of the source tree, with $program set:
# a line per step with the time since the script started, and the full
# output of each step kept under build/logs/.

steps_start=$SECONDS

# step TEXT: "run: [1:05] TEXT" on standard error.
step() {
    local elapsed=$((SECONDS - steps_start))
    printf '%s: [%d:%02d] %s\n' "$program" $((elapsed / 60)) $((elapsed % 60)) "$*" >&2
}

# log_file NAME: the path of build/logs/NAME.log, its folder made.
log_file() {
    mkdir -p build/logs
    echo "$PWD/build/logs/$1.log"
}

# logged LOG COMMAND...: runs COMMAND, its output shown as it comes and
# added to LOG; returns COMMAND's status.
logged() {
    local log=$1
    shift
    local status
    set +e
    "$@" 2>&1 | tee -a "$log"
    status=${PIPESTATUS[0]}
    set -e
    return "$status"
}

# quietly LOG COMMAND...: runs COMMAND, its output only added to LOG.
quietly() {
    local log=$1
    shift
    "$@" >>"$log" 2>&1
}

# failed LOG: shows the errors in LOG (the first failed build step with the
# compiler's messages, apt's or CMake's errors, else the end of LOG), where
# the whole of it is, and exits.
failed() {
    local log=$1
    step "failed; the errors:"
    if grep -q '^FAILED: ' "$log"; then
        sed -n '/^FAILED: /,$p' "$log" | grep -Ev '^(\[[0-9]+/[0-9]+ |ninja: build stopped)' |
            head -n 40 >&2
    elif grep -qE '^(E: |CMake Error)' "$log"; then
        grep -E -A 6 '^(E: |CMake Error)' "$log" | head -n 40 >&2
    else
        tail -n 30 "$log" >&2
    fi
    step "the full log: $log"
    exit 1
}
