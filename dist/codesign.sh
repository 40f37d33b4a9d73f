#!/usr/bin/env bash
# Signs files in place with Authenticode (SHA-256, osslsigncode) with the certificate and key of
# the PKCS#12 file KN_CODESIGN_PFX, whose password is KN_CODESIGN_PASSWORD, time-stamped by the
# RFC 3161 server KN_CODESIGN_TIMESTAMP_URL when one is named:
#   codesign.sh FILE...                 each file
#   codesign.sh --unsigned-only FILE... each that carries no signature yet: a maker's signed
#                                       driver installer stays signed by its maker
# Exits 0 without signing when KN_CODESIGN_PFX is not set (the caller says so).
set -euo pipefail
[ -n "${KN_CODESIGN_PFX:-}" ] || exit 0
if [ -z "${KN_CODESIGN_PASSWORD+set}" ]; then
  echo "codesign: KN_CODESIGN_PFX is set, KN_CODESIGN_PASSWORD is not" >&2
  exit 1
fi
[ -f "$KN_CODESIGN_PFX" ] || { echo "codesign: no file $KN_CODESIGN_PFX (KN_CODESIGN_PFX)" >&2; exit 1; }
unsigned_only=""
if [ "${1:-}" = --unsigned-only ]; then unsigned_only=1; shift; fi

# Whether a PE file carries a signature: its certificate table (data directory 4) is not empty.
pe_signed() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
magic = struct.unpack_from("<H", data, pe + 24)[0]
directories = pe + 24 + (96 if magic == 0x10B else 112)
sys.exit(0 if struct.unpack_from("<II", data, directories + 4 * 8)[1] != 0 else 1)
PY
}

timestamp=()
[ -n "${KN_CODESIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$KN_CODESIGN_TIMESTAMP_URL")
for file in "$@"; do
  if [ -n "$unsigned_only" ] && pe_signed "$file"; then
    echo "codesign: $(basename "$file") keeps its maker's signature"
    continue
  fi
  # The password through a pipe, not on a command line that every user of the machine can read.
  osslsigncode sign -pkcs12 "$KN_CODESIGN_PFX" -readpass <(printf '%s' "$KN_CODESIGN_PASSWORD") -h sha256 \
    -n QM_TWBootloader "${timestamp[@]}" -in "$file" -out "$file.signed" >/dev/null ||
    { rm -f "$file.signed"; echo "codesign: signing $file failed" >&2; exit 1; }
  mv -f "$file.signed" "$file"
done
