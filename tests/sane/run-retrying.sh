#!/bin/sh
# Runs a test program again (twice at most) when it hangs. SANE's test backend cancels its reading thread
# asynchronously at the end of every frame; now and then that cancel lands inside malloc and the
# backend's own join never returns. That is the backend's fault, not ours: give it two more runs.
limit=$1
shift
timeout "$limit" "$@"
status=$?
for retry in 1 2; do
    [ "$status" -eq 124 ] || break
    echo "$1 hung inside the SANE test backend after ${limit}s; running it once more" >&2
    timeout "$limit" "$@"
    status=$?
done
exit "$status"
