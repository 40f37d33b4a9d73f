#!/usr/bin/env bash
# A program that shows a window lets go of its output when it ends, though another program keeps
# a window open beside it. CTest waits for a test's output to close: Wine's desktop program,
# started for the first window, takes that program's error output with it, and a test whose
# program started the desktop would wait for every other test's windows to close.
set -euo pipefail
: "${WINEPREFIX:?the test run's prefix}"
: "${DISPLAY:?the test run's display}"
work=$(mktemp -d)
first="" other=""
# Only what this test started ends with it.
trap 'kill $first $other 2>/dev/null || true; rm -rf "$work"' EXIT

window_count() { { xdotool search --onlyvisible --name Notepad 2>/dev/null || true; } | wc -l; }
await_windows() {
  local _
  for _ in $(seq 1 600); do
    [ "$(window_count)" -ge "$1" ] && return 0
    sleep 0.2
  done
  echo "notepad did not show its window" >&2
  exit 1
}
before=$(window_count)

# The first program's output goes to a pipe, as a test's goes to CTest.
{ wine notepad.exe 2>&1 & echo $! >"$work/first"; } | { cat >/dev/null; touch "$work/let-go"; } &
await_windows $((before + 1))
first=$(cat "$work/first")
wine notepad.exe </dev/null >/dev/null 2>&1 &
other=$!
await_windows $((before + 2))

kill "$first"
for _ in $(seq 1 100); do
  [ -e "$work/let-go" ] && break
  sleep 0.1
done
kill -0 "$other" 2>/dev/null || { echo "the other program ended too" >&2; exit 1; }
[ -e "$work/let-go" ] || { echo "the ended program's output is still held open" >&2; exit 1; }
echo "the ended program's output was let go while another window stayed open"
