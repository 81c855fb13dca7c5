#!/usr/bin/env python3
"""Fails when a source file includes a file of a higher layer.

The layers, lowest first: core; store, l10n, platform; storage; engine; cloud; providers;
ui; tools and server; app. A file may include from its own layer or any layer below. Where a
lower layer needs a higher one, it declares a contract and the higher layer implements it.

Inside the server, the HTTPS front (server/front/ and server/https_server.*) knows the service
only by its messages and the handler contract (api_messages.h), never by the API's own headers.
"""
import pathlib
import re
import sys

LAYERS = {
    "core": 0,
    "store": 1, "l10n": 1, "platform": 1,
    "storage": 2,
    "engine": 3,
    "cloud": 4,
    "providers": 5,
    "ui": 6,
    "tools": 7, "server": 7,
    "app": 8,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# What the server's front may not include: the API and what only the API uses.
FRONT_FORBIDDEN = {"api.h"}


def is_front(rel: tuple) -> bool:
    return rel[:2] == ("server", "front") or (rel[0] == "server" and len(rel) == 2
                                                 and rel[1].startswith("https_server."))


def layer_of_file(path: pathlib.Path, root: pathlib.Path):
    rel = path.relative_to(root).parts
    if rel[0] == "src":
        return rel[1]
    if rel[0] in ("tools", "server"):
        return rel[0]
    return None


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = []
    files = [p for d in ("src", "tools", "server") if (root / d).is_dir()
             for p in (root / d).rglob("*") if p.suffix in (".h", ".cpp")]
    for path in sorted(files):
        own = layer_of_file(path, root)
        if own not in LAYERS:
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            top = included.split("/")[0]
            if top in LAYERS and LAYERS[top] > LAYERS[own]:
                bad.append(f"{path.relative_to(root)}: {own} includes {included} ({top})")
            if is_front(path.relative_to(root).parts) and included.split("/")[-1] in FRONT_FORBIDDEN:
                bad.append(f"{path.relative_to(root)}: the server's front includes {included}")
    for line in bad:
        print(line)
    print(f"{len(files)} files checked, {len(bad)} includes run upwards")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
