#!/usr/bin/env python3
"""Finds compile lines of the program that carry the clone's own paths.

    check_clone_paths.py <compile_commands.json> <source tree> <build tree>

A compiler cache shared by several clones of the project serves a compile
only when its command is the same in every clone. Include paths and source
names under the clone are made relative by the cache; a macro defined to a
path of the clone is not, so the one source that takes it is compiled again
in every clone. This lists, for every compile of the program (everything but
the tests, the benchmarks and the example tools), each -D definition whose
value names the source tree or the build tree. Exit status 1 when there is
any.
"""

import json
import os
import shlex
import sys


def normal(path):
    return os.path.normpath(path)


def under(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def definitions(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    found = []
    for i, arg in enumerate(args):
        if arg == "-D" and i + 1 < len(args):
            found.append(args[i + 1])
        elif arg.startswith("-D") and len(arg) > 2:
            found.append(arg[2:])
    return found


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    commands, source, build = argv[1], normal(argv[2]), normal(argv[3])
    with open(commands, encoding="utf-8") as f:
        entries = json.load(f)
    apart = [os.path.join(tree, part) for tree in (source, build) for part in ("tests", "bench", "examples")]
    report = []
    for entry in entries:
        file = normal(os.path.join(entry.get("directory", ""), entry["file"]))
        if any(under(file, folder) for folder in apart):
            continue
        for definition in definitions(entry):
            _, _, value = definition.partition("=")
            if source in value or build in value:
                report.append(f"{os.path.relpath(file, source)}: -D{definition}")
    for line in sorted(set(report)):
        print(line)
    if report:
        print("compile lines of the program carry the clone's paths (hand them over at run time instead)")
        return 1
    print(f"{len(entries)} compile lines checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
