#!/usr/bin/env bash
# The distributables of one architecture, from the programs built:
#   make-dist.sh x64|x86 VERSION OUTDIR DRIVERS UPDATER KNUPDATE KNPACK README README-IT
# OUTDIR/stage holds what is shipped: the three programs, the READMEs (technicians', IT's), the department's SQL
# (dist/sql, as sql\) and, when DRIVERS names a folder (the maker's driver folder; empty for none), a copy of it as qmdriver\. With a code-
# signing certificate (dist/codesign.sh) every program and DLL there is signed first, then the
# zip (QM_TWBootloader-VERSION-win64.zip or -win32.zip) and the Windows Installer package
# (.msi, dist/make-msi.sh) are made from the same files.
set -euo pipefail
arch=$1 version=$2 outdir=$3 drivers=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
case "$arch" in
  x64) platform=win64 ;;
  x86) platform=win32 ;;
  *) echo "make-dist: unknown architecture $arch" >&2; exit 2 ;;
esac
name="QM_TWBootloader-$version-$platform"
stage="$outdir/stage"
rm -rf "$stage" && mkdir -p "$stage"
cp "$@" "$stage/"
mkdir "$stage/sql"
cp "$here"/sql/*.sql "$stage/sql/"
if [ -n "$drivers" ]; then
  [ -d "$drivers" ] || { echo "make-dist: no driver folder $drivers (KN_DRIVER_FOLDER)" >&2; exit 1; }
  cp -r "$drivers" "$stage/qmdriver"
fi

if [ -n "${KN_CODESIGN_PFX:-}" ]; then
  echo "make-dist: signing $name with $KN_CODESIGN_PFX"
  "$here/codesign.sh" "$stage"/*.exe
  if [ -d "$stage/qmdriver" ]; then
    mapfile -d '' maker < <(find "$stage/qmdriver" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
    [ ${#maker[@]} = 0 ] || "$here/codesign.sh" --unsigned-only "${maker[@]}"
  fi
else
  echo "make-dist: $name is unsigned (no KN_CODESIGN_PFX)"
fi

rm -f "$outdir/$name.zip"
(cd "$stage" && zip -q -X -r "$outdir/$name.zip" .)
"$here/make-msi.sh" "$arch" "$version" "$stage" "$outdir/$name.msi"
