#!/usr/bin/python3
"""Where a start of Zelvar goes: N starts (after one uncounted) with ZELVAR_PROBE=marks, the
median, min and max ms between consecutive steps, from just before the launch to the first frame
and on to the loaded home page (run.sh runs it inside its X server).

  marks.py --runs N --zelvar PATH --home NAME=DIR [--home NAME=DIR ...] [VAR=VALUE ...]
"""
import argparse
import os
import statistics
import subprocess
import threading
import time


def one_start(argv, env):
    """Answers [(step, wall ms)] from the launch to the loaded home page."""
    start = time.time() * 1000
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    steps = [("launch", start)]
    # A start that never shows its home page ends after 10 s.
    watchdog = threading.Timer(10, proc.kill)
    watchdog.start()
    try:
        for line in proc.stdout:
            parts = line.split()
            if len(parts) < 2:
                continue
            if parts[0] == "mark":
                steps.append((parts[1], int(parts[2])))
            elif parts[0] in ("first-frame-ms", "home-shown-ms"):
                steps.append((parts[0][:-3], int(parts[1])))
                if parts[0] == "home-shown-ms":
                    break
    finally:
        watchdog.cancel()
        proc.terminate()
        proc.wait()
    return steps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--zelvar", required=True)
    ap.add_argument("--home", action="append", required=True, help="NAME=DIR: a HOME holding a store")
    ap.add_argument("env", nargs="*", help="VAR=VALUE for Zelvar")
    args = ap.parse_args()
    base = dict(os.environ, ZELVAR_PROBE="marks,first-frame,home-shown", ZELVAR_API_BASE_URL="https://127.0.0.1:9")
    for var in ("QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        base.pop(var, None)
    base.update(e.split("=", 1) for e in args.env)
    for home_arg in args.home:
        name, home = home_arg.split("=", 1)
        env = dict(base, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache")
        one_start([args.zelvar], env)
        spans = {}
        for _ in range(args.runs):
            steps = one_start([args.zelvar], env)
            for (a, ta), (b, tb) in zip(steps, steps[1:]):
                spans.setdefault(f"{a} -> {b}", []).append(tb - ta)
            for end in ("first-frame", "home-shown"):
                at = [t for s, t in steps if s == end]
                if at:
                    spans.setdefault(f"launch -> {end} (total)", []).append(at[0] - steps[0][1])
        print(f"{name}: ms, median (min … max) of {args.runs} starts{' with ' + ' '.join(args.env) if args.env else ''}")
        for span, values in spans.items():
            print(f"  {span:<36} {statistics.median(values):5.0f} ({min(values):.0f} … {max(values):.0f})")


if __name__ == "__main__":
    main()
