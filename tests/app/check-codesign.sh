#!/usr/bin/env bash
# The distributables of one architecture made signed, from this tree's programs, into a folder
# of the test's own: with a code-signing certificate of a test CA made here (openssl), every
# program and DLL shipped and the Windows Installer package verify (osslsigncode) against that
# CA, a driver installer its maker signed keeps the maker's signature, a file of the maker's
# driver folder is in the zip and the package byte for byte, and one changed byte makes a file
# fail its verification. Without a certificate the same script says once that it is unsigned;
# a certificate without its password is refused. Runs no Windows program.
#   check-codesign.sh ARCH VERSION DPINST DLL UPDATER KNUPDATE KNPACK README README-IT
# DPINST, DLL: a program and a DLL of the architecture that stand in for the maker's driver
# installer and a DLL of its driver package; then the programs as built and the READMEs.
set -euo pipefail
arch=$1 version=$2 dpinst=$3 dll=$4
shift 4
programs=("$@")
dist=$(cd "$(dirname "$0")/../../dist" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# A CA, our code-signing certificate and a maker's, each with its key.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 -subj "/CN=KN Test Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >leaf.ext
for who in ours maker; do
  openssl req -newkey rsa:2048 -nodes -keyout "$who.key" -out "$who.csr" -subj "/CN=KN Test Signer $who" 2>/dev/null
  openssl x509 -req -in "$who.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -out "$who.crt" -days 30 -sha256 \
    -extfile leaf.ext 2>/dev/null
done
password='a pass phrase with "quotes" and $dollars'
openssl pkcs12 -export -out ours.p12 -inkey ours.key -in ours.crt -certfile ca.crt -passout "pass:$password"
openssl pkcs12 -export -out maker.p12 -inkey maker.key -in maker.crt -certfile ca.crt -passout pass:maker

# The maker's driver folder: an installer it signed, one it did not, a DLL, a driver's text.
mkdir -p drivers/DFU_Driver drivers/KNCDCDriver
osslsigncode sign -pkcs12 maker.p12 -pass maker -h sha256 -in "$dpinst" -out "drivers/DPInst_x64.exe" >/dev/null
cp "$dpinst" drivers/DPInst_x86.exe
cp "$dll" drivers/KNCDCDriver/kncoinst.dll
printf '[Version]\r\nSignature="$Windows NT$"\r\n' >drivers/DFU_Driver/dfu.inf

case "$arch" in x64) platform=win64 ;; *) platform=win32 ;; esac
name="QM_TWBootloader-$version-$platform"
KN_CODESIGN_PFX="$work/ours.p12" KN_CODESIGN_PASSWORD="$password" KN_CODESIGN_TIMESTAMP_URL="" \
  bash "$dist/make-dist.sh" "$arch" "$version" "$work/signed" "$work/drivers" "${programs[@]}" >signed.log 2>&1 ||
  { cat signed.log; echo "the signed build failed" >&2; exit 1; }

signer() {
  osslsigncode verify -CAfile ca.crt -in "$1" 2>&1 | sed -n 's/.*Subject: .*CN *= *\(KN Test Signer [a-z]*\).*/\1/p' | head -n 1
}
verifies() { osslsigncode verify -CAfile ca.crt -in "$1" >/dev/null 2>&1; }

mapfile -t shipped < <(cd signed/stage && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
[ ${#shipped[@]} = 6 ] || fail "shipped programs and DLLs: ${shipped[*]}"
for file in "${shipped[@]}" "../$name.msi"; do
  expected="KN Test Signer ours"
  [ "$file" = ./qmdriver/DPInst_x64.exe ] && expected="KN Test Signer maker"
  verifies "signed/stage/$file" || fail "$file does not verify"
  [ "$(signer "signed/stage/$file")" = "$expected" ] || fail "$file is signed by '$(signer "signed/stage/$file")', not $expected"
done
echo "every program and DLL shipped and the package verify; the maker's installer keeps the maker's signature"

# The zip and the package carry the signed files, the maker's folder too.
mkdir unzipped extracted
unzip -q "signed/$name.zip" -d unzipped
msiextract -C extracted "signed/$name.msi" >/dev/null
installed=$(dirname "$(find extracted -name QM_TWBootloader.exe)")  # where the package installs
for file in $(cd signed/stage && find . -type f | sort); do
  cmp -s "signed/stage/$file" "unzipped/$file" || fail "the zip's $file is not the signed one"
  cmp -s "signed/stage/$file" "$installed/$file" || fail "the package's $file is not the signed one"
done
[ "$(cd signed/stage && find . -type f | wc -l)" = "$(cd "$installed" && find . -type f | wc -l)" ] ||
  fail "the package holds other files than the distributable"
cmp -s drivers/DFU_Driver/dfu.inf signed/stage/qmdriver/DFU_Driver/dfu.inf || fail "the driver folder is not shipped as it is"

# One changed byte: in a program's code, and in the package's cabinet of files.
flip() {
  python3 - "$@" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = int(sys.argv[2]) if sys.argv[2].isdigit() else data.find(sys.argv[2].encode()) + 200
data[at] ^= 0x01
open(sys.argv[3], "wb").write(data)
PY
}
flip signed/stage/knupdate.exe 2048 changed.exe
flip "signed/$name.msi" MSCF changed.msi
verifies changed.exe && fail "knupdate.exe with one byte changed still verifies"
verifies changed.msi && fail "the package with one byte changed in its cabinet still verifies"
echo "a changed byte fails the verification"

# Unsigned: said once, nothing signed. A certificate without its password is refused.
env -u KN_CODESIGN_PFX -u KN_CODESIGN_PASSWORD bash "$dist/make-dist.sh" "$arch" "$version" "$work/unsigned" "" \
  "${programs[@]}" >unsigned.log 2>&1 || { cat unsigned.log; fail "the unsigned build failed"; }
[ "$(grep -ci unsigned unsigned.log)" = 1 ] || { cat unsigned.log; fail "the unsigned build does not say so once"; }
for file in unsigned/stage/knupdate.exe "unsigned/$name.msi"; do
  verifies "$file" && fail "$file is signed"
done
[ -d unsigned/stage/qmdriver ] && fail "a build without a driver folder ships one"
if env -u KN_CODESIGN_PASSWORD KN_CODESIGN_PFX="$work/ours.p12" bash "$dist/make-dist.sh" "$arch" "$version" \
  "$work/nopassword" "" "${programs[@]}" >nopassword.log 2>&1; then
  fail "a certificate without its password was taken"
fi
[ "$status" = 0 ] && echo "signed and unsigned distributables as they should be"
exit $status
