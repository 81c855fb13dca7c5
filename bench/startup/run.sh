#!/usr/bin/env bash
# Zelvar's start-up beside GNOME Mines, on one Xvfb (1280 x 800), N starts of each, on an empty
# store and on one with 100 battlefronts (BENCHMARKS.md, "Start-up"). Run by hand, never by
# the tests. Installs GNOME Mines and python3-xlib with apt-get when they are missing.
# Also the smallest Qt Quick program of the same kind (quick_floor.cpp, when built) and where
# Zelvar's start goes, step by step (marks.py).
#   bench/startup/run.sh [RUNS] [LABEL=PATH ...]   (LABEL=PATH: another build of zelvar beside it)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZELVAR_BUILD_DIR:-$here/build}"
app="$build/src/app/zelvar"
tool="$build/tools/zelvar-tool/zelvar-tool"
runs="${1:-5}"
compare=()
for other in "${@:2}"; do compare+=(--compare "$other"); done
[ -x "$app" ] && [ -x "$tool" ] || { echo "build zelvar and zelvar-tool first: scripts/build --target zelvar --target zelvar-tool --target zelvar_quick_floor" >&2; exit 2; }

if ! command -v /usr/games/gnome-mines >/dev/null || ! /usr/bin/python3 -c "import Xlib" 2>/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnome-mines python3-xlib >/dev/null
fi

if [ -z "${ZELVAR_IN_XVFB:-}" ]; then
  export ZELVAR_IN_XVFB=1
  # A session bus, as on a desktop: GNOME Mines registers its application there.
  # Their chatter on standard error goes to a file.
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@" 2>"${TMPDIR:-/tmp}/startup-bench.err"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZELVAR_API_BASE_URL="https://127.0.0.1:9"
as_user() {  # as_user STORE COMMAND...: with that store's HOME (its data and its protected key)
  local h="$work/$1"
  shift
  HOME="$h" XDG_DATA_HOME="$h/data" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" "$@"
}
for store in empty battlefronts-100; do
  mkdir -p "$work/$store/data/zelvar"
done
as_user battlefronts-100 "$tool" autoplay --data-dir "$work/battlefronts-100/data/zelvar" --battlefronts 100 \
  --levels 3 --seed 7 >/dev/null
# The empty store is made by a first start.
as_user empty env ZELVAR_PROBE=exit-after-first-frame "$app" >/dev/null 2>&1

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "renderer choice, and what asking OpenGL would cost (3 starts):"
for _ in 1 2 3; do
  as_user empty env ZELVAR_PROBE=renderer-gl,exit-after-first-frame "$app" 2>/dev/null | grep '^renderer'
done
# The smallest Qt Quick program of the same kind, when built (scripts/build --target zelvar_quick_floor).
floor=()
[ -x "$build/bench/startup/zelvar_quick_floor" ] && floor=(--floor "$build/bench/startup/zelvar_quick_floor")
/usr/bin/python3 "$here/bench/startup/startup_bench.py" --runs "$runs" --zelvar "$app" "${floor[@]}" "${compare[@]}" \
  --home "empty=$work/empty" --home "100-battlefronts=$work/battlefronts-100"
echo "where a start goes (ZELVAR_PROBE=marks, its own renderer choice):"
/usr/bin/python3 "$here/bench/startup/marks.py" --runs "$runs" --zelvar "$app" \
  --home "empty=$work/empty" --home "100-battlefronts=$work/battlefronts-100"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
