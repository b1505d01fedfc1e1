#!/usr/bin/env bash
# Builds every fuzz target from scratch with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz), runs each on a copy of its seed
# corpus for a bounded time, and fails when any target crashes, leaks, runs
# out of memory or hangs on one input.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Defaults: 60 s, every fuzz/*Fuzz.cpp. RW_FUZZ_PARALLEL=N runs N targets
# at once (default: 1, for a small machine). Inputs that fail are kept in
# build/fuzz/artifacts/<target>/; reproduce with
#   build/fuzz/fuzz/<target> build/fuzz/artifacts/<target>/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-60}"
shift || true
case "$seconds" in
  ''|*[!0-9]*) echo "seconds must be a whole number: $seconds" >&2; exit 2 ;;
esac

scripts/setup.sh test

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*Fuzz.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

build="$root/build/fuzz"
rm -rf "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRW_FUZZ=ON -DRW_TESTS=OFF >/dev/null
ninja -C "$build" "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/rw-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The targets never see the user's own home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
       XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
       XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset RW_INSPECTOR DISPLAY WAYLAND_DISPLAY
export RW_HEADLESS=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

# One target: its corpus copied, libFuzzer bounded in time, memory and time
# per input; the outcome in $work/<target>.result.
run_target() {
  local t="$1"
  local dir="$work/$t"
  local artifacts="$build/artifacts/$t"
  mkdir -p "$dir/corpus" "$dir/cwd" "$artifacts"
  if [ -d "fuzz/corpus/$t" ]; then
    cp -r "fuzz/corpus/$t/." "$dir/corpus/"
  fi
  local status=0
  (cd "$dir/cwd" && timeout --kill-after=10 $((seconds + 120)) "$build/fuzz/$t" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$dir/corpus") >"$dir/log" 2>&1 || status=$?
  local execs cov ft units
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)"
  ft="$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)"
  units="$(find "$dir/corpus" -type f | wc -l)"
  local outcome="ok"
  if [ "$status" -ne 0 ]; then
    outcome="FAILED (exit $status)"
    local why
    why="$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [^ ]+( [^ ]+)?|runtime error: .*|out-of-memory|timeout' "$dir/log" || true)"
    [ -n "$why" ] && outcome="$outcome: $why"
    local input
    input="$(ls -t "$artifacts" 2>/dev/null | head -1 || true)"
    [ -n "$input" ] && outcome="$outcome; input $artifacts/$input"
    cp "$dir/log" "$artifacts/log"
  fi
  printf '%-22s %s: %s runs, coverage %s edges, %s features, corpus %s\n' "$t" "$outcome" \
    "${execs:-?}" "${cov:-?}" "${ft:-?}" "$units" >"$work/$t.result"
  [ "$status" -eq 0 ]
}

parallel="${RW_FUZZ_PARALLEL:-1}"
for t in "${targets[@]}"; do
  run_target "$t" &
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
done
wait || true
failed=0
for t in "${targets[@]}"; do
  if [ ! -f "$work/$t.result" ] || grep -q FAILED "$work/$t.result"; then
    failed=1
    [ -f "$work/$t.result" ] || echo "$t: no result" >"$work/$t.result"
  fi
done

echo "== fuzzing, ${seconds} s a target"
for t in "${targets[@]}"; do
  cat "$work/$t.result"
done
if [ "$failed" -ne 0 ]; then
  echo "== fuzzing found failures; logs and inputs in $build/artifacts" >&2
  for t in "${targets[@]}"; do
    if [ -f "$build/artifacts/$t/log" ]; then
      echo "-- $t" >&2
      grep -m1 -B2 -A25 -E 'ERROR:|runtime error|==[0-9]+==' "$build/artifacts/$t/log" >&2 || tail -40 "$build/artifacts/$t/log" >&2
    fi
  done
  exit 1
fi
