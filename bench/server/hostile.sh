#!/usr/bin/env bash
# Hostile clients against zelvar-server, by hand only (never in scripts/test):
#   bench/server/hostile.sh [ATTACK ...]   (drip-head drip-blank-lines one-byte-chunks idle-tcp
#                                           large-bodies idle-tls; default all)
# Builds zelvar-server, starts it with its default limits on SQLite in a temporary folder on
# 127.0.0.1, runs bench/server/hostile.py against it and stops it. Prints one table row per attack.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZELVAR_BUILD_DIR:-$here/build}"
"$here/scripts/build" --target zelvar-server >/dev/null
work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
source "$here/scripts/serve"
started=0
serve_start "$work/out" "$work/err" "$build/server/zelvar-server" --data-dir "$work" --port 0 --quiet ${SERVER_ARGS:-} \
  && started=1
server="$serve_pid"
((started)) || exit 1
port="$serve_port"
echo "zelvar-server $("$build/server/zelvar-server" --version | cut -d' ' -f2) on port $port, pid $server; $(nproc) cores"
python3 "$here/bench/server/hostile.py" "$port" "$server" "$@"
