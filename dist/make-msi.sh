#!/usr/bin/env bash
# The Windows Installer package of one architecture from a distributable's folder:
#   make-msi.sh x64|x86 VERSION STAGE OUT.msi
# STAGE holds QM_TWBootloader.exe, knupdate.exe, knpack.exe, README.txt, README-IT.txt, sql\ and, when the build
# carries the maker's drivers, qmdriver\ (every file in it is installed). The package is signed
# last, with dist/codesign.sh, when a code-signing certificate is given.
#
# VERSION is the program's, MAJOR.MINOR.PATCH.BUILD. Windows Installer compares three fields
# only (at most 255.255.65535), so the package's version is MAJOR.MINOR.(PATCH * 1000 + BUILD):
# 1.0.0.1 is 1.0.1, 1.2.3.4 is 1.2.3004; the product's name carries the program's version.
set -euo pipefail
arch=$1 version=$2 stage=$(realpath "$3") out=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
case "$arch" in
  x64) win64=yes ;;
  x86) win64=no ;;
  *) echo "make-msi: unknown architecture $arch" >&2; exit 2 ;;
esac
IFS=. read -r major minor patch build extra <<<"$version"
for field in "$major" "$minor" "$patch" "$build"; do
  [[ "$field" =~ ^[0-9]+$ ]] || { echo "make-msi: version $version is not MAJOR.MINOR.PATCH.BUILD" >&2; exit 2; }
done
if [ -n "${extra:-}" ] || ((major > 255 || minor > 255 || patch > 64 || build > 999)); then
  echo "make-msi: version $version does not map onto a package version (at most 255.255.64.999)" >&2
  exit 2
fi
msi_version="$((10#$major)).$((10#$minor)).$((10#$patch * 1000 + 10#$build))"
# A product code of each version and architecture, the same at every build of it: derived from
# the upgrade code.
upgrade_code=5C0B6E0E-52A4-4D0B-8C33-0C1E5E7D4A21  # as in QM_TWBootloader.wxs
product_code=$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
  "$upgrade_code" "QM_TWBootloader $version $arch")

# wixl takes source files by paths relative to the .wxs only: it is built in a folder of its
# own beside the package, with the stage named from there.
work="$out.work"
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cp "$here/QM_TWBootloader.wxs" "$work/"
cd "$work"
rel=$(realpath --relative-to=. "$stage")
sources=(QM_TWBootloader.wxs)
defines=(-D "Arch=$arch" -D "Win64=$win64" -D "Version=$msi_version" -D "FullVersion=$version"
         -D "ProductCode={$product_code}" -D "SourceDir=$rel")
if [ -d "$stage/qmdriver" ]; then
  heat=(--var var.DriverParent --directory-ref INSTALLDIR --component-group DriverFiles -p "$stage/")
  [ "$arch" = x64 ] && heat+=(--win64)
  (cd "$stage" && find qmdriver -type f | LC_ALL=C sort) | sed "s#^#$stage/#" | wixl-heat "${heat[@]}" >drivers.wxs
  sources+=(drivers.wxs)
  defines+=(-D "DriverParent=$rel")
fi
rm -f "$out"
wixl -a "$arch" "${defines[@]}" -o "$out" "${sources[@]}"

# What wixl 0.101 cannot say, set in the tables (msibuild, msitools):
# - the public properties a managed, per-machine installation passes on to its server side;
msibuild "$out" -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;CENTRAL_RECORDS;TRUSTED_KEYS' WHERE Property = 'SecureCustomProperties'"
# - the same version of the other architecture replaces the installed one (the upper bound of
#   the upgrade's range included, msidbUpgradeAttributesVersionMaxInclusive); an older one is
#   still refused.
#   The attributes are part of the row's key: the row is written anew.
msibuild "$out" -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
msibuild "$out" -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('{$upgrade_code}', '$msi_version', 513, 'WIX_UPGRADE_DETECTED')"
# - a connection string (it may carry a password) out of the installer's log: the custom
#   actions that carry it hide their target (msidbCustomActionTypeHideTarget, 0x2000).
msibuild "$out" -q "UPDATE CustomAction SET Type = 10291 WHERE Action = 'RestoreCentralRecords'"
msibuild "$out" -q "UPDATE CustomAction SET Type = 11282 WHERE Action = 'WriteCentralRecords'"
"$here/codesign.sh" "$out"
