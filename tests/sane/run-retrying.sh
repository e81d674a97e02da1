#!/bin/sh
# Runs a test program once more when it hangs. SANE's test backend cancels its reading thread
# asynchronously at the end of every frame; now and then that cancel lands inside malloc and the
# backend's own join never returns. That is the backend's fault, not ours: give it a second run.
limit=$1
shift
timeout "$limit" "$@"
status=$?
if [ "$status" -eq 124 ]; then
    echo "$1 hung inside the SANE test backend after ${limit}s; running it once more" >&2
    timeout "$limit" "$@"
    status=$?
fi
exit "$status"
