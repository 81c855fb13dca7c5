#!/usr/bin/env python3
"""Hostile clients against a running zelvar-server, by hand only (bench/server/hostile.sh starts
the server and calls this). Each attack comes from 127.0.0.1 while a probe on 127.0.0.2 asks for
/client-version every 100 ms over a fresh TLS connection; the table gives the probe's worst and
median latency, and the server's resident memory at its peak during the attack and 3 s after it.
Everything goes to loopback addresses; every loop is bounded in count and time.

  hostile.py PORT SERVER_PID [ATTACK ...]     (default: every attack)
"""
import os
import resource
import socket
import ssl
import statistics
import sys
import threading
import time

PORT = int(sys.argv[1])
PID = int(sys.argv[2])
CHOSEN = sys.argv[3:]
ATTACKER = "127.0.0.1"
PROBE = "127.0.0.2"
HEAD_SECONDS = 20  # no attack runs longer than the server's 15 s deadlines and then some

_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE


def rss_mb():
    with open(f"/proc/{PID}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def tls(source=ATTACKER, timeout=10):
    raw = socket.create_connection(("127.0.0.1", PORT), timeout=timeout, source_address=(source, 0))
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return context.wrap_socket(raw, server_hostname="localhost")


def read_reply(s, deadline=5.0):
    s.settimeout(deadline)
    data = b""
    while b"\r\n\r\n" not in data:
        piece = s.recv(65536)
        if not piece:
            break
        data += piece
    return data


class Probe(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.latencies, self.failures, self.stop = [], 0, False

    def run(self):
        while not self.stop:
            start = time.monotonic()
            try:
                with tls(PROBE, timeout=5) as s:
                    s.sendall(b"GET /client-version HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                    ok = read_reply(s).startswith(b"HTTP/1.1 200")
                self.latencies.append(time.monotonic() - start)
                self.failures += 0 if ok else 1
            except OSError:
                self.failures += 1
                self.latencies.append(time.monotonic() - start)
            time.sleep(max(0.0, 0.1 - (time.monotonic() - start)))


class Peak(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.peak, self.stop = rss_mb(), False

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, rss_mb())
            time.sleep(0.05)


def answer(s):
    """The status line the server sent, if any, within a second."""
    try:
        return read_reply(s, 1.0).split(b"\r\n")[0].decode(errors="replace") or "closed"
    except OSError:
        return "closed"


def closed(sockets):
    for s in sockets:
        try:
            s.close()
        except OSError:
            pass


# Each attack returns a note for its row.

def drip_head():
    """A head of 64,000 bytes, one TLS record a byte."""
    s = tls()
    sent = 0
    end = time.monotonic() + HEAD_SECONDS
    try:
        s.sendall(b"GET /client-version HTTP/1.1\r\nHost: h\r\nX-Pad: ")
        while sent < 64000 and time.monotonic() < end:
            s.sendall(b"a")
            sent += 1
        s.sendall(b"\r\n\r\n")
    except OSError:
        pass
    note = f"{sent} one-byte records, then the head's end: {answer(s)}"
    closed([s])
    return note


def drip_blank_lines():
    """Blank lines before a request line, one TLS record a byte."""
    s = tls()
    sent = 0
    end = time.monotonic() + HEAD_SECONDS
    try:
        while sent < 65000 and time.monotonic() < end:
            s.sendall(b"\r" if sent % 2 == 0 else b"\n")
            sent += 1
    except OSError:
        pass
    note = f"{sent} one-byte records sent (its answer was dropped while they came): {answer(s)}"
    closed([s])
    return note


def one_byte_chunks():
    """A chunked body of one-byte chunks, about 8 MB on the wire."""
    s = tls()
    s.sendall(b"POST /battlefront HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
              b"Transfer-Encoding: chunked\r\n\r\n")
    chunk = b"1\r\nx\r\n" * 10000
    sent = 0
    end = time.monotonic() + HEAD_SECONDS
    try:
        while sent < 8_000_000 and time.monotonic() < end:
            s.sendall(chunk)
            sent += len(chunk)
        s.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    note = f"{sent // 1_000_000} MB of chunks sent, then: {answer(s)}"
    closed([s])
    return note


def idle_tcp():
    """4,000 TCP connections that never send a byte, held 10 s."""
    held = []
    for _ in range(4000):
        try:
            raw = socket.create_connection(("127.0.0.1", PORT), timeout=2, source_address=(ATTACKER, 0))
            held.append(raw)
        except OSError:
            break
    time.sleep(10)
    alive = 0
    for raw in held:
        raw.setblocking(False)
        try:
            alive += 1 if raw.recv(1) is None else 0
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    closed(held)
    return f"{len(held)} opened, {alive} still open after 10 s"


def large_bodies(count=120):
    """`count` connections announcing 8 MB bodies and sending 6 MB of each, held 5 s."""
    results = {"refused": 0, "held": 0}
    lock = threading.Lock()
    sockets = []

    def one():
        try:
            s = tls(timeout=20)
            with lock:
                sockets.append(s)
            s.sendall(b"POST /battlefront HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                      b"Content-Length: 8000000\r\n\r\n")
            piece = b" " * 65536
            for _ in range(6_000_000 // len(piece)):
                s.sendall(piece)
            with lock:
                results["held"] += 1
        except OSError:
            with lock:
                results["refused"] += 1

    threads = [threading.Thread(target=one) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    time.sleep(5)
    closed(sockets)
    return f"{results['held']} sent 6 MB, {results['refused']} refused or cut"


ATTACKS = {
    "drip-head": drip_head,
    "drip-blank-lines": drip_blank_lines,
    "one-byte-chunks": one_byte_chunks,
    "idle-tcp": idle_tcp,
    "large-bodies": large_bodies,
}


def idle_tls_memory(count=3000, addresses=60):
    """Resident memory for each of `count` idle TLS connections (from several loopback addresses,
    within the per-address cap), each asking for /client-version every 3 s to stay open."""
    before = rss_mb()
    sockets, lock, stop = [], threading.Lock(), [False]

    def opener(index):
        mine = []
        for i in range(count // 30):
            source = f"127.0.1.{1 + (index * (count // 30) + i) % addresses}"
            try:
                mine.append(tls(source))
            except OSError:
                pass
        with lock:
            sockets.extend(mine)
        while not stop[0]:
            for s in mine:
                try:
                    s.sendall(b"GET /client-version HTTP/1.1\r\nHost: h\r\n\r\n")
                    s.recv(65536)
                except OSError:
                    pass
            time.sleep(3)

    threads = [threading.Thread(target=opener, args=(i,), daemon=True) for i in range(30)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with lock:
            if len(sockets) >= count - 30 * (count // 30 == 0):
                break
        time.sleep(0.2)
    time.sleep(4)
    held = len(sockets)
    during = rss_mb()
    stop[0] = True
    for t in threads:
        t.join(timeout=10)
    closed(sockets)
    return held, before, during


def main():
    print(f"| attack (from {ATTACKER}) | probe worst | probe median | probe failures | peak RSS | RSS 3 s after | what happened |")
    print("|---|---|---|---|---|---|---|")
    for name, attack in ATTACKS.items():
        if CHOSEN and name not in CHOSEN:
            continue
        probe, peak = Probe(), Peak()
        peak.start()
        probe.start()
        time.sleep(0.5)
        note = attack()
        time.sleep(0.5)
        probe.stop = peak.stop = True
        probe.join()
        peak.join()
        time.sleep(3)
        after = rss_mb()
        worst = max(probe.latencies) * 1000
        median = statistics.median(probe.latencies) * 1000
        print(f"| {name} | {worst:.0f} ms | {median:.1f} ms | {probe.failures} of {len(probe.latencies)} |"
              f" {peak.peak:.0f} MB | {after:.0f} MB | {note} |", flush=True)
    if not CHOSEN or "idle-tls" in CHOSEN:
        held, before, during = idle_tls_memory()
        per = (during - before) * 1024 / max(1, held)
        print(f"\nidle TLS connections: {held} held, RSS {before:.0f} MB -> {during:.0f} MB, "
              f"{per:.1f} kB each")


main()
