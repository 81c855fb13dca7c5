#!/usr/bin/env bash
# What one 430 kB upload costs the server, by hand only (never in scripts/test):
#   bench/server/upload_calls.sh [SERVER]        (default build/server/zelvar-server)
# Starts the server on 127.0.0.1 with a small SQLite database, stores one 30-level battlefront,
# then sends it again UPLOADS (300) times in turn over one keep-alive connection: the server's CPU
# time per upload (from /proc, so other work on the machine blurs it less than a load run), and,
# over a second round under `strace -c -f`, the system calls per upload. Installs strace when
# missing. The server's rate limits are off.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
server="${1:-$here/build/server/zelvar-server}"
data="$here/build/bench/server/server_bench_data"
uploads="${UPLOADS:-300}"
command -v strace >/dev/null || apt-get install -y -qq --no-install-recommends strace >/dev/null
[ -x "$data" ] || "$here/scripts/build" --target server_bench_data >/dev/null
work="$(mktemp -d)"
pid=""
cleanup() { [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/srv"
"$data" seed --database "sqlite:$work/srv/zelvar.sqlite3" --battlefronts 10 --records-per-battlefront 1 >/dev/null
"$data" upload --levels 30 >"$work/upload.json"
source "$here/scripts/serve"
started=0
serve_start "$work/out" "$work/err" "$server" --data-dir "$work/srv" --port 0 --quiet --rate-per-address 0 \
  --rate-per-token 0 && started=1
pid="$serve_pid"
((started)) || exit 1
port="$serve_port"
send() {  # COUNT: the battlefront sent COUNT times over one connection, each answered 200
  python3 - "$port" "$work/upload.json" "$1" <<'PY'
import http.client, json, ssl, sys
port, body, count = int(sys.argv[1]), open(sys.argv[2], "rb").read(), int(sys.argv[3])
tls = ssl.create_default_context()
tls.check_hostname, tls.verify_mode = False, ssl.CERT_NONE
c = http.client.HTTPSConnection("127.0.0.1", port, context=tls)
c.request("POST", "/device", body=json.dumps({"platform": "linux", "locale": "en_US", "deviceUuid": "bench-device"}),
          headers={"Content-Type": "application/json"})
r = c.getresponse(); r.read()
token = r.getheader("Authorization")
for _ in range(count):
    c.request("POST", "/battlefront", body=body, headers={"Content-Type": "application/json", "Authorization": token})
    r = c.getresponse(); r.read()
    if r.status != 200: sys.exit(f"upload answered {r.status}")
PY
}
send 1  # stored once; every later upload is the same battlefront sent again
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0="$(ticks)" w0="$(date +%s.%N)"
send "$uploads"
t1="$(ticks)" w1="$(date +%s.%N)"
hz="$(getconf CLK_TCK)"
echo "server CPU per upload: $(echo "scale=3; ($t1 - $t0) * 1000 / $hz / $uploads" | bc) ms;" \
  "wall time per upload: $(echo "scale=3; ($w1 - $w0) * 1000 / $uploads" | bc) ms (load $(cut -d' ' -f1 /proc/loadavg))"
strace -c -f -p "$pid" -o "$work/calls.txt" 2>/dev/null &
tracer=$!
sleep 1
send "$uploads"
kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
echo "system calls per upload:"
awk -v n="$uploads" 'NR > 2 && $NF != "total" && $4 + 0 > 0 && $4 / n >= 0.5 {printf "  %-16s %6.1f\n", $NF, $4 / n}' "$work/calls.txt"
