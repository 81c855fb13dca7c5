#!/usr/bin/env bash
# End to end, as a new player would: zelvar-server on SQLite (or on a PostgreSQL cluster that
# pg_virtualenv starts for this run), the game's own client in zelvar-tool against it.
#   end_to_end.sh SERVER TOOL sqlite|postgresql
# Exit 77 (skipped) only when PostgreSQL cannot be started here at all.
set -euo pipefail
server="$1" tool="$2" mode="$3"
# serve_start: the server started on a free port, as the other scripts start it.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/serve"

if [ "$mode" = postgresql ]; then
  command -v pg_virtualenv >/dev/null || { echo "SKIP: pg_virtualenv (postgresql-common) is not installed"; exit 77; }
  ls /usr/lib/postgresql/15/bin/postgres >/dev/null 2>&1 || { echo "SKIP: postgresql-15 is not installed"; exit 77; }
  # -t: a cluster of its own in a temporary folder, so that runs at once (or one left over from a
  # killed run) never meet in /etc/postgresql.
  exec pg_virtualenv -t -v 15 bash "$0" "$server" "$tool" postgresql-cluster
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/server*.err; do [ -f "$f" ] && tail -20 "$f" >&2; done; exit 1; }

database_args=()
if [ "$mode" = postgresql-cluster ]; then
  # pg_virtualenv exports PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE; libpq reads the
  # password from the environment, so it appears in no command line.
  if [[ "${PGHOST:-localhost}" == /* ]]; then
    url="postgresql://${PGUSER}@localhost:${PGPORT}/${PGDATABASE}?host=${PGHOST}"
  else
    url="postgresql://${PGUSER}@${PGHOST:-localhost}:${PGPORT}/${PGDATABASE}"
  fi
  # Each server opens a connection for every worker at start: two servers of 16 stay well within
  # the cluster's 100 connections, beside this script's own.
  database_args=(--database "$url" --threads 16)
fi

# start_server NAME: starts one server on a free port and sets $port.
start_server() {
  local name="$1"
  local started=0
  serve_start "$work/$name.out" "$work/$name.err" "$server" --data-dir "$work/srv" --port 0 --quiet \
    --rate-per-address 0 --rate-per-token 0 "${database_args[@]}" && started=1
  pids+=("$serve_pid")
  ((started)) || fail "$name did not start within 10 s"
  port="$serve_port"
}

json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))" "$@"; }

start_server server1
port1="$port"
cert="$work/srv/server.crt"
[ -f "$cert" ] && [ -f "$work/srv/server.key" ] || fail "no certificate was created"
cloud() { local dir="$1" p="$2"; shift 2; "$tool" cloud --api "https://127.0.0.1:$p" --ca "$cert" --data-dir "$dir" "$@"; }

# Player A plays three levels on two battlefronts, registers and syncs.
mkdir -p "$work/a"
"$tool" autoplay --data-dir "$work/a" --battlefronts 2 --levels 3 --lose-rate 0 --seed 11 >/dev/null
cp -a "$work/a" "$work/a-unsynced"
cloud "$work/a" "$port1" register >"$work/a-register.json" || fail "register"
cloud "$work/a" "$port1" sync 2>"$work/a-sync.log" || fail "sync"
[ "$(grep -c '同步成功' "$work/a-sync.log")" = 2 ] || { cat "$work/a-sync.log"; fail "both battlefronts should sync"; }
cloud "$work/a" "$port1" level-top 1 >"$work/top.json" || fail "level-top"
[ "$(json "$work/top.json" "d['total']")" = 2 ] || fail "the leaderboard should hold 2 battlefronts"
[ "$(json "$work/top.json" "d['items'][0]['deviceBrief']['isMe']")" = True ] || fail "isMe"
[ "$(json "$work/top.json" "d['items'][0]['latestLevel'] >= 2")" = True ] || fail "latestLevel"
front="$(json "$work/top.json" "d['items'][0]['uuid']")"
cloud "$work/a" "$port1" detail "$front" >"$work/detail.json" || fail "detail"
[ "$(json "$work/detail.json" "sorted(d['mapBriefs'].keys())")" = "['0', '1', '2']" ] || fail "detail levels"
cloud "$work/a" "$port1" all "$front" >"$work/all.json" || fail "all"
[ "$(json "$work/all.json" "len(d['maps']), len(d['gameRecords'])")" = "(3, 3)" ] || fail "all: 3 maps, 3 records"
cloud "$work/a" "$port1" map "$front" 1 >"$work/map.json" || fail "map"
[ "$(json "$work/map.json" "d['battlefrontUuid'] == '$front' and d['level'] == 1")" = True ] || fail "map of level 1"
if cloud "$work/a" "$port1" map "$front" 7 >/dev/null 2>"$work/nomap.err"; then fail "level 7 has no map"; fi
grep -q NoRemoteMapDataException "$work/nomap.err" || { cat "$work/nomap.err"; fail "the game should see no map"; }
cloud "$work/a" "$port1" version-check >"$work/version.txt" || fail "version-check"
grep -q '^UpdateStatus.upToDate' "$work/version.txt" || fail "version-check status"
# Syncing again uploads nothing and changes nothing.
cloud "$work/a" "$port1" sync 2>"$work/a-sync2.log" || fail "second sync"
grep -q '没有需要同步的战线' "$work/a-sync2.log" || { cat "$work/a-sync2.log"; fail "second sync should find nothing"; }

# A fresh installation of the same device: same identity, its own battlefront comes back.
mkdir -p "$work/a2"
cloud "$work/a2" "$port1" register >"$work/a2-register.json" || fail "register again"
[ "$(json "$work/a2-register.json" "d['deviceUuid']")" = "$(json "$work/a-register.json" "d['deviceUuid']")" ] ||
  fail "one machine is one device"
cloud "$work/a2" "$port1" all "$front" >"$work/all2.json" || fail "all from the fresh installation"
[ "$(json "$work/all2.json" "d['deviceBrief']['isMe'] and len(d['maps']) == 3")" = True ] || fail "own battlefront back"
cloud "$work/a2" "$port1" map "$front" 2 >/dev/null || fail "the map to continue on"

# A second device on this machine: its own machine-id file gives it another identity.
mkdir -p "$work/b"
echo 0123456789abcdef0123456789abcdef >"$work/machine-id"
as_b() { ZELVAR_MACHINE_ID_FILE="$work/machine-id" "$@"; }
as_b "$tool" autoplay --data-dir "$work/b" --battlefronts 1 --levels 2 --lose-rate 0 --seed 5 >/dev/null
as_b "$tool" cloud --api "https://127.0.0.1:$port1" --ca "$cert" --data-dir "$work/b" register >"$work/b-register.json" ||
  fail "register B"
[ "$(json "$work/b-register.json" "d['deviceUuid']")" != "$(json "$work/a-register.json" "d['deviceUuid']")" ] ||
  fail "B should be another device"
as_b "$tool" cloud --api "https://127.0.0.1:$port1" --ca "$cert" --data-dir "$work/b" sync 2>/dev/null || fail "sync B"
as_b "$tool" cloud --api "https://127.0.0.1:$port1" --ca "$cert" --data-dir "$work/b" level-top 1 >"$work/top-b.json" ||
  fail "level-top B"
[ "$(json "$work/top-b.json" "d['total']")" = 3 ] || fail "B's leaderboard holds 3"
[ "$(json "$work/top-b.json" "[i['deviceBrief']['isMe'] for i in d['items'] if i['uuid'] == '$front']")" = "[False]" ] ||
  fail "B sees A's battlefront as another's"
as_b "$tool" cloud --api "https://127.0.0.1:$port1" --ca "$cert" --data-dir "$work/b" all "$front" >"$work/all-b.json" ||
  fail "B downloads A's battlefront"
[ "$(json "$work/all-b.json" "len(d['gameRecords']) == 3 and all(r['totalActions'] > 0 for r in d['gameRecords'])")" = True ] ||
  fail "B gets every record's actions to replay"

if [ "$mode" = postgresql-cluster ]; then
  # Two servers on one PostgreSQL; three copies of one installation upload the same new
  # battlefronts through both at once. Each row must exist exactly once.
  start_server server2
  port2="$port"
  mkdir -p "$work/c"
  "$tool" autoplay --data-dir "$work/c" --battlefronts 3 --levels 3 --lose-rate 0 --seed 21 >/dev/null
  for i in 1 2 3; do cp -a "$work/c" "$work/c$i"; done
  cloud "$work/c1" "$port1" register >/dev/null
  cloud "$work/c2" "$port2" register >/dev/null
  cloud "$work/c3" "$port1" register >/dev/null
  cloud "$work/c1" "$port1" sync 2>"$work/c1.log" & s1=$!
  cloud "$work/c2" "$port2" sync 2>"$work/c2.log" & s2=$!
  cloud "$work/c3" "$port1" sync 2>"$work/c3.log" & s3=$!
  wait $s1 && wait $s2 && wait $s3 || fail "concurrent syncs"
  for i in 1 2 3; do
    [ "$(grep -c '同步成功' "$work/c$i.log")" = 3 ] || { cat "$work/c$i.log"; fail "client $i should sync 3 battlefronts"; }
  done
  counts="$(psql -XAtq -c "SELECT (SELECT COUNT(*) FROM battlefronts), (SELECT COUNT(*) FROM maps), (SELECT COUNT(*) FROM records)")"
  # A's 2 battlefronts (6 maps, 6 records), B's 1 (2, 2), and these 3 (9, 9).
  expected_fronts=$((2 + 1 + 3)); expected_maps=$((6 + 2 + 9)); expected_records=$((6 + 2 + 9))
  [ "$counts" = "$expected_fronts|$expected_maps|$expected_records" ] ||
    fail "rows after concurrent uploads: $counts, expected $expected_fronts|$expected_maps|$expected_records"
  dup="$(psql -XAtq -c "SELECT COUNT(*) FROM (SELECT map_uuid, start_time FROM records GROUP BY 1, 2 HAVING COUNT(*) > 1) d")"
  [ "$dup" = 0 ] || fail "a record stored twice"

  # A's installation as it was before its first sync, synced again: every row it sends is
  # stored, and the upload moves only the sync times.
  state() { psql -XAtq -c "SELECT (SELECT string_agg(last_sync_at::text, ',' ORDER BY uuid) FROM maps WHERE battlefront_uuid = '$front'), (SELECT last_sync_at FROM battlefronts WHERE uuid = '$front'), (SELECT COUNT(*) FROM maps), (SELECT COUNT(*) FROM records)"; }
  before="$(state)"
  cloud "$work/a-unsynced" "$port1" register >/dev/null || fail "register A's copy"
  cloud "$work/a-unsynced" "$port1" sync 2>"$work/a-again.log" || { cat "$work/a-again.log"; fail "A's sync again"; }
  [ "$(grep -c '同步成功' "$work/a-again.log")" = 2 ] || { cat "$work/a-again.log"; fail "A's copy should sync both"; }
  after="$(state)"
  IFS='|' read -r maps_before front_before count_before <<<"$before"
  IFS='|' read -r maps_after front_after count_after <<<"$after"
  [ "$count_after" = "$count_before" ] || fail "rows added by an upload of stored rows: $before -> $after"
  [ "$maps_after" != "$maps_before" ] && [ "$front_after" != "$front_before" ] ||
    fail "the sync times did not move: $before -> $after"
fi

grep -q 'failed' "$work"/server*.err && fail "a server logged a failure"
echo "end to end ($mode): ok"
