#!/usr/bin/env python3
"""Checks that no folder of wendro/ includes a folder above it.

The folders, lowest first; each may include itself and the folders before it. Peers in one
group never need each other, so their order among themselves is arbitrary but fixed.

    python3 tools/check_layers.py [repository root]

Prints each include that points upwards (or into a folder missing from the list) and exits
with 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = [
    "core",
    "runtime", "url", "net", "page",
    "acl", "assets",
    "host",
    "ipc",
    "event",
    "modules/path", "modules/image", "modules/resources", "modules/app", "modules/window",
    "modules/webview", "modules/menu", "modules/tray",
    "plugins/single_instance", "plugins/opener", "plugins/shell", "plugins/fs", "plugins/http",
    "plugins/log", "plugins/updater", "plugins/autostart",
    "app",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"wendro/([^"]+)"', re.MULTILINE)


def folder_of(relative):
    """The entry of LAYERS that holds `relative` (a path below wendro/), or None."""
    parts = pathlib.PurePosixPath(relative).parts
    for depth in (2, 1):
        name = "/".join(parts[:depth])
        if len(parts) > depth and name in LAYERS:
            return name
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    wendro = root / "wendro"
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = []
    for source in sorted(wendro.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        relative = source.relative_to(wendro).as_posix()
        own = folder_of(relative)
        if own is None:
            faults.append(f"wendro/{relative}: in no folder of the list")
            continue
        for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
            target = folder_of(included)
            if target is None or rank[target] > rank[own]:
                faults.append(f"wendro/{relative} ({own}) includes wendro/{included}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order")
        return 1
    print("every include of wendro/ points to its own folder or a lower one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
