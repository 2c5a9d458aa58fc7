#!/usr/bin/env bash
# Runs the whole test suite the way a small, busy machine runs it, three rounds
# in a row: once with twice as many jobs as cores, once pinned to two cores
# with four jobs, and once with as many jobs as cores while a busy loop keeps
# every core fully loaded. Any failure in any round fails the run; the time of
# each round is printed. Expects the dev build (make build-dev) to be current.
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

# The busy loops of the loaded round: one process per core, each spinning
# until it is killed. They are killed when the round ends, and also when a
# test fails or the run is interrupted, so that none outlives the script.
busy_pids=()
stop_busy() {
  if [[ ${#busy_pids[@]} -gt 0 ]]; then
    kill "${busy_pids[@]}" 2>/dev/null || true
    wait "${busy_pids[@]}" 2>/dev/null || true
    busy_pids=()
  fi
}
trap stop_busy EXIT
trap 'stop_busy; trap - INT; kill -INT $$' INT
trap 'stop_busy; exit 143' TERM

loaded() {
  local i
  for ((i = 0; i < cores; i++)); do
    sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  local status=0
  "$@" || status=$?
  stop_busy
  return "$status"
}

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
  run "$cores jobs on $cores cores, each kept busy by a loop" loaded ctest "${ctest_args[@]}" -j "$cores"
done
echo "== $rounds rounds passed in $(($(date +%s) - total_start)) s"
