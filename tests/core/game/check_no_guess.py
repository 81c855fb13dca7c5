#!/usr/bin/env python3
"""Independent no-guess checker for the maps `zelvar-tool mapgen` prints.

It shares no code and no method with the generator's own check. For every map it verifies the
JSON fields, the mine count of the level (recomputed here from the level schedule), that the
3 x 3 block of the first click is free, and then plays the game:

  * the first click opens its cell; a 0 opens its neighbours (the game's flood fill);
  * a number whose flagged neighbours already equal it opens its other closed neighbours; a
    number whose closed neighbours are exactly the mines it still misses flags them all;
  * when that is stuck, it looks for witnesses: for every closed cell next to a number, a whole
    arrangement of the frontier that satisfies every number and leaves a mine count the rest
    of the board can absorb, once with the cell a mine and once with it free. A cell without a
    "mine" witness is free, one without a "free" witness is a mine; likewise for the closed
    cells that touch no number, taken together. The search is exhaustive, so "no witness" is a
    proof.

A map passes when every free cell gets opened this way. Any other outcome is reported and the
script exits with status 1.

Usage:
  check_no_guess.py FILE|-                    check JSON lines (one map a line)
  check_no_guess.py --tool PATH [--quick]     run PATH mapgen over a table of levels and clicks
"""

import base64
import json
import subprocess
import sys
import time

W, H = 16, 30


def mines_for_level(level):
    if level < 0:
        return 15 if level < -15 else 15 + 6 * (level + 15)
    steps = [6, 6, 3, 3, 3, 2, 2, 2]
    mines = 81
    for i in range(min(level, 8)):
        mines += steps[i]
    return mines + max(level - 8, 0)


def neighbours(c):
    x, y = c % W, c // W
    out = []
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            nx, ny = x + dx, y + dy
            if (dx or dy) and 0 <= nx < W and 0 <= ny < H:
                out.append(ny * W + nx)
    return out


NB = [neighbours(c) for c in range(W * H)]


class Witness:
    """Exhaustive search for one frontier arrangement with a forced cell and a mine range."""

    def __init__(self, variables, constraints):
        self.vars = variables                      # list of cells
        self.index = {c: i for i, c in enumerate(variables)}
        self.cons = constraints                    # list of (need, [var indices])
        self.of_var = [[] for _ in variables]
        for k, (_, vs) in enumerate(constraints):
            for v in vs:
                self.of_var[v].append(k)

    def order_from(self, start):
        seen = {start}
        order = [start]
        i = 0
        while True:
            while i < len(order):
                v = order[i]
                i += 1
                for k in self.of_var[v]:
                    for w in self.cons[k][1]:
                        if w not in seen:
                            seen.add(w)
                            order.append(w)
            rest = [v for v in range(len(self.vars)) if v not in seen]
            if not rest:
                return order
            seen.add(rest[0])
            order.append(rest[0])

    def find(self, forced_var, forced_value, lo, hi):
        """An assignment (list of 0/1) with the forced value and lo <= mines <= hi, or None."""
        n = len(self.vars)
        order = self.order_from(forced_var if forced_var is not None else 0) if n else []
        count = [0] * len(self.cons)
        left = [len(vs) for _, vs in self.cons]
        value = [0] * n

        def assign(v, val):
            ok = True
            for k in self.of_var[v]:
                count[k] += val
                left[k] -= 1
                need = self.cons[k][0]
                if count[k] > need or count[k] + left[k] < need:
                    ok = False
            return ok

        def undo(v, val):
            for k in self.of_var[v]:
                count[k] -= val
                left[k] += 1

        sys.setrecursionlimit(10000)

        def dfs(p, mines):
            if mines > hi or mines + (n - p) < lo:
                return False
            if p == n:
                return True
            v = order[p]
            choices = (forced_value,) if v == forced_var else (0, 1)
            for val in choices:
                if assign(v, val):
                    value[v] = val
                    if dfs(p + 1, mines + val):
                        undo(v, val)
                        return True
                undo(v, val)
            return False

        return list(value) if dfs(0, 0) else None


def play(mines, click, total):
    """True when a player who only makes proven moves opens every free cell."""
    opened, flagged = set(), set()
    free_cells = W * H - len(mines)
    number = [sum(1 for n in NB[c] if n in mines) for c in range(W * H)]

    def open_cell(c):
        stack = [c]
        while stack:
            d = stack.pop()
            if d in opened:
                continue
            if d in mines:
                raise AssertionError("opened a mine at (%d,%d)" % (d % W, d // W))
            opened.add(d)
            if number[d] == 0:
                stack.extend(n for n in NB[d] if n not in opened and n not in flagged)

    open_cell(click)
    while len(opened) < free_cells:
        changed = True
        while changed:
            changed = False
            for c in list(opened):
                closed = [n for n in NB[c] if n not in opened and n not in flagged]
                if not closed:
                    continue
                need = number[c] - sum(1 for n in NB[c] if n in flagged)
                if need == 0:
                    for n in closed:
                        open_cell(n)
                    changed = True
                elif need == len(closed):
                    flagged.update(closed)
                    changed = True
        if len(opened) == free_cells:
            break

        closed_all = [c for c in range(W * H) if c not in opened and c not in flagged]
        frontier = sorted({n for c in opened for n in NB[c] if n not in opened and n not in flagged})
        inside = [c for c in closed_all if c not in set(frontier)]
        remaining = total - len(flagged)
        var_index = {c: i for i, c in enumerate(frontier)}
        constraints = []
        for c in opened:
            vs = [var_index[n] for n in NB[c] if n in var_index]
            if vs:
                constraints.append((number[c] - sum(1 for n in NB[c] if n in flagged), vs))
        search = Witness(frontier, constraints)
        lo, hi = remaining - len(inside), remaining

        seen_mine = [False] * len(frontier)
        seen_free = [False] * len(frontier)

        def note(sol):
            for i, v in enumerate(sol):
                (seen_mine if v else seen_free)[i] = True

        proven_free, proven_mine = [], []
        for i in range(len(frontier)):
            for val, seen, proven in ((1, seen_mine, proven_free), (0, seen_free, proven_mine)):
                if seen[i]:
                    continue
                sol = search.find(i, val, lo, hi)
                if sol is None:
                    proven.append(frontier[i])
                else:
                    note(sol)
        inside_free = inside_mine = False
        if inside:
            # Inside holds remaining - (frontier mines): a mine needs frontier <= remaining - 1.
            inside_free = search.find(None, None, lo, hi - 1) is None if frontier else remaining == 0
            inside_mine = search.find(None, None, lo + 1, hi) is None if frontier else remaining == len(inside)
        if not (proven_free or proven_mine or inside_free or inside_mine):
            return False
        flagged.update(proven_mine)
        if inside_mine:
            flagged.update(inside)
        for c in proven_free + (inside if inside_free else []):
            open_cell(c)
    return True


def check_map(line):
    m = json.loads(line)
    problems = []
    for key in ("uuid", "bitmapBase64", "mineCount", "createdAt", "level", "width", "height", "firstClickX",
                "firstClickY", "locked"):
        if key not in m:
            problems.append("missing " + key)
    if problems:
        return problems
    if (m["width"], m["height"]) != (W, H):
        return ["board is %sx%s" % (m["width"], m["height"])]
    raw = base64.b64decode(m["bitmapBase64"], validate=True)
    if len(raw) != 60:
        return ["bitmap has %d bytes" % len(raw)]
    mines = {i for i in range(W * H) if raw[i // 8] >> (7 - i % 8) & 1}
    level, cx, cy = m["level"], m["firstClickX"], m["firstClickY"]
    if m["mineCount"] != mines_for_level(level):
        problems.append("mineCount %d, level %d has %d" % (m["mineCount"], level, mines_for_level(level)))
    if len(mines) != m["mineCount"]:
        problems.append("%d mines on the board, mineCount %d" % (len(mines), m["mineCount"]))
    block = [(cy + dy) * W + cx + dx for dy in (-1, 0, 1) for dx in (-1, 0, 1)
             if 0 <= cx + dx < W and 0 <= cy + dy < H]
    if any(c in mines for c in block):
        problems.append("a mine in the block of the first click")
    if problems:
        return problems
    try:
        if not play(mines, cy * W + cx, len(mines)):
            problems.append("needs a guess")
    except AssertionError as e:
        problems.append(str(e))
    return problems


def check_lines(lines, label):
    bad = 0
    count = 0
    for line in lines:
        line = line.strip()
        if not line:
            continue
        count += 1
        problems = check_map(line)
        if problems:
            bad += 1
            print("FAIL %s map %d: %s\n  %s" % (label, count, "; ".join(problems), line))
    return count, bad


TABLE_LEVELS = [-15, -8, -1, 0, 4, 10, 20, 50, 100, 150, 200, 250, 300, 350, 371]
TABLE_CLICKS = [(7, 15), (0, 0), (15, 12), (3, 29)]


def main(argv):
    if len(argv) >= 2 and argv[0] == "--tool":
        tool = argv[1]
        per_run = 2 if "--quick" in argv else 10
        total = failed = 0
        start = time.time()
        for i, level in enumerate(TABLE_LEVELS):
            for j, (x, y) in enumerate(TABLE_CLICKS):
                seed = 1000 + 37 * i + j
                cmd = [tool, "mapgen", "--level", str(level), "--x", str(x), "--y", str(y), "--count", str(per_run),
                       "--seed", str(seed)]
                run = subprocess.run(cmd, capture_output=True, text=True, check=True)
                if "untested fallbacks: 0," not in run.stderr:
                    print("FAIL %s: %s" % (" ".join(cmd), run.stderr.strip()))
                    failed += 1
                n, bad = check_lines(run.stdout.splitlines(), "level %d click %d,%d seed %d" % (level, x, y, seed))
                if n != per_run:
                    print("FAIL %s printed %d maps" % (" ".join(cmd), n))
                    failed += 1
                total += n
                failed += bad
        print("checked %d maps, %d failures, %.1f s" % (total, failed, time.time() - start))
        return 1 if failed else 0
    if len(argv) == 1:
        lines = sys.stdin if argv[0] == "-" else open(argv[0], encoding="utf-8")
        n, bad = check_lines(lines, argv[0])
        print("checked %d maps, %d failures" % (n, bad))
        return 1 if bad or n == 0 else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
