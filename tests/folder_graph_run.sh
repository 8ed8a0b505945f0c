#!/usr/bin/env bash
# folder_graph.py on small CMake projects made here, one a case: two folders inside one top
# folder that depend on each other are a cycle at depth 2, printed, and none at depth 1; two
# top folders that do are one at depth 1 even where their inner folders run one way; a graph
# that runs one way passes at both; a header that includes one up the graph, with no link
# beside it, is a cycle too.
#   folder_graph_run.sh FOLDER_GRAPH SCRATCH_DIR
set -euo pipefail
graph=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"

# Writes a project in $scratch/NAME in which each folder named has a target and a header. Each
# FROM:TO makes a target of folder FROM build on folder TO's (links) or FROM's header include
# TO's, with no link beside it (includes).
#   make_project NAME links|includes FROM:TO...
make_project() {
  local project=$scratch/$1 how=$2 edge from to folder count=0
  shift 2
  mkdir -p "$project"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(fixture NONE)\n' >"$project/CMakeLists.txt"
  for edge in "$@"; do
    for folder in "${edge%%:*}" "${edge##*:}"; do
      [ -e "$project/$folder/CMakeLists.txt" ] && continue
      mkdir -p "$project/$folder"
      echo "add_custom_target(${folder//\//_} SOURCES header.h)" >"$project/$folder/CMakeLists.txt"
      echo "#pragma once" >"$project/$folder/header.h"
      echo "add_subdirectory($folder)" >>"$project/CMakeLists.txt"
    done
  done
  for edge in "$@"; do
    from=${edge%%:*} to=${edge##*:} count=$((count + 1))
    if [ "$how" = links ]; then
      printf 'add_custom_target(edge_%s)\nadd_dependencies(edge_%s %s)\n' "$count" "$count" \
        "${to//\//_}" >>"$project/$from/CMakeLists.txt"
    else
      echo "#include \"$to/header.h\"" >>"$project/$from/header.h"
    fi
  done
  cmake -S "$project" -B "$project/build" >/dev/null
}

status=0
# check NAME DEPTH EXIT_CODE CYCLE: the script's exit code and the cycle it prints ("" for none).
check() {
  local code=0 said
  "$graph" "$scratch/$1/build" --depth "$2" >"$scratch/$1/out.txt" 2>"$scratch/$1/err.txt" || code=$?
  said=$(cat "$scratch/$1/err.txt")
  if [ "$code" = "$3" ] && [ "$said" = "${4:+folder_graph: the folders depend on each other: $4}" ]; then
    echo "ok   $1 at depth $2: exit code $code${4:+, $4}"
  else
    echo "FAIL $1 at depth $2: exit code $code, expected $3; said: $said"
    cat "$scratch/$1/out.txt"
    status=1
  fi
}

make_project one_way links top/a:top/b top/a:base top/b/inner:base
check one_way 1 0 ""
check one_way 2 0 ""
make_project inside links top/a:top/b top/b/inner:top/a top/a:base
check inside 1 0 ""
check inside 2 1 "top/a -> top/b -> top/a"
make_project between links top/a:base base:top/b
check between 1 1 "base -> top -> base"
check between 2 0 ""
make_project included includes top/a:top/b top/b:base
check included 2 0 ""
make_project included_back includes top/a:top/b top/b:base top/b:top/a
check included_back 1 0 ""
check included_back 2 1 "top/a -> top/b -> top/a"
# What the graph itself says, one line a folder.
expected=$'base -> (nothing of ours)\ntop/a -> base, top/b\ntop/b -> top/a'
if [ "$(cat "$scratch/inside/out.txt")" != "$expected" ]; then
  echo "FAIL the graph of inside at depth 2:"
  cat "$scratch/inside/out.txt"
  status=1
fi
exit "$status"
