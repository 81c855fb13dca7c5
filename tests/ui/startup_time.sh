#!/usr/bin/env bash
# Time from process start to the home page's first frame, on a store with 100 battlefronts
# (made by zelvar-tool autoplay), in a real X window under Xvfb. "cold" drops the page cache
# before each start (needs root); "warm" starts again right away.
#   tests/ui/startup_time.sh [RUNS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZELVAR_BUILD_DIR:-$here/build}"
app="$build/src/app/zelvar"
tool="$build/tools/zelvar-tool/zelvar-tool"
runs="${1:-10}"
[ -x "$app" ] && [ -x "$tool" ] || { echo "build zelvar and zelvar-tool first" >&2; exit 2; }

if [ -z "${ZELVAR_IN_XVFB:-}" ]; then
  export ZELVAR_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
# No web service: the registration fails fast and changes nothing on screen.
export ZELVAR_API_BASE_URL="https://127.0.0.1:9"
mkdir -p "$XDG_DATA_HOME/zelvar"
"$tool" autoplay --data-dir "$XDG_DATA_HOME/zelvar" --battlefronts 100 --levels 3 --seed 7 >/dev/null

one_run() {
  local start end
  start=$(date +%s%3N)
  end=$(ZELVAR_PROBE=first-frame,exit-after-first-frame "$app" 2>/dev/null | sed -n 's/^first-frame-ms //p')
  echo $((end - start))
}
summary() {
  sort -n | awk '{v[NR]=$1} END {printf "n=%d  median %d ms  min %d ms  max %d ms\n", NR, v[int((NR+1)/2)], v[1], v[NR]}'
}

one_run >/dev/null  # the first start after autoplay settles the store's files
if [ -w /proc/sys/vm/drop_caches ]; then
  echo -n "cold: "
  for _ in $(seq "$runs"); do sync; echo 3 >/proc/sys/vm/drop_caches; one_run; done | summary
fi
echo -n "warm: "
for _ in $(seq "$runs"); do one_run; done | summary
