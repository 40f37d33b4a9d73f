#!/usr/bin/env bash
# The interruption campaign on a larger package than the suite's: the update is cut by a power
# failure after every unit it writes (SCALE times the suite's images, 8 by default: a 16 KiB
# bootloader, 32 KiB of media and program) and recovered each time, then knupdate is ended at
# ten points of its writes and recovered; prints the figures of both. KN_ARCH=x86 (or
# --arch x86) runs the 32-bit build.
#   scripts/interruption-campaign.sh [--arch x86] [SCALE]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --arch ]; then export KN_ARCH=$2; shift 2; fi
scale=${1:-8}
./scripts/setup.sh
source scripts/wine-env.sh
trap kn_cleanup EXIT

KN_BUILD_TARGETS="update_interruption_campaign knupdate_interruption_test knupdate_bench" kn_build >/dev/null
kn_ensure_display
kn_wine_init
figures=$(mktemp)
trap 'kn_cleanup; rm -f "$figures"' EXIT
status=0
wine "$KN_BUILD/tests/procedure/campaign/update_interruption_campaign.exe" \
  --campaign-scale="$scale" --figures="$(kn_winpath "$figures")" >/dev/null || status=1
wine "$KN_BUILD/tests/tools/knupdate_interruption_test.exe" \
  --knupdate="$(kn_winpath "$KN_BUILD/tools/knupdate/bench/knupdate_bench.exe")" \
  --figures="$(kn_winpath "$figures")" >/dev/null || status=1
cat "$figures"
exit $status
