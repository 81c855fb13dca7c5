#!/usr/bin/env bash
# Installs the project into a temporary prefix and checks what a Linux desktop expects of it;
# then builds the .deb, unpacks it into a fresh root folder and starts the programs from there.
# Arguments: the build folder and the project's version.
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zelvar bin/zelvar-tool bin/zelvar-server \
         share/applications/app.zelvar.Zelvar.desktop share/metainfo/app.zelvar.Zelvar.metainfo.xml \
         share/icons/hicolor/scalable/apps/app.zelvar.Zelvar.svg \
         share/icons/hicolor/48x48/apps/app.zelvar.Zelvar.png share/icons/hicolor/512x512/apps/app.zelvar.Zelvar.png \
         share/man/man6/zelvar.6 share/man/man1/zelvar-tool.1 share/man/man8/zelvar-server.8 \
         lib/systemd/system/zelvar-server.service; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# Every library the programs load is the system's: no run path, in the build folder or installed
# (an empty entry in one makes the loader look in the current folder first).
for f in "$prefix/bin/zelvar" "$prefix/bin/zelvar-tool" "$prefix/bin/zelvar-server" \
         "$build/src/app/zelvar" "$build/tools/zelvar-tool/zelvar-tool" "$build/server/zelvar-server"; do
  if readelf -d "$f" | grep -qE "RPATH|RUNPATH"; then echo "$f has a run path: $(readelf -d "$f" | grep PATH)"; exit 1; fi
done
desktop-file-validate "$prefix/share/applications/app.zelvar.Zelvar.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/app.zelvar.Zelvar.metainfo.xml" >"$work/appstream.txt" \
  || { cat "$work/appstream.txt"; exit 1; }
for page in man6/zelvar.6 man1/zelvar-tool.1 man8/zelvar-server.8; do
  warnings="$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$prefix/share/man/$page" 2>&1)"
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done

# The .deb, its dependencies by Debian's package names, and the programs run from its files.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.txt" 2>&1 \
  || { cat "$work/cpack.txt"; exit 1; }
deb="$(ls "$work"/deb/*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6core6 libqt6quick6 qml6-module-qtquick-controls libssl3; do
  grep -q "$needed" <<<"$depends" || { echo "the package does not depend on $needed: $depends"; exit 1; }
done
dpkg -x "$deb" "$work/root"
shown="$("$work/root/usr/bin/zelvar" --version)"
[[ "$shown" =~ ^zelvar\ ${version//./\\.}\ \(build\ [0-9]+\)$ ]] || { echo "zelvar --version said: $shown"; exit 1; }
"$work/root/usr/bin/zelvar" --help | grep -q -- "--debug-log" || { echo "zelvar --help lists no --debug-log"; exit 1; }
"$work/root/usr/bin/zelvar-tool" --help | grep -q "zelvar-tool $version" || { echo "zelvar-tool --help failed"; exit 1; }
"$work/root/usr/bin/zelvar-server" --version | grep -q "$version" || { echo "zelvar-server --version failed"; exit 1; }
echo "package $(basename "$deb") checked: installed files, validators, dependencies, programs from the package"
