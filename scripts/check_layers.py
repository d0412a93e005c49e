#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a folder above its own.

The folders of src/, top first. A file may include headers of its own folder
and of any folder below it; `commands/` is included only by `commands/` and
`shell/`. Headers outside src/ (config/, system and package headers) are not
looked at.
"""
import pathlib
import re
import sys

LAYERS = [
    "shell",
    "commands",
    "batch",
    "provision",
    "survey",
    "tv",
    "host",
    "device",
    "download",
    "net",
    "platform",
    "async",
    "util",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(relative: pathlib.PurePosixPath):
    top = relative.parts[0] if len(relative.parts) > 1 else None
    return LAYERS.index(top) if top in LAYERS else None


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    problems = []
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for unknown in sorted(folders - set(LAYERS)):
        problems.append(f"src/{unknown}/ is in no layer: add it to LAYERS in {pathlib.Path(__file__).name}")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        own = layer_of(relative)
        if own is None:
            continue  # main.cpp sits above every layer
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = pathlib.PurePosixPath(match.group(1))
            theirs = layer_of(target)
            if theirs is not None and theirs < own:
                problems.append(
                    f"src/{relative}:{number}: includes {target} of {LAYERS[theirs]}/, "
                    f"a layer above {LAYERS[own]}/")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
