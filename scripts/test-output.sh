#!/usr/bin/env bash
# Runs one test command with its output going to a file of its own, passed on as it grows.
#
#   test-output.sh COMMAND [ARGS...]   (CTest runs every test that starts Wine programs so)
#
# Wine starts its desktop program for the first program of the prefix that uses a window and
# hands it that program's error output; the desktop program keeps it for as long as any program
# of the prefix shows a window. CTest waits for a test's output to close: with tests side by
# side, a test whose program started the desktop waited for every other test's windows, into
# its time-out. A file held open by the desktop program holds up nobody.
set -u
output=$(mktemp "${TMPDIR:-/tmp}/kn-test-output.XXXXXX")
"$@" >"$output" 2>&1 </dev/null &
command_pid=$!
tail -n +1 -s 0.2 --pid="$command_pid" -f "$output" &
tail_pid=$!
wait "$command_pid"
status=$?
# tail prints what is left once it sees the command gone.
wait "$tail_pid"
rm -f "$output"
exit $status
