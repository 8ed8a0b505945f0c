#!/usr/bin/env python3
"""usage: tools/scripts/folder_graph.py BUILD_DIR [--depth N]

Which folders' targets depend on which, read from CMake's own code model of a build.
BUILD_DIR is any configured build directory of this repository; the first time, the script
asks CMake for its code model and configures it again, which changes nothing else there. Each
target belongs to the folder of the CMakeLists.txt that defines it and each file to its own
folder, cut to their first N path parts (default 1: the top folders). Prints one line per
folder with the folders whose targets it links or builds on (directly or through them) or whose
files its files include, and exits 1 with the cycle when two folders depend on each other.
"""
import glob
import json
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")


def load_targets(build):
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        sys.exit(f"folder_graph: {build} is not a configured build directory")
    api = os.path.join(build, ".cmake", "api", "v1")
    replies = os.path.join(api, "reply")
    indexes = sorted(glob.glob(os.path.join(replies, "index-*.json")))
    if not indexes:
        os.makedirs(os.path.join(api, "query"), exist_ok=True)
        open(os.path.join(api, "query", "codemodel-v2"), "w").close()
        subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
        indexes = sorted(glob.glob(os.path.join(replies, "index-*.json")))
    with open(indexes[-1]) as f:
        index = json.load(f)
    model_file = next(o["jsonFile"] for o in index["objects"] if o["kind"] == "codemodel")
    with open(os.path.join(replies, model_file)) as f:
        model = json.load(f)
    targets = {}
    for ref in model["configurations"][0]["targets"]:
        with open(os.path.join(replies, ref["jsonFile"])) as f:
            target = json.load(f)
        targets[target["id"]] = target
    return model["paths"]["source"], targets


def folder_of(path, depth):
    return "." if path in ("", ".") else "/".join(path.split("/")[:depth])


def include_edges(root, build, targets, depth, edges):
    """Adds the folders each folder's files include from, where the files are: a quoted include
    needs no link, so a header taken back up the graph shows only here. The walk starts in the
    folders of the targets' sources and follows every include that resolves to a file of ours."""
    build = os.path.realpath(build)
    queue, seen = [], set()

    def visit(directory):
        if directory not in seen:
            seen.add(directory)
            queue.append(directory)

    for target in targets.values():
        visit(target["paths"]["source"])
        for source in target.get("sources", []):
            path = source["path"]
            if not os.path.isabs(path):
                visit(os.path.dirname(path))
    while queue:
        directory = queue.pop()
        full = os.path.join(root, directory)
        if not os.path.isdir(full) or os.path.realpath(full).startswith(build):
            continue
        for name in sorted(os.listdir(full)):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            with open(os.path.join(full, name), errors="replace") as f:
                text = f.read()
            here = folder_of(os.path.relpath(full, root), depth)
            for included in INCLUDE.findall(text):
                for base in (root, full):
                    candidate = os.path.normpath(os.path.join(base, included))
                    if os.path.isfile(candidate) and not candidate.startswith(build):
                        break
                else:
                    continue
                there_dir = os.path.relpath(os.path.dirname(candidate), root)
                if there_dir.startswith(".."):
                    continue
                visit(there_dir)
                there = folder_of(there_dir, depth)
                edges.setdefault(here, set())
                edges.setdefault(there, set())
                if there != here:
                    edges[here].add(there)


def main(argv):
    if len(argv) == 1 and argv[0] in ("--help", "-h"):
        print(__doc__.strip())
        return 0
    depth = 1
    if len(argv) == 3 and argv[1] == "--depth" and argv[2].isdigit() and int(argv[2]) > 0:
        depth = int(argv[2])
    elif len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, targets = load_targets(argv[0])
    edges = {}
    for target in targets.values():
        here = folder_of(target["paths"]["source"], depth)
        edges.setdefault(here, set())
        for dependency in target.get("dependencies", []):
            there = folder_of(targets[dependency["id"]]["paths"]["source"], depth)
            if there != here:
                edges[here].add(there)
    include_edges(root, argv[0], targets, depth, edges)
    for folder in sorted(edges):
        print(f"{folder} -> {', '.join(sorted(edges[folder])) or '(nothing of ours)'}")

    # A depth-first walk: a folder met again while it is still being walked closes a cycle.
    state, path = {}, []

    def walk(folder):
        state[folder] = "open"
        path.append(folder)
        for there in sorted(edges.get(folder, ())):
            if state.get(there) == "open":
                return path[path.index(there):] + [there]
            if there not in state:
                cycle = walk(there)
                if cycle:
                    return cycle
        path.pop()
        state[folder] = "done"
        return None

    for folder in sorted(edges):
        if folder not in state:
            cycle = walk(folder)
            if cycle:
                print("folder_graph: the folders depend on each other: " + " -> ".join(cycle),
                      file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
