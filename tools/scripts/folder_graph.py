#!/usr/bin/env python3
"""usage: tools/scripts/folder_graph.py BUILD_DIR [--depth N]

Which folders' targets depend on which, read from CMake's own code model of a build.
BUILD_DIR is any configured build directory of this repository; the first time, the script
asks CMake for its code model and configures it again, which changes nothing else there. Each
target belongs to the folder of the CMakeLists.txt that defines it, cut to its first N path
parts (default 1: the top folders). Prints one line per folder with the folders whose targets
it links or builds on (directly or through them), and exits 1 with the cycle when two folders
depend on each other.
"""
import glob
import json
import os
import subprocess
import sys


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
    return targets


def folder_of(target, depth):
    source = target["paths"]["source"]
    if source == ".":
        return "."
    return "/".join(source.split("/")[:depth])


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
    targets = load_targets(argv[0])
    edges = {}
    for target in targets.values():
        here = folder_of(target, depth)
        edges.setdefault(here, set())
        for dependency in target.get("dependencies", []):
            there = folder_of(targets[dependency["id"]], depth)
            if there != here:
                edges[here].add(there)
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
