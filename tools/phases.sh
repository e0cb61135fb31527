# The phase runner of tools/run-tests, sourced by it: phase, join and finish, with
# each phase's line as it ends and a heartbeat while background phases run.
# The sourcing script sets logs (an empty folder), root (paths in messages are
# shown relative to it) and, if it likes, heartbeat (seconds, default 30).
heartbeat=${heartbeat:-30}
passed=0
failed=0
failed_names=()
background=()
started=$SECONDS

finish() {
  local status=0
  [ "$failed" -eq 0 ] || status=1
  printf 'run-tests: %d s in all%s\n' $((SECONDS - started)) "${failed_names[*]:+; failed: ${failed_names[*]}}"
  # The closing line alone, in the plain form CI reads: phases passed and failed.
  printf 'run-tests: %d passed, %d failed\n' "$passed" "$failed"
  exit $status
}

# Runs one phase; its one-line result goes to NAME.line, its status to NAME.status
# (written last: its presence says the phase has ended).
run_phase() {
  local name=$1; shift
  local log=$logs/$name.log t0=$EPOCHREALTIME status secs summary
  "$@" >"$log" 2>&1
  status=$?
  secs=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  # The test runner's own count, when the phase has one.
  summary=$(grep -E '(passed|failed|error)(,| in |$)|tests passed|tests failed|executions, ' "$log" | tail -n 1 \
            | sed -E 's/^=+ //; s/ =+$//')
  if [ "$status" -eq 0 ]; then
    printf 'run-tests: %-20s ok     %6s s  %s\n' "$name" "$secs" "$summary" >"$logs/$name.line"
  else
    { printf 'run-tests: %-20s FAILED %6s s  %s (status %d, log %s)\n' \
        "$name" "$secs" "$summary" "$status" "${log#$root/}"
      tail -n 60 "$log" | sed 's/^/    /'; } >"$logs/$name.line"
  fi
  echo "$status" >"$logs/$name.status.new"
  mv "$logs/$name.status.new" "$logs/$name.status"
}

# The unit tests of one build folder, with the number of tests the programs ran
# (ctest itself counts the programs).
unit_tests() {
  local out status
  out=$(mktemp)
  ctest --test-dir "$1" --output-on-failure -V >"$out" 2>&1
  status=$?
  cat "$out"
  awk -v status="$status" '
    / \[==========\] [0-9]+ tests? from .* ran/ { ran += $3; programs++ }
    / \[  PASSED  \] [0-9]+ test/ { passed += $5 }
    / \[  FAILED  \] [0-9]+ tests?, listed below/ { failed += $5 }
    /tests passed, .* tests failed out of/ { total = $NF }
    END {
      printf "unit: %d tests passed, %d failed, in %d test programs", passed, failed, total
      if (programs < total) printf " (%d ended before their count)", total - programs
      printf "\n"
    }' "$out"
  rm -f "$out"
  return "$status"
}

# Prints a finished phase's line and counts it; stops the run if it was needed and failed.
report() {
  local name=$1 needed=$2
  cat "$logs/$name.line"
  if [ "$(cat "$logs/$name.status")" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    [ -z "$needed" ] || { wait; finish; }
  fi
}

# Reports the background phases that have ended since the last look.
reap() {
  local entry name needed pid left=()
  for entry in "${background[@]}"; do
    IFS=: read -r name needed pid <<<"$entry"
    if [ -e "$logs/$name.status" ]; then
      wait "$pid"
      report "$name" "$needed"
    else
      left+=("$entry")
    fi
  done
  background=("${left[@]}")
}

# How far a running phase has got: the test runner's last percentage, if it shows one.
progress() {
  local pct
  pct=$(grep -oE '\[ *[0-9]+%\]$' "$logs/$1.log" 2>/dev/null | tail -n 1 | tr -d '[] ')
  echo "$1${pct:+ $pct}"
}

# Waits until phase NAME has ended (none: until every background phase has),
# reporting background phases as they end and a heartbeat every $heartbeat s.
wait_for() {
  local name=${1:-} beat=$((SECONDS + heartbeat)) entry running
  while :; do
    reap
    if [ -n "$name" ]; then [ -e "$logs/$name.status" ] && return; else [ ${#background[@]} -eq 0 ] && return; fi
    if [ "$SECONDS" -ge "$beat" ]; then
      running=()
      [ -n "$name" ] && running+=("$(progress "$name")")
      for entry in "${background[@]}"; do running+=("$(progress "${entry%%:*}")"); done
      printf 'run-tests: %d s, running: %s\n' $((SECONDS - started)) "$(IFS=,; echo "${running[*]}" | sed 's/,/, /g')"
      beat=$((SECONDS + heartbeat))
    fi
    sleep 1
  done
}

# phase [--needed] [--background] NAME COMMAND [ARGS...]
phase() {
  local needed= bg=
  while :; do
    case $1 in
      --needed) needed=1; shift ;;
      --background) bg=1; shift ;;
      *) break ;;
    esac
  done
  local name=$1; shift
  run_phase "$name" "$@" &
  if [ -n "$bg" ]; then
    background+=("$name:$needed:$!")
  else
    local pid=$!
    wait_for "$name"
    wait "$pid"
    report "$name" "$needed"
  fi
}

join() {
  wait_for
}

