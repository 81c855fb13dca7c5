#!/usr/bin/env bash
# zelvar-tool stats over a store that autoplay leaves: every level measured, won levels fully
# cleared, useful clicks never more than clicks, and each battlefront's line the sum of its won
# levels. Argument: the zelvar-tool executable.
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$work/store"
"$tool" autoplay --data-dir "$work/store" --battlefronts 2 --levels 3 --lose-rate 0.3 --seed 11 >/dev/null
"$tool" stats --data-dir "$work/store" --json >"$work/stats.jsonl"
"$tool" stats --data-dir "$work/store" | grep -q "total of 3 won levels"
python3 - "$work/stats.jsonl" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
levels = [l for l in lines if "level" in l]
fronts = [l for l in lines if "wonLevels" in l]
assert len(fronts) == 2 and len(levels) == 6, (len(fronts), len(levels))
for l in levels:
    assert l["threeBv"] > 0 and l["usefulClicks"] <= l["clicks"], l
    if l["result"] == "won":
        assert l["solvedThreeBv"] == l["threeBv"], l
        assert abs(l["efficiency"] - l["solvedThreeBv"] / l["usefulClicks"]) < 1e-9, l
for f in fronts:
    won = [l for l in levels if l["battlefront"] == f["battlefront"] and l["result"] == "won"]
    assert f["wonLevels"] == len(won) == 3, f
    assert f["threeBv"] == sum(l["threeBv"] for l in won), f
    assert f["usefulClicks"] == sum(l["usefulClicks"] for l in won), f
print("stats checked:", len(levels), "levels,", len(fronts), "battlefronts")
PY
