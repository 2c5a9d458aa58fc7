#!/usr/bin/env bash
# Fails when a source folder includes a folder above it. From the bottom:
#   core, platform < models < networking < auth < rendering, design_system
#   < app < features < shell
# A feature's own files (not its ui/) build into the library without widgets,
# so they include no ui/ folder and no design system; a feature's ui/ may
# include its own feature and the features below the shell, never the shell.
set -euo pipefail
cd "$(dirname "$0")/../src"

grep -rnE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' . | sed 's|^\./||' | awk '
  function rank(folder) {
    if (folder == "core" || folder == "platform") return 0
    if (folder == "models") return 1
    if (folder == "networking") return 2
    if (folder == "auth") return 3
    if (folder == "rendering" || folder == "design_system") return 4
    if (folder == "app") return 5
    if (folder == "features") return 6
    if (folder == "shell") return 7
    return 8 # main.cpp, the top
  }
  {
    split($0, part, ":")
    file = part[1]; line = part[2]
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    from = file; sub(/\/.*/, "", from)
    to = target; sub(/\/.*/, "", to)
    if (rank(to) == 8) next # not a source folder
    bad = ""
    if (rank(to) > rank(from)) bad = "includes " to ", a folder above " from
    else if (from == "rendering" && to == "design_system" && file !~ /\/ui\//)
      bad = "the non-visual rendering code includes the design system"
    else if (from == "features" && file !~ /\/ui\// && (to == "design_system" || target ~ /\/ui\//))
      bad = "a feature'"'"'s area includes a view"
    if (bad != "") { print "src/" file ":" line ": " bad " (" target ")"; status = 1 }
  }
  END {
    if (status) print "check-layers: a folder includes one above it" > "/dev/stderr"
    exit status
  }'
