#!/usr/bin/env bash
# The battlefront browser end to end, as a new user: a local zelvar-server whose leaderboard
# another player has filled, a new player with two battlefronts of their own. The browser shows
# both lists; renaming, locking and deleting are stored (read back with zelvar-tool box dump);
# the player's own battlefront, uploaded and then deleted here, comes back by download and can be
# continued; another player's battlefront is replayed from a downloaded replay copy.
#   tests/ui/browser_e2e.sh [BUILD_DIR]
set -euo pipefail
# The other player's device needs its own machine ID: a private mount namespace, which takes root.
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: a second device needs root for a private mount namespace"
  exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
tool="$build/tools/zelvar-tool/zelvar-tool"
probe="$build/tests/ui/zelvar_browser_probe"
work="$(mktemp -d)"
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/server" "$work/seed" "$work/player"
source "$here/scripts/serve"
started=0
serve_start "$work/server.log" "$work/server.log" "$build/server/zelvar-server" --data-dir "$work/server" --port 0 \
  --rate-per-address 0 --rate-per-token 0 && started=1
server_pid="$serve_pid"
((started)) || { echo "FAIL: zelvar-server did not start"; exit 1; }
port="$serve_port"
api="https://localhost:$port"
ca="$work/server/server.crt"
export ZELVAR_API_BASE_URL="$api" ZELVAR_WEB_BASE_URL="$api" ZELVAR_EXTRA_CA_FILE="$ca"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

# Another player, on another device (its own machine ID), fills the leaderboard.
echo 0123456789abcdef0123456789abcdef >"$work/other-machine-id"
seed() { unshare -m sh -c 'mount --bind "$0" /etc/machine-id && exec "$@"' "$work/other-machine-id" "$@"; }
seed "$tool" autoplay --data-dir "$work/seed" --battlefronts 3 --levels 3 --seed 7 >/dev/null 2>&1
seed "$tool" cloud --api "$api" --ca "$ca" --data-dir "$work/seed" register >/dev/null
seed "$tool" cloud --api "$api" --ca "$ca" --data-dir "$work/seed" sync >/dev/null 2>&1
# The new player has played two battlefronts.
"$tool" autoplay --data-dir "$work/player" --battlefronts 2 --levels 2 --seed 11 >/dev/null 2>&1

fail() { echo "FAIL: $*"; exit 1; }
dump() { "$tool" box dump --data-dir "$work/player" battlefronts 2>/dev/null; }
run() {
  "$probe" e2e "$work/player" "$@" >"$work/probe.out" 2>"$work/probe.err" || { cat "$work/probe.out" "$work/probe.err"; fail "probe"; }
  cat "$work/probe.out"
}
uuids="$(dump | grep -o '"uuid": *"[0-9a-f-]*"' | grep -o '[0-9a-f-]\{36\}' | sort -u)"

# Both lists; rename and lock the newest battlefront; deleting it is then refused.
run rename:local0:"Ridge Line" lock:local0 delete:local0
out="$work/probe.out"
[ "$(sed -n '/after start:/,/registered=/p' "$out" | grep -c '  local ')" -eq 2 ] || fail "two local battlefronts expected"
[ "$(sed -n '/after start:/,/registered=/p' "$out" | grep -c '  remote .*mine=0')" -eq 3 ] || fail "the other player's three battlefronts expected"
grep -q "registered=1" "$out" || fail "the device did not register"
grep -q "notice battlefrontLockedCannotDelete" "$out" || fail "a locked battlefront was deleted"
renamed="$(grep -o 'local [0-9a-f-]* name=Ridge Line locked=1' "$out" | head -1 | awk '{print $2}')"
[ -n "$renamed" ] || fail "the card does not show the new name, locked"
stored="$(dump | tr -d '\n' | grep -o "\"uuid\": *\"$renamed\"[^}]*" || true)"
echo "stored: $stored"
dump | grep -q "Ridge Line" || fail "the new name is not stored"
dump | tr -d ' \n' | grep -q "\"locked\":true" || fail "the lock is not stored"

# Unlock and delete the other one.
run lock:local0 delete:local1
remaining="$(dump | grep -o '[0-9a-f-]\{36\}' | sort -u)"
deleted="$(comm -23 <(echo "$uuids") <(echo "$remaining") | head -1)"
[ -n "$deleted" ] || fail "the deleted battlefront is still stored"
dump | tr -d ' \n' | grep -q "\"locked\":true" && fail "the unlock is not stored"

# Upload, delete here, download the player's own battlefront back, continue it; replay another
# player's battlefront.
run sync delete:local0 download:mine0 replay:other0
out="$work/probe.out"
grep -q "notice getDownloadBattlefrontSuccess" "$out" || fail "the download did not succeed"
sed -n '/after download/,/registered=/p' "$out" | grep -q "  local .*origin=local" || fail "the download is not in the local list"
grep -q "replay opens local battlefront [0-9a-f]" "$out" || fail "the replay did not open"
grep -q "continue opens [0-9a-f]" "$out" || fail "nothing can be continued"
replayed="$(grep -o 'replay opens local battlefront [0-9a-f-]*' "$out" | awk '{print $5}')"
dump | grep -q "$replayed" || fail "the replay copy is not stored"
echo "browser end to end: OK"
