#!/usr/bin/env bash
# Fails when two compilation units of a product library define the same
# file-local entity: a function of the same name and parameters, a class or a
# variable of the same name, in an anonymous namespace or declared static.
# The libraries compile as unity builds: a new file that shifts the units can
# bring two such definitions into one unit, so they are merged into one shared
# definition instead of living side by side.
set -euo pipefail
build=${1:-build/dev}
status=0
for library in zelmor_core zelmor_ui; do
  objects=("$build"/src/CMakeFiles/$library.dir/Unity/*.o)
  [[ -e "${objects[0]}" ]] || { echo "check-local-names: no objects of $library under $build" >&2; exit 2; }
  clashes=$(for object in "${objects[@]}"; do
      nm -C --defined-only "$object" | awk -v unit="$(basename "$object")" '
        # The entity a local symbol belongs to: "name(parameters)" for a
        # function, "name" for a class or a variable.
        function entity(name,    i, c, depth) {
          depth = 0
          for (i = 1; i <= length(name); i++) {
            c = substr(name, i, 1)
            if (c == "<") depth++
            else if (c == ">") depth--
            else if (depth == 0 && c == ":" && substr(name, i, 2) == "::") return substr(name, 1, i - 1)
            else if (depth == 0 && c == "(") {
              for (; i <= length(name); i++) {
                c = substr(name, i, 1)
                if (c == "(") depth++
                else if (c == ")" && --depth == 0) return substr(name, 1, i)
              }
              return name
            }
          }
          return name
        }
        $2 ~ /^[tdbr]$/ {
          name = substr($0, index($0, $3))
          sub(/^guard variable for /, "", name)
          if (name ~ /^zelmor::\(anonymous namespace\)::/) {
            sub(/^zelmor::\(anonymous namespace\)::/, "", name)
          } else if (name ~ /^zelmor::[A-Za-z_][A-Za-z0-9_]*\(/) {
            # A static function itself; what lives inside a function with
            # external linkage (its local statics and lambdas) is not file-local.
            sub(/^zelmor::/, "", name)
            if (entity(name) != name && name !~ /^[^(]*\([^)]*\)( const)?( \[clone [^]]*\])*$/) next
          } else next
          print entity(name) "\t" unit
        }' | sort -u
    done | awk -F'\t' '{ units[$1] = units[$1] " " $2; count[$1]++ } END { for (n in count) if (count[n] > 1) print n ":" units[n] }' | sort)
  if [[ -n "$clashes" ]]; then
    echo "File-local definitions in more than one unit of $library (merge them into one shared definition):"
    echo "$clashes"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "check-local-names: no file-local definition stands in two units"
exit $status
