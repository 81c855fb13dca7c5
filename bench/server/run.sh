#!/usr/bin/env bash
# Load benchmark of zelvar-server, by hand only (never in scripts/test):
#   bench/server/run.sh [sqlite|postgresql|both]      (default both)
# Seeds a database with SEED_FRONTS battlefronts (100,000) and RECORDS_PER (10) records each,
# then measures with wrk over loopback, CONNECTIONS (64) connections, DURATION (15 s) a run:
# a level-top page (random page of the first 1,000) and the upload of a sound 30-level
# battlefront, each beside nginx serving the same reply bytes as a static file over HTTPS; the
# uploads also beside nginx reading the same body and answering those bytes.
# The game's own syncs send what it has not synced yet (usually one new level); 30 levels at
# once come with the first sync of a battlefront played offline, or again when a sync's reply was
# lost. The upload runs: one stored battlefront sent again unchanged (a retried sync: only the
# sync times are written), each of FRONTS_AT_ONCE (64) stored battlefronts in turn the same way
# (as many players at once), then the one battlefront under a new name at each request (read and
# checked in full every time, its records stored before and not replayed); FIRST_UPLOADS (5) new
# battlefronts are then sent one at a time to time an upload whose every record is replayed.
# Everything runs on 127.0.0.1, each wrk run bounded by DURATION; the load average (1 minute) is
# printed beside each run.
# Installs wrk and nginx when missing. Prints one table row per run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
modes="${1:-both}"
duration="${DURATION:-15}" connections="${CONNECTIONS:-64}"
fronts="${SEED_FRONTS:-100000}" per="${RECORDS_PER:-10}" firsts="${FIRST_UPLOADS:-5}"
many="${FRONTS_AT_ONCE:-64}"

if [ "${ZELVAR_BENCH_INNER:-}" != 1 ]; then
  missing=()
  command -v wrk >/dev/null || missing+=(wrk)
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
  if ((${#missing[@]})); then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    # The package starts a system nginx; the benchmark runs its own.
    $SUDO systemctl disable --now nginx 2>/dev/null || $SUDO service nginx stop 2>/dev/null || true
  fi
  "$here/scripts/build" --target zelvar-server server_bench_data
  for m in sqlite postgresql; do
    [ "$modes" = both ] || [ "$modes" = "$m" ] || continue
    if [ "$m" = postgresql ]; then
      ZELVAR_BENCH_INNER=1 pg_virtualenv -t -v 15 bash "$0" postgresql
    else
      ZELVAR_BENCH_INNER=1 bash "$0" sqlite
    fi
  done
  exit 0
fi

build="${ZELVAR_BUILD_DIR:-$here/build}"
server="$build/server/zelvar-server" data="$build/bench/server/server_bench_data"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

db_args=() seed_url="sqlite:$work/srv/zelvar.sqlite3"
if [ "$modes" = postgresql ]; then
  if [[ "${PGHOST:-localhost}" == /* ]]; then seed_url="postgresql://${PGUSER}@localhost:${PGPORT}/${PGDATABASE}?host=${PGHOST}"
  else seed_url="postgresql://${PGUSER}@${PGHOST:-localhost}:${PGPORT}/${PGDATABASE}"; fi
  db_args=(--database "$seed_url")
fi
mkdir -p "$work/srv" "$work/www" "$work/nginx"
seconds() { date +%s.%N; }
t0="$(seconds)"
"$data" seed --database "$seed_url" --battlefronts "$fronts" --records-per-battlefront "$per"
sync  # the seeded files reach the disk before the runs, not while they measure
echo "seeded in $(echo "$(seconds) - $t0" | bc) s"
"$data" upload --levels 30 >"$work/upload.json"

source "$here/scripts/serve"
started=0
serve_start "$work/server.out" "$work/server.err" "$server" --data-dir "$work/srv" --port 0 --quiet \
  ${THREADS:+--threads "$THREADS"} --rate-per-address 0 --rate-per-token 0 --max-connections-per-address 100000 \
  "${db_args[@]}" && started=1
pids+=("$serve_pid")
((started)) || exit 1
port="$serve_port"
base="https://127.0.0.1:$port"
cert="$work/srv/server.crt"
token="$(curl -s --cacert "$cert" -D - -o /dev/null -X POST "$base/device" -H 'Content-Type: application/json' \
  -d '{"platform":"linux","locale":"en_US","deviceUuid":"bench-device"}' | sed -n 's/^Authorization: Bearer \([^[:space:]]*\).*/\1/p')"
[ -n "$token" ] || { echo "no token"; exit 1; }
curl -s --cacert "$cert" -H "Authorization: Bearer $token" "$base/battlefronts/level-top?page=1&limit=10" >"$work/www/level-top"
curl -s --cacert "$cert" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  --data-binary @"$work/upload.json" "$base/battlefront" >"$work/www/upload"
grep -q '"battlefrontUuid"' "$work/www/upload" || { cat "$work/www/upload"; exit 1; }
mkdir -p "$work/many"
for i in $(seq "$many"); do
  "$data" upload --levels 30 >"$work/many/$i.json"
  curl -s --cacert "$cert" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data-binary @"$work/many/$i.json" "$base/battlefront" | grep -q '"battlefrontUuid"' || { echo "seeding upload $i failed"; exit 1; }
done
# What these uploads wrote reaches the disk before the runs, not while the first one measures.
[ "$modes" = postgresql ] && psql -qc CHECKPOINT >/dev/null
sync

nginx_port=$((port + 1))
reply="$(cat "$work/www/upload")"
# nginx takes the reply as a quoted text: it must hold no quote of that kind, backslash or '$'.
case "$reply" in *"'"* | *'\'* | *'$'*) echo "the upload reply cannot be quoted for nginx"; exit 1 ;; esac
cat >"$work/nginx/nginx.conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $cert;
    ssl_certificate_key $work/srv/server.key;
    root $work/www;
    default_type application/json;
    location / { try_files /level-top =404; }
    # GET: the upload's reply as a static file. POST: the upload's body read (and dropped)
    # before the same reply bytes, the least any server must do for an upload.
    location = /battlefront {
      client_max_body_size 8m;
      client_body_buffer_size 1m;
      if (\$request_method = POST) { return 200 '$reply'; }
      try_files /upload =404;
    }
  }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
sleep 0.5

cat >"$work/top.lua" <<'LUA'
math.randomseed(os.time())
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TOKEN")
request = function()
  return wrk.format("GET", "/battlefronts/level-top?page=" .. math.random(1, 1000) .. "&limit=10")
end
LUA
cat >"$work/upload.lua" <<'LUA'
local f = io.open(os.getenv("BODY"), "rb")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TOKEN")
LUA

cat >"$work/many.lua" <<'LUA'
-- Built before wrk knows its host: the Host field is named here (HTTP/1.1 requires it).
local headers = { ["Host"] = "127.0.0.1", ["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. os.getenv("TOKEN") }
local requests = {}
for i = 1, tonumber(os.getenv("MANY")) do
  local f = io.open(os.getenv("MANY_DIR") .. "/" .. i .. ".json", "rb")
  requests[i] = wrk.format("POST", "/battlefront", headers, f:read("*a"))
  f:close()
end
-- Each wrk thread starts at its own place in the turn, so that the two send different ones.
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end
local next = 0
function init(args)
  next = (id - 1) * math.floor(#requests / 2)
end
request = function()
  next = next % #requests + 1
  return requests[next]
end
LUA

# The same battlefront under 16 names in turn, each wrk thread sending its own half:
# every upload is read and checked in full (its maps and records are stored unchanged, so none
# is replayed). The requests are made once, so that wrk does not build 430 kB at each.
renamed=16
mkdir -p "$work/renamed"
for i in $(seq "$renamed"); do
  sed '0,/"name":"\([^"]*\)"/s//"name":"\1 '"$i"'"/' "$work/upload.json" >"$work/renamed/$i.json"
done
cat >"$work/renamed.lua" <<'LUA'
-- Built before wrk knows its host: the Host field is named here (HTTP/1.1 requires it).
local headers = { ["Host"] = "127.0.0.1", ["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. os.getenv("TOKEN") }
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end
local requests = {}
function init(args)
  for i = id, tonumber(os.getenv("RENAMED")), 2 do
    local f = io.open(os.getenv("RENAMED_DIR") .. "/" .. i .. ".json", "rb")
    requests[#requests + 1] = wrk.format("POST", "/battlefront", headers, f:read("*a"))
    f:close()
  end
end
local next = 0
request = function()
  next = next % #requests + 1
  return requests[next]
end
LUA

echo '-- the URL as it is' >"$work/get.lua"

# measure NAME URL SCRIPT: one wrk run; prints "p50 p99 requests/s non-2xx load" (load: the
# 1-minute load average at the end of the run).
measure() {
  local out
  out="$(TOKEN="$token" BODY="$work/upload.json" MANY="$many" MANY_DIR="$work/many" RENAMED="$renamed" RENAMED_DIR="$work/renamed" wrk -t2 -c"$connections" -d"${duration}s" --timeout 10s --latency \
    -s "$3" "$2" 2>&1)"
  local p50 p99 rps bad
  p50="$(echo "$out" | awk '$1=="50%"{print $2}')"
  p99="$(echo "$out" | awk '$1=="99%"{print $2}')"
  rps="$(echo "$out" | awk '$1=="Requests/sec:"{print $2}')"
  bad="$(echo "$out" | awk '/Non-2xx|Socket errors/{print}' | tr -s ' ' | tr ' ' '_')"
  echo "$p50 $p99 $rps ${bad:-0} $(cut -d' ' -f1 /proc/loadavg)"
}
ms() { echo "$1" | awk '{v=$1; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.2f", v}'; }

load0="$(cut -d' ' -f1-3 /proc/loadavg)"
read -r t50 t99 trps tbad tload < <(measure top "$base" "$work/top.lua")
read -r n50 n99 nrps _ nload < <(measure nginx "https://127.0.0.1:$nginx_port" "$work/top.lua")
read -r u50 u99 urps ubad uload < <(measure upload "$base/battlefront" "$work/upload.lua")
read -r m50 m99 mrps _ mload < <(measure nginx-upload "https://127.0.0.1:$nginx_port/battlefront" "$work/get.lua")
read -r b50 b99 brps _ bload < <(measure nginx-receive "https://127.0.0.1:$nginx_port/battlefront" "$work/upload.lua")
read -r a50 a99 arps abad aload < <(measure many "$base/battlefront" "$work/many.lua")
read -r r50 r99 rrps rbad rload < <(measure renamed "$base/battlefront" "$work/renamed.lua")
# New battlefronts, one request at a time (each over a new connection: the time includes the
# TLS handshake), every record replayed.
firsts_ms=()
for i in $(seq "$firsts"); do
  "$data" upload --levels 30 >"$work/first.json"
  firsts_ms+=("$(curl -s -o "$work/first.out" -w '%{time_total}' --cacert "$cert" -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' --data-binary @"$work/first.json" "$base/battlefront" |
    awk '{printf "%.1f", $1 * 1000}')")
  grep -q '"battlefrontUuid"' "$work/first.out" || { cat "$work/first.out"; exit 1; }
done
rows="$(curl -s --cacert "$cert" -H "Authorization: Bearer $token" "$base/battlefronts/level-top?page=1&limit=1" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["total"])')"

echo
echo "database: $modes, $rows battlefronts, $((fronts * per)) seeded records, $connections connections, ${duration} s a run"
echo "load average before: $load0; at the end of each run: level-top $tload, its nginx $nload, upload $uload, its nginx $mload (reply) and $bload (body read), $many battlefronts $aload, renamed $rload"
echo "nginx, reply as a static file: p99 $(ms "$m99") ms; body read and the reply returned: p50 $(ms "$b50") ms, p99 $(ms "$b99") ms, $brps requests/s"
echo "| run | p50 ms | p99 ms | requests/s | non-2xx | nginx p99 ms | p99 / nginx p99 | p99 / nginx p99, body read |"
echo "|---|---|---|---|---|---|---|---|"
ratio() { echo "$(ms "$1") / $(ms "$2")" | bc -l; }
printf "| level-top page (%s) | %s | %s | %s | %s | %s | %.1f | |\n" "$modes" "$(ms "$t50")" "$(ms "$t99")" "$trps" "$tbad" \
  "$(ms "$n99")" "$(ratio "$t99" "$n99")"
row() {  # NAME P50 P99 RPS BAD
  printf "| %s (%s) | %s | %s | %s | %s | %s | %.1f | %.1f |\n" "$1" "$modes" "$(ms "$2")" "$(ms "$3")" "$4" "$5" \
    "$(ms "$m99")" "$(ratio "$3" "$m99")" "$(ratio "$3" "$b99")"
}
row "upload, 30 levels" "$u50" "$u99" "$urps" "$ubad"
row "upload, 30 levels, $many battlefronts in turn" "$a50" "$a99" "$arps" "$abad"
row "upload, 30 levels, renamed at each request" "$r50" "$r99" "$rrps" "$rbad"
echo "new 30-level battlefronts, one at a time (ms each, TLS handshake included): ${firsts_ms[*]}"
