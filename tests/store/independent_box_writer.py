#!/usr/bin/env python3
"""An independent writer of box files, written from the file format alone (Python standard
library only: its own CRC-32 table and its own AES-256, checked against published test vectors).

    independent_box_writer.py write DIR
        writes plain.zbox, encrypted.zbox, torn.zbox, key.b64 and expected.jsonl into DIR
    independent_box_writer.py check FIXTURES_DIR ZELVAR_TOOL
        rewrites the fixtures into a scratch directory, checks that they equal the committed
        ones byte for byte, and checks `zelvar-tool box dump` against the expected lines

The vectors of the encrypted box come from a seeded generator, so the files are reproducible.
"""
import base64
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone

# Local date-times print in the local zone; the fixtures are written for UTC, and the tool runs
# with the same setting.
os.environ["TZ"] = "UTC"
time.tzset()

# ---- CRC-32 (IEEE 802.3, reflected 0xEDB88320), started from a seed ----

_CRC_TABLE = []
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    _CRC_TABLE.append(_c)


def crc32(data, seed=0):
    r = seed ^ 0xFFFFFFFF
    for b in data:
        r = _CRC_TABLE[(r ^ b) & 0xFF] ^ (r >> 8)
    return r ^ 0xFFFFFFFF


# ---- AES-256 encryption (FIPS-197), CBC with PKCS#7 padding ----

def _rotl8(x, s):
    return ((x << s) | (x >> (8 - s))) & 0xFF


def _make_sbox():
    sbox = [0] * 256
    p = q = 1
    while True:
        p = (p ^ (p << 1) ^ (0x1B if p & 0x80 else 0)) & 0xFF
        q ^= q << 1
        q ^= q << 2
        q ^= q << 4
        q &= 0xFF
        if q & 0x80:
            q ^= 0x09
        sbox[p] = q ^ _rotl8(q, 1) ^ _rotl8(q, 2) ^ _rotl8(q, 3) ^ _rotl8(q, 4) ^ 0x63
        if p == 1:
            break
    sbox[0] = 0x63
    return sbox


_SBOX = _make_sbox()


def _xtime(a):
    return ((a << 1) ^ 0x1B) & 0xFF if a & 0x80 else a << 1


def _expand_key(key):
    assert len(key) == 32
    words = [list(key[4 * i:4 * i + 4]) for i in range(8)]
    rcon = 1
    for i in range(8, 60):
        t = list(words[i - 1])
        if i % 8 == 0:
            t = t[1:] + t[:1]
            t = [_SBOX[b] for b in t]
            t[0] ^= rcon
            rcon = _xtime(rcon)
        elif i % 8 == 4:
            t = [_SBOX[b] for b in t]
        words.append([a ^ b for a, b in zip(words[i - 8], t)])
    return [sum(words[4 * r:4 * r + 4], []) for r in range(15)]


def _encrypt_block(round_keys, block):
    s = [a ^ b for a, b in zip(block, round_keys[0])]
    for rnd in range(1, 15):
        s = [_SBOX[b] for b in s]
        s = [s[r + 4 * ((c + r) % 4)] for c in range(4) for r in range(4)]
        if rnd != 14:
            out = []
            for c in range(4):
                a = s[4 * c:4 * c + 4]
                t = a[0] ^ a[1] ^ a[2] ^ a[3]
                out += [a[i] ^ t ^ _xtime(a[i] ^ a[(i + 1) % 4]) for i in range(4)]
            s = out
        s = [a ^ b for a, b in zip(s, round_keys[rnd])]
    return bytes(s)


def aes256_cbc_encrypt(key, iv, plain):
    pad = 16 - len(plain) % 16
    data = plain + bytes([pad]) * pad
    rk = _expand_key(key)
    out, prev = b"", iv
    for i in range(0, len(data), 16):
        prev = _encrypt_block(rk, [a ^ b for a, b in zip(data[i:i + 16], prev)])
        out += prev
    return out


def _self_test():
    # FIPS-197 appendix C.3 and the CRC-32 check value.
    rk = _expand_key(bytes(range(32)))
    assert _encrypt_block(rk, list(bytes.fromhex("00112233445566778899aabbccddeeff"))).hex() == \
        "8ea2b7ca516745bfeafc49904b496089"
    assert crc32(b"123456789") == 0xCBF43926


# ---- typed values ----

class Rec:
    """A record of registered type `type_id` with (field number, value) pairs."""

    def __init__(self, type_id, fields):
        self.type_id, self.fields = type_id, fields


class DT:
    def __init__(self, ms, utc, tag=18):
        self.ms, self.utc, self.tag = ms, utc, tag


class F64List(list):
    pass


class Bytes(bytes):
    pass


class BigInt(str):
    pass


class Raw(bytes):
    """Value bytes written as they are."""


def f64(x):
    return struct.pack("<d", float(x))


def u32(n):
    return struct.pack("<I", n)


def utf8(s):
    b = s.encode("utf-8")
    return u32(len(b)) + b


def encode(v):
    if isinstance(v, Raw):
        return bytes(v)
    if v is None:
        return b"\x00"
    if isinstance(v, bool):
        return b"\x03" + (b"\x01" if v else b"\x00")
    if isinstance(v, int):
        return b"\x01" + f64(v)
    if isinstance(v, float):
        return b"\x02" + f64(v)
    if isinstance(v, BigInt):
        return b"\x11" + bytes([len(v)]) + v.encode("ascii")
    if isinstance(v, str):
        return b"\x04" + utf8(v)
    if isinstance(v, Bytes):
        return b"\x05" + u32(len(v)) + bytes(v)
    if isinstance(v, F64List):
        return b"\x07" + u32(len(v)) + b"".join(f64(x) for x in v)
    if isinstance(v, DT):
        if v.tag == 16:
            return b"\x10" + f64(v.ms)
        return b"\x12" + f64(v.ms) + (b"\x01" if v.utc else b"\x00")
    if isinstance(v, Rec):
        out = bytes([32 + v.type_id, len(v.fields)])
        for no, fv in v.fields:
            out += bytes([no]) + encode(fv)
        return out
    if isinstance(v, dict):
        return b"\x0b" + u32(len(v)) + b"".join(encode(k) + encode(x) for k, x in v.items())
    if isinstance(v, list):
        if v and all(isinstance(x, bool) for x in v):
            return b"\x08" + u32(len(v)) + bytes(1 if x else 0 for x in v)
        if v and all(isinstance(x, int) and not isinstance(x, bool) for x in v):
            return b"\x06" + u32(len(v)) + b"".join(f64(x) for x in v)
        if v and all(isinstance(x, str) and not isinstance(x, BigInt) for x in v):
            return b"\x09" + u32(len(v)) + b"".join(utf8(x) for x in v)
        return b"\x0a" + u32(len(v)) + b"".join(encode(x) for x in v)
    raise TypeError(type(v))


def encode_key(k):
    if isinstance(k, int):
        return b"\x00" + u32(k)
    b = k.encode("utf-8")
    assert len(b) <= 255
    return b"\x01" + bytes([len(b)]) + b


def frame(key, value, cipher=None, rng=None, delete=False):
    body = encode_key(key)
    if not delete:
        plain = encode(value)
        if cipher:
            iv = bytes(rng.getrandbits(8) for _ in range(16))
            body += iv + aes256_cbc_encrypt(cipher, iv, plain)
        else:
            body += plain
    seed = crc32(hashlib.sha256(cipher).digest()) if cipher else 0
    head = u32(4 + len(body) + 4) + body
    return head + u32(crc32(head, seed))


# ---- the content of the fixture boxes ----

def iso(d):
    if d.utc:
        t = datetime.fromtimestamp(d.ms / 1000, tz=timezone.utc)
    else:
        t = datetime.fromtimestamp(d.ms / 1000)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (d.ms % 1000) + ("Z" if d.utc else "")


T0 = 1_718_000_000_000
START, END, MOD = DT(T0, False), DT(T0 + 61_250, False), DT(T0 + 61_999, True)

ACTIONS = [
    Rec(101, [(0, 1), (1, -1), (2, -1), (3, 4), (4, 0), (5, {"operationMode": 1})]),
    Rec(101, [(0, 2), (1, 3), (2, 7), (3, 0), (4, 1500), (5, None)]),
    Rec(101, [(0, 3), (1, 15), (2, 29), (3, 1), (4, 250), (5, None)]),
]
ACTIONS_JSON = [
    {"s": 1, "x": -1, "y": -1, "a": 4, "t": 0, "st": {"operationMode": 1}},
    {"s": 2, "x": 3, "y": 7, "a": 0, "t": 1500},
    {"s": 3, "x": 15, "y": 29, "a": 1, "t": 250},
]

GAME_RECORD = Rec(2, [(0, "rec-uuid"), (1, "map-uuid"), (2, START), (3, END), (4, True), (5, True), (6, 61),
                      (7, ACTIONS), (8, MOD), (9, 1), (10, False), (11, None)])
GAME_RECORD_JSON = {"uuid": "rec-uuid", "mapUuid": "map-uuid", "startTime": iso(START), "endTime": iso(END),
                    "isCompleted": True, "isWin": True, "totalActions": 2, "durationSeconds": 61,
                    "actions": ACTIONS_JSON, "lastModifiedTime": iso(MOD), "miningMethod": 1, "locked": False}

BITMAP = base64.b64encode(bytes([0x80] + [0] * 58 + [0x01])).decode()
MAP = Rec(1, [(0, "map-uuid"), (1, BITMAP), (2, 2), (3, START), (4, -15), (5, 16), (6, 30), (7, 4), (8, 9),
              (9, None), (10, True), (11, None), (12, "bf-uuid"), (13, False), (14, END)])
MAP_JSON = {"uuid": "map-uuid", "bitmapBase64": BITMAP, "mineCount": 2, "createdAt": iso(START), "level": -15,
            "width": 16, "height": 30, "firstClickX": 4, "firstClickY": 9, "completedAt": iso(END), "locked": True,
            "battlefrontUuid": "bf-uuid"}

BATTLEFRONT = Rec(4, [(0, "bf-uuid"), (1, "东线 front"), (2, None), (3, START), (4, MOD), (5, -15), (6, False),
                      (7, False), (8, MOD), (9, 1), (10, 3), (11, "nick"), (12, 2)])
BATTLEFRONT_JSON = {"uuid": "bf-uuid", "name": "东线 front", "createdAt": iso(START), "lastUpdated": iso(MOD),
                    "latestLevel": -15, "isCompleted": False, "locked": False, "origin": 1, "miningMethod": 2,
                    "lastSyncAt": iso(MOD), "remoteLatestLevel": 3, "remoteDeviceNickname": "nick"}

SETTINGS = Rec(3, [(0, True), (1, False), (2, True), (3, 0), (4, False), (5, 900), (6, 1.25), (7, "zh")])
SETTINGS_JSON = {"showTimer": True, "showActionCounter": False, "showUnrevealedCounter": True,
                 "showMineCounter": True, "operationMode": 0, "autoAdjustBoardWidth": False,
                 "manualBoardWidth": 900, "boardScale": 1.25, "languageCode": "zh"}

# (key, value, expected JSON); None as the expected JSON marks a deletion frame.
FRAMES = [
    ("user_settings", SETTINGS, SETTINGS_JSON),
    ("rec-uuid", GAME_RECORD, GAME_RECORD_JSON),
    ("bf-uuid", BATTLEFRONT, BATTLEFRONT_JSON),
    ("map-uuid", MAP, MAP_JSON),
    ("skipped_version", 1000, 1000),
    ("skipped_version", 2000000000123, 2000000000123),  # replaces the first
    (7, "integer key", "integer key"),
    ("gone", True, True),
    ("gone", None, None),  # deletion
    ("values", [None, 2.5, "x", [1, 2], {"k": [True, False]}, Bytes(b"\x00\xff"), F64List([0.5, -1.0]),
                ["a", "ü"], BigInt("123456789012345678901234567890"), DT(86_400_000, False, 16), DT(1500, True)],
     [None, 2.5, "x", [1, 2], {"k": [True, False]}, [0, 255], [0.5, -1.0], ["a", "ü"],
      "123456789012345678901234567890", iso(DT(86_400_000, False)), iso(DT(1500, True))]),
    ("k" * 255, {"nested": {"deeper": None}, "n": -3}, {"nested": {"deeper": None}, "n": -3}),
]

KEY = bytes(range(100, 132))


def build(cipher=None):
    rng = random.Random(4) if cipher else None
    out = b""
    for key, value, expected in FRAMES:
        out += frame(key, value, cipher, rng, delete=expected is None)
    return out


def expected_lines():
    live = {}
    for key, _, expected in FRAMES:
        if expected is None:
            live.pop(key, None)
        else:
            live[key] = expected
    ints = sorted(k for k in live if isinstance(k, int))
    strs = sorted((k for k in live if isinstance(k, str)), key=lambda s: s.encode("utf-16-be"))
    return [{"key": k, "value": live[k]} for k in ints + strs]


def write(directory):
    _self_test()
    os.makedirs(directory, exist_ok=True)
    plain = build()
    files = {
        "plain.zbox": plain,
        "encrypted.zbox": build(KEY),
        # A crash in the middle of the last write: half a frame after the complete ones.
        "torn.zbox": plain + frame("late", "never complete")[:9],
        "key.b64": (base64.b64encode(KEY).decode() + "\n").encode(),
        "expected.jsonl": "".join(json.dumps(x, ensure_ascii=False) + "\n" for x in expected_lines()).encode(),
    }
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return files


def ordered(x):
    """JSON value with object key order made significant for comparison."""
    if isinstance(x, dict):
        return [(k, ordered(v)) for k, v in x.items()]
    if isinstance(x, list):
        return [ordered(v) for v in x]
    return x


def check(fixtures, tool):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        fresh = write(tmp)
        for name, data in fresh.items():
            with open(os.path.join(fixtures, name), "rb") as f:
                if f.read() != data:
                    failures.append(f"committed fixture {name} differs from a fresh one")
        key = base64.b64encode(KEY).decode()
        want = [ordered(x) for x in expected_lines()]

        def dump(name, *extra):
            path = os.path.join(tmp, name)
            before = open(path, "rb").read()
            p = subprocess.run([tool, "box", "dump", path, *extra], capture_output=True, text=True)
            if open(path, "rb").read() != before:
                failures.append(f"{name}: the dump changed the file")
            if os.path.exists(os.path.join(tmp, name.rsplit(".", 1)[0] + ".lock")):
                failures.append(f"{name}: the dump left a lock file")
            return p

        for name, extra in (("plain.zbox", []), ("encrypted.zbox", ["--key-base64", key]), ("torn.zbox", [])):
            p = dump(name, *extra)
            got = [ordered(json.loads(line)) for line in p.stdout.splitlines()]
            if p.returncode != 0:
                failures.append(f"{name}: exit status {p.returncode}: {p.stderr.strip()}")
            if got != want:
                failures.append(f"{name}: output differs:\n  got  {got}\n  want {want}")
            if any(not line.startswith('{"key": ') for line in p.stdout.splitlines()):
                failures.append(f"{name}: lines are not of the form {{\"key\": ..., \"value\": ...}}")
            if name == "torn.zbox" and f"damaged tail at offset {len(build())}" not in p.stderr:
                failures.append(f"torn.zbox: no damaged-tail report with its offset: {p.stderr.strip()}")
            elif name != "torn.zbox" and p.stderr:
                failures.append(f"{name}: unexpected stderr: {p.stderr.strip()}")

        # A sound frame whose value has an unknown tag: the dump fails with the frame's offset.
        with open(os.path.join(tmp, "undecodable.zbox"), "wb") as f:
            f.write(build() + frame("bad", Raw(b"\x0d")))
        p = dump("undecodable.zbox")
        if p.returncode == 0 or f"offset {len(build())} cannot be decoded" not in p.stderr \
                or "unknown typeId: 13" not in p.stderr:
            failures.append(f"undecodable.zbox: expected a clear failure, got {p.returncode}: {p.stderr.strip()}")

        for name, extra, why in (("encrypted.zbox", [], "no key"),
                                 ("encrypted.zbox", ["--key-base64", base64.b64encode(bytes(32)).decode()], "wrong key"),
                                 ("plain.zbox", ["--key-base64", key], "key on a plain box")):
            p = dump(name, *extra)
            if p.returncode == 0 or p.stdout or "no frame passes its checksum" not in p.stderr:
                failures.append(f"{name} with {why}: expected a clear failure, got {p.returncode}: {p.stderr.strip()}")
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
