#!/usr/bin/env bash
# A test whose program shows a window lets go of CTest's output when the program ends, though
# another program keeps a window open beside it: Wine's desktop program, started for the first
# window, takes that program's error output with it, and scripts/test-output.sh, which every
# test that starts Wine programs runs under, keeps that from being CTest's.
set -euo pipefail
: "${WINEPREFIX:?the test run's prefix}"
: "${DISPLAY:?the test run's display}"
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
first="" other=""
# Only what this test started ends with it.
trap 'kill $first $other 2>/dev/null || true; rm -rf "$work"' EXIT

notepads() { { xdotool search --onlyvisible --name Notepad 2>/dev/null || true; } | sort; }
await_notepads() {
  local _
  for _ in $(seq 1 600); do
    [ "$(notepads | wc -l)" -ge "$1" ] && return 0
    sleep 0.2
  done
  echo "notepad did not show its window" >&2
  exit 1
}
before=$(notepads)

# The first program's output goes to a pipe, as a test's goes to CTest.
{ bash "$root/scripts/test-output.sh" wine notepad.exe; } 2>&1 | { cat >/dev/null; touch "$work/let-go"; } &
await_notepads $(($(wc -w <<<"$before") + 1))
first_window=$(comm -13 <(echo "$before") <(notepads) | head -n 1)
first=$(xdotool getwindowpid "$first_window")
wine notepad.exe </dev/null >/dev/null 2>&1 &
other=$!
await_notepads $(($(wc -w <<<"$before") + 2))

kill "$first"
for _ in $(seq 1 600); do
  [ -e "$work/let-go" ] && break
  sleep 0.1
done
kill -0 "$other" 2>/dev/null || { echo "the other program ended too" >&2; exit 1; }
[ -e "$work/let-go" ] || { echo "the ended program's output is still held open" >&2; exit 1; }
echo "the ended program's output was let go while another window stayed open"
