#!/usr/bin/env bash
# Fails when a source folder includes a folder above it. From the bottom:
#   core, platform < models < networking < auth < rendering, design_system
#   < app < features < wiring < shell
# A feature's own files (not its ui/) build into the library without widgets,
# so they include no ui/ folder and no design system; a feature's ui/ may
# include its own feature and the features below it, never the shell. The
# same holds for wiring/, the adapters that answer the areas' ports (its ui/
# holds the views' adapters).
#
# The features stand in layers, from the bottom (src/features/README.md):
# the domain, the working features, the panes, the workspace container. A
# feature includes only the features below it in this order, never one
# beside or above it; a feature folder missing from the order fails.
set -euo pipefail
cd "$(dirname "$0")/../src"

features="worktrees organisation chats localworker orgadmin
  shortcuts composer files terminals browser automations settings tasks pullrequests
  signin sidebar conversation home assistant
  workspace"

for folder in features/*/; do
  name=$(basename "$folder")
  if ! grep -qw "$name" <<<"$features"; then
    echo "src/features/$name: a feature with no place in the order of the features (scripts/check-layers.sh)"
    echo "check-layers: a folder includes one above it" >&2
    exit 1
  fi
done

grep -rnE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' . | sed 's|^\./||' | awk -v order="$features" '
  BEGIN {
    n = split(order, names, /[ \n]+/)
    for (i = 1; i <= n; i++) if (names[i] != "") featureRank[names[i]] = i
  }
  function rank(folder) {
    if (folder == "core" || folder == "platform") return 0
    if (folder == "models") return 1
    if (folder == "networking") return 2
    if (folder == "auth") return 3
    if (folder == "rendering" || folder == "design_system") return 4
    if (folder == "app") return 5
    if (folder == "features") return 6
    if (folder == "wiring") return 7
    if (folder == "shell") return 8
    return 9 # main.cpp, the top
  }
  {
    split($0, part, ":")
    file = part[1]; line = part[2]
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    from = file; sub(/\/.*/, "", from)
    to = target; sub(/\/.*/, "", to)
    if (rank(to) == 9) next # not a source folder
    bad = ""
    if (rank(to) > rank(from)) bad = "includes " to ", a folder above " from
    else if (from == "rendering" && to == "design_system" && file !~ /\/ui\//)
      bad = "the non-visual rendering code includes the design system"
    else if ((from == "features" || from == "wiring") && file !~ /\/ui\// && (to == "design_system" || target ~ /\/ui\//))
      bad = "a file without widgets includes a view"
    else if (from == "features" && to == "features") {
      split(file, f, "/"); split(target, t, "/")
      if (f[2] != t[2] && !(t[2] in featureRank))
        bad = "includes features/" t[2] ", a feature with no place in the order"
      else if (f[2] != t[2] && featureRank[t[2]] >= featureRank[f[2]])
        bad = "features/" f[2] " includes features/" t[2] ", a feature beside or above it"
    }
    if (bad != "") { print "src/" file ":" line ": " bad " (" target ")"; status = 1 }
  }
  END {
    if (status) print "check-layers: a folder includes one above it" > "/dev/stderr"
    exit status
  }'
