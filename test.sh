#!/usr/bin/env bash
# Installs what is missing, builds both architectures and runs the tests under Wine (windows
# under Xvfb): the whole suite of the x64 build, then the x86 build's suite, which runs what can
# differ between the architectures (under qemu's i386 emulation where the system's Wine has no
# 32-bit half) or, where Wine cannot run 32-bit programs at all, only its checks that run none.
#
#   ./test.sh                 everything
#   ./test.sh -R NAME         the tests whose name matches NAME, in both trees (any CTest
#                             arguments go to both CTest runs)
#
# Tests run side by side (KN_TEST_JOBS at a time, 3 by default); those that share something
# real say so in their CMake files (RESOURCE_LOCK, RUN_SERIAL). Prints the time of each step and,
# at the end, the ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
source scripts/wine-env.sh
trap kn_cleanup EXIT

jobs=${KN_TEST_JOBS:-3}

# The time of each step, for the log.
step_start=$SECONDS
step_done() { echo "== $1: $((SECONDS - step_start)) s"; step_start=$SECONDS; }

# Both trees first: each tree's tests take a library of the other architecture from the other.
kn_set_arch x64
kn_build
step_done "x64 built"
kn_set_arch x86
kn_build
step_done "x86 built"
kn_ensure_display
kn_wine_init
kn_wine_keep_server

# The interruption campaign's figures, which its tests add to a file of each tree.
campaign_figures() {
  local figures
  figures="$(kn_build_dir "$1")/interruption-campaign.txt"
  if [ "${2:-}" = clear ]; then rm -f "$figures"; return; fi
  [ -f "$figures" ] && { echo "== $1: the interruption campaign"; cat "$figures"; }
  return 0
}

# One tree's tests, with CTest's lines kept for the list of the slowest; 0 when all passed.
run_suite() {
  local arch=$1 log
  shift
  log="$(kn_build_dir "$arch")/test-run.log"
  campaign_figures "$arch" clear
  local status=0
  # pipefail: the pipe fails when CTest does.
  ctest --test-dir "$(kn_build_dir "$arch")" -j "$jobs" --output-on-failure "$@" 2>&1 | tee "$log" || status=1
  campaign_figures "$arch"
  return $status
}

status=0
echo "== x64: the whole suite"
run_suite x64 "$@" || status=1
step_done "x64 tested"
if kn_wine_runs_x86; then
  emulated=""
  kn_wine32_emulated && emulated=" (under qemu's i386 emulation)"
  echo "== x86$emulated: what can differ between the architectures, but the other README commands"
  run_suite x86 -LE commands "$@" || status=1
else
  echo "== x86: this machine's Wine cannot run 32-bit programs (neither a 32-bit half of its own"
  echo "   nor the emulated one runs); only the checks of the x86 build that run none"
  run_suite x86 -L static "$@" || status=1
fi
step_done "x86 tested"

echo "== the ten slowest tests"
for arch in x64 x86; do
  log="$(kn_build_dir "$arch")/test-run.log"
  [ -f "$log" ] || continue
  sed -n -E "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 $arch \1/p" "$log"
done | sort -rn | head -n 10 | awk '{ printf "%8.1f s  %s %s\n", $1, $2, $3 }'
exit $status
