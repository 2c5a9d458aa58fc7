#!/usr/bin/env bash
# Runs the whole test suite the way a small, busy machine runs it, three rounds
# in a row: once with twice as many jobs as cores, once pinned to two cores
# with four jobs. Any failure in any round fails the run; the time of each
# round is printed. Expects the dev build (make build-dev) to be current.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/build/dev"

rounds="${STRESS_ROUNDS:-3}"
cores="$(nproc)"
overloaded_jobs=$((cores * 2))
ctest_args=(--output-on-failure --no-label-summary)
if [[ -n "${CTEST_ARGS:-}" ]]; then
  # shellcheck disable=SC2206
  ctest_args+=(${CTEST_ARGS})
fi

pinned=(taskset -c 0,1)
if ! command -v taskset >/dev/null 2>&1 || [[ "$cores" -lt 2 ]]; then
  pinned=()
fi

run() {
  local label="$1"
  shift
  local start end
  start=$(date +%s)
  echo "== round $round: $label"
  "$@"
  end=$(date +%s)
  echo "== round $round: $label passed in $((end - start)) s"
}

total_start=$(date +%s)
for round in $(seq 1 "$rounds"); do
  run "$overloaded_jobs jobs on $cores cores" ctest "${ctest_args[@]}" -j "$overloaded_jobs"
  run "4 jobs on two cores" "${pinned[@]}" ctest "${ctest_args[@]}" -j 4
done
echo "== $rounds rounds passed in $(($(date +%s) - total_start)) s"
