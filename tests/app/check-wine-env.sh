#!/usr/bin/env bash
# The scripts' Wine set-up in a caller's own prefix, while another program of the caller runs
# there: the set-up must neither wait for that program nor stop it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?the caller's prefix}"
: "${DISPLAY:?a display for the caller's program}"

wine notepad.exe >/dev/null 2>&1 &
other=$!
# Only the program this test started ends with it: others run in the prefix beside it.
trap 'kill "$other" 2>/dev/null || true' EXIT
# Running once its window is there.
for _ in $(seq 1 600); do
  xdotool search --name Notepad >/dev/null 2>&1 && break
  kill -0 "$other" 2>/dev/null || break
  sleep 0.2
done
xdotool search --name Notepad >/dev/null 2>&1 || { echo "the caller's program did not start" >&2; exit 1; }

if ! timeout 60 bash -c "source '$root/scripts/wine-env.sh' && kn_wine_init"; then
  echo "the set-up waited for the caller's program" >&2
  exit 1
fi
bash -c "source '$root/scripts/wine-env.sh' && kn_cleanup"
sleep 2  # time in which a clean-up that stopped it would have done so
kill -0 "$other" 2>/dev/null || { echo "the clean-up stopped the caller's program" >&2; exit 1; }
echo "the set-up neither waited for nor stopped the caller's program"
