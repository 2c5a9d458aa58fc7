#!/usr/bin/env bash
# Fails when two compilation units of a product library define the same
# file-local name (a function, class or variable in an anonymous namespace,
# or a static function). The libraries compile as unity builds: a new file
# that shifts the units can bring two such names into one unit, so they are
# merged into one shared definition instead of living side by side.
set -euo pipefail
build=${1:-build/dev}
status=0
for library in zelmor_core zelmor_ui; do
  objects=("$build"/src/CMakeFiles/$library.dir/Unity/*.o)
  [[ -e "${objects[0]}" ]] || { echo "check-local-names: no objects of $library under $build" >&2; exit 2; }
  clashes=$(for object in "${objects[@]}"; do
      nm -C --defined-only "$object" | awk -v unit="$(basename "$object")" '
        $2 ~ /^[tdbr]$/ {
          name = substr($0, index($0, $3))
          sub(/^guard variable for /, "", name)
          if (name ~ /^zelmor::\(anonymous namespace\)::/) {
            sub(/^zelmor::\(anonymous namespace\)::/, "", name)
          } else if (name ~ /^zelmor::[A-Za-z_][A-Za-z0-9_]*\(/) {
            sub(/^zelmor::/, "", name)
          } else next
          match(name, /^[A-Za-z_][A-Za-z0-9_]*/)
          if (RLENGTH > 0) print substr(name, 1, RLENGTH) "\t" unit
        }' | sort -u
    done | awk -F'\t' '{ units[$1] = units[$1] " " $2; count[$1]++ } END { for (n in count) if (count[n] > 1) print n ":" units[n] }' | sort)
  if [[ -n "$clashes" ]]; then
    echo "File-local names defined in more than one unit of $library (merge them into one shared definition):"
    echo "$clashes"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "check-local-names: no file-local name is defined twice"
exit $status
