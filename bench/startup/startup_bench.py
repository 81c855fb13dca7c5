#!/usr/bin/python3
"""Side-by-side start-up of Zelvar and GNOME Mines on one X server (run.sh starts it).

Every start is timed the same way: from just before the process is launched to the X server's
MapNotify of a top-level window whose _NET_WM_PID is that process ("window visible"), seen by
this script as an X client listening to the root window's substructure. For Zelvar also: to the
home page's first frame (its progress indicator while the local list loads), and to the first
frame of the loaded home page (its list and buttons), from its own probes (ZELVAR_PROBE=first-frame
and home-shown print the wall time).
Resident memory: Rss and Pss of /proc/PID/smaps_rollup 3 s after the launch. The programs take
turns, start by start, so that a change in the machine's load touches all of them alike.

With --floor, also the smallest Qt Quick program of the same kind (quick_floor.cpp): a window
with a label and a progress indicator, in the Material style and in plain Qt Quick, on the
software scene graph.

With --compare LABEL=PATH, also another build of Zelvar (an earlier one, to measure a change
in the same run).

  startup_bench.py --runs N --zelvar PATH [--floor PATH] [--compare LABEL=PATH ...]
                   --home NAME=DIR [--home NAME=DIR ...]
"""
import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import time

from Xlib import X, display


def mapped_window_pid(d, window, pid_atom):
    try:
        prop = window.get_full_property(pid_atom, X.AnyPropertyType)
    except Exception:
        return None
    return prop.value[0] if prop and len(prop.value) else None


def memory(pid):
    rss = pss = None
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def one_start(d, pid_atom, argv, env):
    """Launches argv; answers (ms to a mapped window, ms to the first frame or None, Rss kB, Pss kB,
    ms to the loaded home page or None)."""
    root = d.screen().root
    while d.pending_events():
        d.next_event()
    start = time.time()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    mapped_ms = frame_ms = home_ms = None
    fd = d.fileno()
    out = proc.stdout.fileno()
    os.set_blocking(out, False)
    buffer = ""
    out_closed = False
    deadline = start + 3.0
    while time.time() < deadline:
        timeout = max(0.0, deadline - time.time())
        ready, _, _ = select.select([fd] + ([] if out_closed else [out]), [], [], timeout)
        now = time.time()
        if fd in ready or d.pending_events():
            while d.pending_events():
                e = d.next_event()
                if e.type == X.MapNotify and mapped_ms is None:
                    if mapped_window_pid(d, e.window, pid_atom) == proc.pid:
                        mapped_ms = (now - start) * 1000
        if out in ready:
            try:
                chunk = os.read(out, 65536)
            except BlockingIOError:
                chunk = b""
            buffer += chunk.decode(errors="replace")
            if not chunk:
                out_closed = True
            for line in buffer.splitlines():
                if line.startswith("first-frame-ms ") and frame_ms is None:
                    frame_ms = int(line.split()[1]) - start * 1000
                if line.startswith("home-shown-ms ") and home_ms is None:
                    home_ms = int(line.split()[1]) - start * 1000
    rss, pss = memory(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return mapped_ms, frame_ms, rss, pss, home_ms


def summary(values, unit, scale=1.0):
    values = [v * scale for v in values if v is not None]
    if not values:
        return "-"
    return f"{statistics.median(values):.0f} {unit} ({min(values):.0f} … {max(values):.0f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--zelvar", required=True)
    ap.add_argument("--mines", default="/usr/games/gnome-mines")
    ap.add_argument("--floor", help="zelvar_quick_floor: the smallest Qt Quick program of the same kind")
    ap.add_argument("--compare", action="append", default=[], help="LABEL=PATH: another build of Zelvar")
    ap.add_argument("--home", action="append", required=True, help="NAME=DIR: a HOME holding a store")
    args = ap.parse_args()

    d = display.Display()
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    pid_atom = d.intern_atom("_NET_WM_PID")

    base = dict(os.environ)
    # No locale: Zelvar's locale rule then shows Chinese (the CJK faces), GNOME Mines English;
    # one line more shows Zelvar in English.
    for var in ("QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND", "QT_QPA_PLATFORM", "ZELVAR_PROBE",
                "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        base.pop(var, None)
    # No web service: the registration fails at once and changes nothing on screen.
    base["ZELVAR_API_BASE_URL"] = "https://127.0.0.1:9"

    print(f"{'store':<16} {'program':<36} {'first frame':<24} {'home shown':<24} {'window mapped':<24} "
          f"{'Rss after 3 s':<22} Pss after 3 s")
    for home_arg in args.home:
        name, home = home_arg.split("=", 1)
        env = dict(base, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache")
        programs = [
            ("zelvar (its own choice)", [args.zelvar], dict(env, ZELVAR_PROBE="first-frame,home-shown")),
            ("zelvar (its own choice), English", [args.zelvar],
             dict(env, ZELVAR_PROBE="first-frame,home-shown", LANG="en_US.UTF-8")),
            ("zelvar, OpenGL (llvmpipe)", [args.zelvar], dict(env, ZELVAR_PROBE="first-frame,home-shown", QSG_RHI_BACKEND="opengl")),
            ("zelvar, QT_QUICK_BACKEND=software", [args.zelvar],
             dict(env, ZELVAR_PROBE="first-frame,home-shown", QT_QUICK_BACKEND="software")),
            ("gnome-mines", [args.mines], env),
        ]
        for other in args.compare:
            label, path = other.split("=", 1)
            programs.append((f"zelvar {label}", [path], dict(env, ZELVAR_PROBE="first-frame,home-shown")))
        if args.floor:
            # On the software scene graph, which Zelvar chooses on a machine without a GPU.
            soft = dict(env, QT_QUICK_BACKEND="software")
            programs += [("Qt Quick floor, Material, software", [args.floor, "controls"], soft),
                         ("Qt Quick floor, plain, software", [args.floor, "plain"], soft)]
        # One start of each first, not counted: the page cache holds every program's files.
        for _, argv, penv in programs:
            one_start(d, pid_atom, argv, penv)
        results = {label: [] for label, _, _ in programs}
        for _ in range(args.runs):
            for label, argv, penv in programs:
                results[label].append(one_start(d, pid_atom, argv, penv))
        for label, _, _ in programs:
            r = results[label]
            print(f"{name:<16} {label:<36} {summary([x[1] for x in r], 'ms'):<24} {summary([x[4] for x in r], 'ms'):<24} "
                  f"{summary([x[0] for x in r], 'ms'):<24} "
                  f"{summary([x[2] for x in r], 'MB', 1 / 1024):<22} {summary([x[3] for x in r], 'MB', 1 / 1024)}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
