#!/usr/bin/env bash
# The Windows Installer package of one architecture under Wine's msiexec, silently (/qn), in a
# Wine prefix of the test's own, as IT deploys it to a workstation:
#   - an older version installed with the department's settings (CENTRAL_RECORDS,
#     TRUSTED_KEYS): its files, the Start menu's shortcut, central-records.txt holding the
#     connection string as one line and trusted-keys.txt a copy of the file named; the
#     installed knupdate runs ("help") and reads that connection ("records");
#   - a newer version with CENTRAL_RECORDS only: it replaces that setting, keeps the trusted
#     keys though their file is gone by then; an upgrade that names a TRUSTED_KEYS file that is
#     not there is refused and leaves the installed version as it was;
#   - this build's package without properties: one installed version, the distributable's files
#     byte for byte, the settings and the user's history and outbox kept; the dialog, started
#     through the shortcut, asks to install the DFU driver (no DFU library here);
#   - the older package is refused with a non-zero exit, and changes nothing;
#   - msiexec /x removes every installed file, the settings, the shortcut and the kept copies,
#     and leaves the user's history and outbox.
# Wine's exit codes are Windows' modulo 256 (a refusal, 1603, is 67 here).
#   check-msi.sh x64|x86 VERSION STAGE MSI PROBE
# STAGE: the distributable's folder the package was made from; PROBE: the program that walks
# through the updater's start (UpdaterProbe.cpp).
set -euo pipefail
arch=$1 version=$2 stage=$3 msi=$4 probe=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$PWD/msi-test.XXXXXX")

# A prefix of the test's own: a workstation on which nothing was installed. No menu entries of
# the host's desktop for its shortcuts (winemenubuilder), which would go into the home folder.
export WINEPREFIX="$work/prefix"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
source "$root/scripts/wine-env.sh"
cleanup() {
  # This prefix's server and programs are the test's own.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  kn_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT
kn_ensure_display
kn_wine_init
if [ "$arch" = x86 ] && ! kn_wine_runs_x86; then
  echo "this machine's Wine runs no 32-bit program" >&2
  exit 1
fi

case "$arch" in
  x64) program_files="Program Files" platform=win64 view=/reg:64 ;;
  x86) program_files="Program Files (x86)" platform=win32 view=/reg:32 ;;
esac
installed="$WINEPREFIX/drive_c/$program_files/QM_TWBootloader"
installed_win="C:\\$program_files\\QM_TWBootloader"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Firmware updater.lnk"
user_data=$(wine winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')" 2>/dev/null)/QM_TWBootloader

status=0
step() { echo "== $*"; }
ok() { echo "   ok: $*"; }
fail() { echo "   FAIL: $*" >&2; status=1; }
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }

# msiexec ARGS... silently, with a log; echoes the exit code.
last_log="$work/last-msiexec.log"
msiexec() {
  local rc=0
  rm -f "$last_log"
  wine msiexec "$@" /qn /l*v "$(kn_winpath "$last_log")" >/dev/null 2>&1 || rc=$?
  echo "$rc"
}
products() { wine uninstaller --list 2>/dev/null | tr -d '\r' | grep '|||QM_TWBootloader ' || true; }
# The installed files are exactly the folder's (the settings files aside), byte for byte.
installed_as() {
  local file
  [ "$(cd "$1" && find . -type f | sort)" = "$(cd "$installed" && find . -type f ! -name central-records.txt ! -name trusted-keys.txt | sort)" ] ||
    return 1
  for file in $(cd "$1" && find . -type f); do cmp -s "$1/$file" "$installed/$file" || return 1; done
}
central_records_is() { printf '%s\r\n' "$1" | cmp -s - "$installed/central-records.txt"; }
knupdate() { wine "$installed_win\\knupdate.exe" "$@" 2>&1 | tr -d '\r'; }

# Two older versions of this build's files, each with a README of its own.
older_package() {
  mkdir -p "$work/$1"
  cp -r "$stage" "$work/$1/stage"
  printf 'version %s\r\n' "$1" >>"$work/$1/stage/README.txt"
  env -u KN_CODESIGN_PFX bash "$root/dist/make-msi.sh" "$arch" "$1" "$work/$1/stage" "$work/$1/package.msi" >/dev/null
}
older_package 0.0.0.1
older_package 0.0.0.2

# The department's settings: a connection string with the characters ODBC values may hold
# (not '"', which Wine's msiexec cannot take on its command line; Windows' can), a keys file
# in a folder with blanks.
records_1='Driver={KN Test Driver};Server=db one;Database=service;Uid=updater;Pwd={p'"'"'&|<>^[x] =y;%TEMP%};'
records_2='DSN=FirmwareRecords;Trusted_Connection=yes;'
mkdir -p "$work/department keys"
keys="$work/department keys/trusted-keys.txt"
printf '# makers we trust\r\nkn-ecdsa-p256 %s Test Maker\r\n' "$(head -c 64 /dev/urandom | base64 -w0)" >"$keys"
cp "$keys" "$work/keys-given.txt"

step "an older version, with the department's settings"
rc=$(msiexec /i "$(kn_winpath "$work/0.0.0.1/package.msi")" "CENTRAL_RECORDS=$records_1" "TRUSTED_KEYS=$(kn_winpath "$keys")")
check "installs (exit $rc)" '[ "$rc" = 0 ]'
check "its files in $program_files" 'installed_as "$work/0.0.0.1/stage"'
check "the Start menu's shortcut \"Firmware updater\"" '[ -f "$shortcut" ]'
check "central-records.txt holds the connection string as one line" 'central_records_is "$records_1"'
check "trusted-keys.txt is a copy of the file named" 'cmp -s "$keys" "$installed/trusted-keys.txt"'
# (Wine's reg prints its "unable to find" on the standard output)
kept_copies() {
  local copies
  copies=$(wine reg query "HKLM\\SOFTWARE\\QM_TWBootloader\\Install settings" $view 2>/dev/null) && tr -d '\r' <<<"$copies"
}
check "copies of both kept in the machine's registry" \
  'grep -q "CentralRecords.*REG_SZ" <<<"$(kept_copies)" && grep -q "TrustedKeys.*REG_BINARY" <<<"$(kept_copies)"'
help=$(knupdate help) && rc=0 || rc=$?
check "the installed knupdate help runs (exit $rc)" '[ "$rc" = 0 ] && grep -q "knupdate records" <<<"$help"'
records=$(knupdate records)
check "the installed knupdate reads the connection: $records" '[ "$records" = "0 records wait for the central database." ]'

# The user's own files, which no installation touches.
mkdir -p "$user_data"
printf 'started_utc,device\r\n2025-01-02 03:04:05,Device 0: TW 3xx\r\n' >"$user_data/history.csv"
printf 'record_id\r\n{kept}\r\n' >"$user_data/outbox.csv"
cp "$user_data/history.csv" "$work/history.csv" && cp "$user_data/outbox.csv" "$work/outbox.csv"
user_data_kept() { cmp -s "$work/history.csv" "$user_data/history.csv" && cmp -s "$work/outbox.csv" "$user_data/outbox.csv"; }

step "a newer version with CENTRAL_RECORDS only"
rc=$(msiexec /i "$(kn_winpath "$work/0.0.0.2/package.msi")" "CENTRAL_RECORDS=$records_2")
check "upgrades (exit $rc)" '[ "$rc" = 0 ]'
check "one installed version: $(products)" '[ "$(products | wc -l)" = 1 ] && grep -q "QM_TWBootloader 0.0.0.2 " <<<"$(products)"'
check "its files" 'installed_as "$work/0.0.0.2/stage"'
check "the new connection string" 'central_records_is "$records_2"'
check "the trusted keys kept" 'cmp -s "$work/keys-given.txt" "$installed/trusted-keys.txt"'
rm "$keys"

step "this build's package, naming a TRUSTED_KEYS file that is not there"
rc=$(msiexec /i "$(kn_winpath "$msi")" "TRUSTED_KEYS=$(kn_winpath "$keys")")
check "is refused (exit $rc)" '[ "$rc" != 0 ]'
check "the installed version stays as it was" \
  'grep -q "QM_TWBootloader 0.0.0.2 " <<<"$(products)" && installed_as "$work/0.0.0.2/stage" && central_records_is "$records_2" && cmp -s "$work/keys-given.txt" "$installed/trusted-keys.txt"'

step "this build's package, without properties"
rc=$(msiexec /i "$(kn_winpath "$msi")")
check "upgrades (exit $rc)" '[ "$rc" = 0 ]'
check "one installed version: $(products)" '[ "$(products | wc -l)" = 1 ] && grep -q "QM_TWBootloader $version " <<<"$(products)"'
check "the distributable's files, byte for byte" 'installed_as "$stage"'
check "the settings kept" 'central_records_is "$records_2" && cmp -s "$work/keys-given.txt" "$installed/trusted-keys.txt"'
check "the user's history and outbox intact" user_data_kept
check "the shortcut" '[ -f "$shortcut" ]'

step "the installed dialog, started through the shortcut, without a DFU library"
wine start /unix "$shortcut" >/dev/null 2>&1 &
starter=$!
if wine "$probe"; then ok "it asks to install the DFU driver, then opens"; else fail "the dialog's start"; fi
wait "$starter" || true

step "the older package"
rc=$(msiexec /i "$(kn_winpath "$work/0.0.0.2/package.msi")")
check "is refused (exit $rc; 1603 on Windows)" '[ "$rc" != 0 ]'
check "this version stays installed, as it was" \
  '[ "$(products | wc -l)" = 1 ] && grep -q "QM_TWBootloader $version " <<<"$(products)" && installed_as "$stage" && central_records_is "$records_2"'

step "msiexec /x"
rc=$(msiexec /x "$(kn_winpath "$msi")")
check "removes it (exit $rc)" '[ "$rc" = 0 ]'
check "no installed version" '[ -z "$(products)" ]'
check "every installed file, the settings too, and the folder gone" '[ ! -e "$installed" ]'
check "the shortcut gone" '[ ! -e "$shortcut" ]'
check "the kept copies of the settings gone" '[ -z "$(kept_copies)" ] && ! wine reg query "HKLM\\SOFTWARE\\QM_TWBootloader" $view >/dev/null 2>&1'
check "the user's history and outbox stay" user_data_kept

if [ "$status" != 0 ]; then
  echo "-- the last msiexec's log, its end:"
  iconv -f UTF-16LE -t UTF-8 "$last_log" 2>/dev/null | tr -d '\r' | tail -n 40 || tail -n 40 "$last_log"
fi
exit $status
